#pragma once
// Where the status window goes at start-up, from the placement remembered in
// kv.dat and the screen's size.
#include <string>

#include "platform/StatusWindow.h"

namespace korvel {

struct StoredPlacement {
  std::string width;  // texts as read; the defaults apply before this point
  std::string height;
  std::string top;
  std::string left;
};

// The remembered values, cut to the screen. When left and top are both set the
// window takes the whole rectangle; otherwise it is centred with that size in
// mind and keeps `current`'s size.
TwipsRect RestoredPlacement(const StoredPlacement& stored, TwipsSize screen,
                            const TwipsRect& current);

// A remembered text as a whole number: a decimal number rounded to the nearest
// whole one (a half to the even neighbour); anything else is 0.
int PlacementNumber(const std::string& text);

}  // namespace korvel
