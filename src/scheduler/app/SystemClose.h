#pragma once
// The close requests that come from outside the program and need no
// confirmation: a termination signal, and the application being told to quit
// when the session ends. A session's request to save its data is not its end and
// is no close request. It also runs a shut-down that a confirmed close from the
// program's own code left pending because it came during a wait.
//
// Such a request may arrive while a handler waits in a loop of its own (start-up
// waiting for the main program's answer). Shutting down on top of that wait would
// end the wait's loop instead of the program's; so the request is only recorded
// there, start-up stops at its next step, and the shut-down runs once control is
// back in the main loop.
#include <QObject>
#include <functional>

namespace korvel {

class Scheduler;

class SystemClose final : public QObject {
 public:
  explicit SystemClose(Scheduler& scheduler);

  // Runs the main loop until the program ends, and answers its status. The
  // Scheduler's start-up runs from inside it, so that every wait in start-up is
  // a loop nested in the main one; `started` follows a start-up that ran to its
  // end. A shut-down still owed when the loop ends (the session told the
  // application to quit in the middle of a wait) runs before this returns.
  int Run(std::function<void()> started);

  // A termination signal or the end of the session.
  void Request();

 private:
  void ShutDownIfInMainLoop();

  Scheduler& scheduler_;
  bool retry_posted_ = false;
};

}  // namespace korvel
