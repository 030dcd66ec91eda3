#pragma once
// Port: the Scheduler's hidden status window and the windows it owns, as the
// start-up and shut-down sequences drive them. Places and sizes are in twips.
#include <string>

#include "platform/TwipsRect.h"

namespace korvel {

class StatusWindow {
 public:
  virtual ~StatusWindow() = default;

  // Gives the window (and its top-level owner) the program's large and small icons.
  virtual void SetWindowIcons() = 0;

  virtual TwipsSize ScreenSize() const = 0;
  virtual TwipsRect Placement() const = 0;
  virtual void Place(const TwipsRect& placement) = 0;

  virtual void Hide() = 0;
  // Starts the timer whose every tick runs a pass over the scheduled items.
  virtual void EnableSchedulerTimer() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual std::string StatusText() const = 0;

  // Shows the close confirmation, non-modal and owned by the status window. When
  // it is open already it is brought forward; no second one is made. Answers
  // whether a new dialog was loaded.
  virtual bool ShowConfirmation() = 0;

  // Closes every other window of the program, the most recently opened first.
  virtual void CloseOtherWindows() = 0;

  // Ends the program's event loop; the process then ends.
  virtual void EndProgram() = 0;

  // Whether a handler is waiting in a loop of its own (for a bus answer, say)
  // rather than the program's main loop running. Ending the program from there
  // would end only that wait.
  virtual bool InNestedWait() const = 0;
};

}  // namespace korvel
