/*
 * Turns the editor's bar-separated answer into the dialog's top-left corner. CentredLocation
 * splits the text, has two fields read leniently and two strictly, and narrows the sums to int at
 * the end. Both readings rest on ReadNumber and differ only in what they make of its result. No
 * state is kept, and an unusable answer comes out as an empty optional.
 */
#include "transform/ScreenLocation.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace korvel {

namespace {

// Beyond this a number cannot describe a screen; stopping the digits there keeps
// the sums below from overflowing.
constexpr std::int64_t kMaxMagnitude = std::int64_t{1} << 40;

struct Number {
  std::int64_t value = 0;
  std::size_t length = 0;  // characters taken, blanks and sign included
  bool has_digits = false;
};

Number ReadNumber(std::string_view text) {
  Number number;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    number.has_digits = true;
    // The check comes before the multiplication, so a value just under 2^40 can still grow
    // tenfold, to about 1.1e13. Later digits count towards length but leave the value alone.
    if (number.value < kMaxMagnitude) number.value = number.value * 10 + (text[i] - '0');
  }
  number.length = i;
  if (negative) number.value = -number.value;
  return number;
}

// The number `field` starts with, 0 when it starts with none.
std::int64_t Lenient(std::string_view field) {
  const Number number = ReadNumber(field);
  return number.has_digits ? number.value : 0;
}

// `field` as a whole number, blanks around it allowed; nothing else.
std::optional<std::int64_t> Strict(std::string_view field) {
  const Number number = ReadNumber(field);
  if (!number.has_digits) return std::nullopt;
  std::size_t rest = number.length;
  while (rest < field.size() && field[rest] == ' ') ++rest;
  if (rest != field.size()) return std::nullopt;
  return number.value;
}

std::optional<int> AsInt(std::int64_t value) {
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

std::optional<TwipsPoint> CentredLocation(std::string_view answer, TwipsSize dialog) {
  if (!answer.empty() && answer.back() == '\0') answer.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t bar = answer.find('|', start);
    // A bar at the very end still opens one more, empty field: "1|2|3|" has four, and Strict then
    // rejects the last.
    fields.push_back(answer.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (fields.size() < 4) return std::nullopt;
  const std::optional<std::int64_t> height = Strict(fields[2]);
  const std::optional<std::int64_t> width = Strict(fields[3]);
  if (!height || !width) return std::nullopt;
  // With left 1000, width 9000 and a dialog 6001 wide, 2999 / 2 gives 1499 and the dialog starts
  // at 2499. A dialog wider than the window gets a negative offset.
  const std::optional<int> left = AsInt(Lenient(fields[0]) + (*width - dialog.width) / 2);
  const std::optional<int> top = AsInt(Lenient(fields[1]) + (*height - dialog.height) / 2);
  if (!left || !top) return std::nullopt;
  return TwipsPoint{*left, *top};
}

}  // namespace korvel
