#include "transform/TruthText.h"

#include "base/AsciiCase.h"
#include "base/Blanks.h"

namespace korvel {

namespace {

// Whether the number is non-zero, or nothing when the text is no number. Only
// the mantissa's digits decide: no value is computed, so no size of number can
// overflow into a wrong answer.
std::optional<bool> NumberIsNonZero(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  bool any_digit = false;
  bool non_zero = false;
  const auto digits = [&] {
    while (at < text.size() && IsDigit(text[at])) {
      any_digit = true;
      if (text[at] != '0') non_zero = true;
      ++at;
    }
  };
  digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits();
  }
  if (!any_digit) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent_start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    if (at == exponent_start) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return non_zero;
}

}  // namespace

std::optional<bool> TruthFromText(std::string_view text) {
  if (SameLettersAscii(text, "true")) return true;
  if (SameLettersAscii(text, "false")) return false;
  return NumberIsNonZero(TrimmedBlanks(text));
}

}  // namespace korvel
