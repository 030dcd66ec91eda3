#include "transform/TruthText.h"

#include "base/AsciiCase.h"

namespace korvel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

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
  return NumberIsNonZero(Trimmed(text));
}

}  // namespace korvel
