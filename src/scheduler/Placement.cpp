#include "scheduler/Placement.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace korvel {

namespace {

int RoundHalfEven(double value) {
  const double rounded = std::nearbyint(value);  // the default rounding mode is to even
  if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) return 0;
  return static_cast<int>(rounded);
}

}  // namespace

int PlacementNumber(const std::string& text) {
  std::string_view view(text);
  while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
  while (!view.empty() && (view.back() == ' ' || view.back() == '\t')) view.remove_suffix(1);
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  double value = 0;
  const char* end = view.data() + view.size();
  const auto [ptr, ec] = std::from_chars(view.data(), end, value, std::chars_format::fixed);
  if (view.empty() || ec != std::errc() || ptr != end) return 0;
  return RoundHalfEven(value);
}

TwipsRect RestoredPlacement(const StoredPlacement& stored, TwipsSize screen,
                            const TwipsRect& current) {
  int width = PlacementNumber(stored.width);
  int height = PlacementNumber(stored.height);
  int top = PlacementNumber(stored.top);
  int left = PlacementNumber(stored.left);

  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (top > screen.height - 1500) top = screen.height - 1500;
  if (top + height > screen.height) height = screen.height - top;
  if (left + width > screen.width) width = screen.width - left;

  if (left != 0 && top != 0) return TwipsRect{left, top, width, height};
  // Either coordinate unset: centre on the remembered size, keep the present one.
  return TwipsRect{RoundHalfEven((screen.width - width) / 2.0),
                   RoundHalfEven((screen.height - height) / 2.0), current.width, current.height};
}

}  // namespace korvel
