#pragma once
// Places and sizes of windows in twips, the unit the programs' layouts and
// remembered placements are kept in.

namespace korvel {

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

struct TwipsSize {
  int width = 0;
  int height = 0;
};

}  // namespace korvel
