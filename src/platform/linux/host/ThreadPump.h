#pragma once
// The pump of a program without an event loop (the command-line tool): there are
// never events waiting, so processing them returns at once.
#include "platform/Pump.h"

namespace korvel {

class ThreadPump final : public Pump {
 public:
  void Sleep(std::chrono::milliseconds duration) override;
  void ProcessPendingEvents() override {}
};

}  // namespace korvel
