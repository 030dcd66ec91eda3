#pragma once
// The pump of a Qt program: pending events are those of the thread's Qt event
// loop (timers, bus messages, window and tray events).
#include "platform/Pump.h"

namespace korvel {

class QtPump final : public Pump {
 public:
  void Sleep(std::chrono::milliseconds duration) override;
  void ProcessPendingEvents() override;
};

}  // namespace korvel
