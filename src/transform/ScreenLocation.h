#pragma once
// Where the dialog goes over the message editor's window, from the editor's
// answer to the "LOCATION" request.
#include <optional>
#include <string_view>

#include "platform/TwipsRect.h"

namespace korvel {

struct TwipsPoint {
  int left = 0;
  int top = 0;
  friend bool operator==(const TwipsPoint&, const TwipsPoint&) = default;
};

// `answer` holds the editor window's left, top, height and width in twips,
// separated by "|"; one zero byte ending it is ignored, fields past the fourth
// too. Answers the outer top-left corner that centres a dialog of `dialog`'s size
// on that window (halves dropped toward zero). Left and top are read leniently
// (the decimal number they start with, else 0); height and width must be whole
// numbers. Without four fields, or with a height or width that is not a number,
// or a place outside the int range, there is no place.
std::optional<TwipsPoint> CentredLocation(std::string_view answer, TwipsSize dialog);

}  // namespace korvel
