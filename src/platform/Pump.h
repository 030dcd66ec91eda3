#pragma once
// Port: the program's message loop, for operations that let pending events run in
// the middle of their work.
#include <chrono>

namespace korvel {

class Pump {
 public:
  virtual ~Pump() = default;

  // Blocks the calling thread for `duration`; events are not processed meanwhile.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;

  // Runs every event already waiting for this thread (timer ticks, menu commands,
  // bus callbacks), then returns. Handlers run this way may re-enter the caller.
  virtual void ProcessPendingEvents() = 0;
};

}  // namespace korvel
