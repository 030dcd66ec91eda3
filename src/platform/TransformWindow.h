#pragma once
// Port: the XML Transformer's dialog, as its start-up and close drive it.
// Places and sizes are in twips.
#include <string>

#include "platform/TwipsRect.h"

namespace korvel {

class TransformWindow {
 public:
  virtual ~TransformWindow() = default;

  // The dialog's outer position and size (its frame included), wherever the
  // system put it; valid before the dialog is shown.
  virtual TwipsRect Placement() const = 0;

  // Moves the dialog's outer top-left corner to `left`, `top`; its size stays.
  virtual void Move(int left, int top) = 0;

  // Shows `text` in a modal message box titled "XML Transformer" with the
  // exclamation icon and an OK button; returns when the user has dismissed it.
  virtual void ShowRefusal(const std::string& text) = 0;

  // Shows the dialog; the user works in it from then on.
  virtual void ShowDialog() = 0;

  // Closes the dialog, shown or not, and ends the program. The closing sequence
  // has run by then; a close event this causes on the window may report the
  // close again, which is then ignored.
  virtual void EndProgram() = 0;
};

}  // namespace korvel
