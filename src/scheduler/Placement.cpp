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
  // A remembered value may be anything up to the limits of int; its sums with the
  // others and with the screen must not wrap.
  std::int64_t width = PlacementNumber(stored.width);
  std::int64_t height = PlacementNumber(stored.height);
  std::int64_t top = PlacementNumber(stored.top);
  std::int64_t left = PlacementNumber(stored.left);
  const std::int64_t screen_width = screen.width;
  const std::int64_t screen_height = screen.height;

  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (top > screen_height - 1500) top = screen_height - 1500;
  if (top + height > screen_height) height = screen_height - top;
  if (left + width > screen_width) width = screen_width - left;
  // A window left of no size would be saved as such and come back so on every
  // start; one cut to nothing (a left beyond the screen) or stored as nothing
  // keeps the size it has.
  if (width <= 0) width = current.width;
  if (height <= 0) height = current.height;

  // Every value is now within int: the coordinates were read as int and only
  // lowered, the sizes are at most the screen's or the window's own.
  if (left != 0 && top != 0) {
    return TwipsRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                     static_cast<int>(height)};
  }
  // Either coordinate unset: centre on the remembered size, keep the present one.
  return TwipsRect{RoundHalfEven(static_cast<double>(screen_width - width) / 2.0),
                   RoundHalfEven(static_cast<double>(screen_height - height) / 2.0), current.width,
                   current.height};
}

}  // namespace korvel
