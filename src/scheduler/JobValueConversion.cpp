/*
 * Parses text into a yes/no, a 32-bit whole number or a moment, and answers nothing as soon as one
 * part does not fit. ConvertJobValue picks the parser by the property's kind. Both number
 * conversions go through ParseDecimal, which keeps the digits as written, while dates and times
 * are cut up by Split and Words and read by Field. The helpers pass views into the caller's text,
 * so that text must outlive them.
 */
#include "scheduler/JobValueConversion.h"

#include <chrono>
#include <vector>

#include "base/AsciiCase.h"
#include "base/Blanks.h"

namespace korvel {

using namespace std::chrono;

namespace {

// Only `text` is folded, so `lower_word` must already be in lower case.
bool SameLetters(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LowerAscii(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// Empty text passes, which lets ParseDecimal accept "5." and ".5"; a caller that needs a digit
// must check the length itself.
bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// A decimal number split into its parts, digits kept as written.
struct Decimal {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

// "-2.50" gives negative, "2" and "50". A second sign or a second dot stays inside a part and
// fails the digit check.
std::optional<Decimal> ParseDecimal(std::string_view text) {
  text = TrimmedBlanks(text);
  Decimal number;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto dot = text.find('.');
  number.whole = text.substr(0, dot);
  if (dot != std::string_view::npos) number.fraction = text.substr(dot + 1);
  // Refuses empty text, a lone sign and a lone dot.
  if (number.whole.empty() && number.fraction.empty()) return std::nullopt;
  if (!AllDigits(number.whole) || !AllDigits(number.fraction)) return std::nullopt;
  return number;
}

bool AnyNonZero(std::string_view digits) {
  return digits.find_first_not_of('0') != std::string_view::npos;
}

// `min_width` to `max_width` digits, as a number.
std::optional<int> Field(std::string_view text, std::size_t min_width, std::size_t max_width) {
  // Callers ask for four digits at most, so the value cannot pass 9999 and overflow int.
  if (text.size() < min_width || text.size() > max_width || !AllDigits(text)) return std::nullopt;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

// Empty parts are kept, so "1//2024" gives three parts and the empty one then fails in Field.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Dropping the empty parts makes a run of spaces count as one separator.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  for (auto& part : Split(text, ' ')) {
    if (!part.empty()) words.push_back(part);
  }
  return words;
}

std::optional<year_month_day> ParseDate(std::string_view text) {
  // The separator decides the order of the fields.
  char separator = 0;
  // With mixed separators the last match in this list wins; the other one then remains inside a
  // part, where Field refuses it.
  for (const char c : {'-', '.', '/'}) {
    if (text.find(c) != std::string_view::npos) separator = c;
  }
  if (separator == 0) return std::nullopt;
  const auto parts = Split(text, separator);
  if (parts.size() != 3) return std::nullopt;
  std::optional<int> y, m, d;
  switch (separator) {
    case '-':
      y = Field(parts[0], 4, 4), m = Field(parts[1], 1, 2), d = Field(parts[2], 1, 2);
      break;
    case '.':
      d = Field(parts[0], 1, 2), m = Field(parts[1], 1, 2), y = Field(parts[2], 4, 4);
      break;
    default:
      m = Field(parts[0], 1, 2), d = Field(parts[1], 1, 2), y = Field(parts[2], 4, 4);
      break;
  }
  if (!y || !m || !d) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)},
                            day{static_cast<unsigned>(*d)}};
  // Field checks only digits and width, so month 13 or 30 February is caught here.
  if (!date.ok()) return std::nullopt;
  return date;
}

enum class HalfDay { kNone, kAm, kPm };

std::optional<seconds> ParseTime(std::string_view text, HalfDay half) {
  const auto parts = Split(text, ':');
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  auto h = Field(parts[0], 1, 2);
  const auto m = Field(parts[1], 2, 2);
  const auto s = parts.size() == 3 ? Field(parts[2], 2, 2) : std::optional<int>(0);
  if (!h || !m || !s || *m > 59 || *s > 59) return std::nullopt;
  if (half == HalfDay::kNone) {
    if (*h > 23) return std::nullopt;
  } else {
    // Twelve becomes 0 before the afternoon's 12 is added: 12:30 AM is 00:30, 12:30 PM stays 12:30
    // and 3:00 PM is 15:00.
    if (*h < 1 || *h > 12) return std::nullopt;
    *h %= 12;
    if (half == HalfDay::kPm) *h += 12;
  }
  return hours{*h} + minutes{*m} + seconds{*s};
}

HalfDay HalfDayNamed(std::string_view word) {
  if (SameLetters(word, "am")) return HalfDay::kAm;
  if (SameLetters(word, "pm")) return HalfDay::kPm;
  return HalfDay::kNone;
}

}  // namespace

std::optional<bool> ToYesNo(std::string_view text) {
  const auto trimmed = TrimmedBlanks(text);
  if (SameLetters(trimmed, "true")) return true;
  if (SameLetters(trimmed, "false")) return false;
  const auto number = ParseDecimal(trimmed);
  if (!number) return std::nullopt;
  // The sign plays no part, so "-0.0" is no and "0.01" is yes.
  return AnyNonZero(number->whole) || AnyNonZero(number->fraction);
}

std::optional<std::int32_t> ToWholeNumber(std::string_view text) {
  const auto number = ParseDecimal(text);
  if (!number) return std::nullopt;
  auto whole = number->whole;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  // Eleven digits are beyond the range whatever the fraction does.
  if (whole.size() > 10) return std::nullopt;
  // Ten digits can exceed 32 bits but fit easily in 64, so the range check can wait until after
  // rounding.
  std::uint64_t magnitude = 0;
  for (const char c : whole) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  const auto& fraction = number->fraction;
  if (!fraction.empty()) {
    const char first = fraction.front();
    // Any nonzero digit after the 5 lifts the value past the half: "2.51" becomes 3, while "2.50"
    // stays 2.
    const bool beyond_half = first > '5' || (first == '5' && AnyNonZero(fraction.substr(1)));
    const bool exactly_half = first == '5' && !AnyNonZero(fraction.substr(1));
    if (beyond_half || (exactly_half && magnitude % 2 == 1)) ++magnitude;
  }
  constexpr std::uint64_t kLargest = 2147483647;
  if (number->negative) {
    // The negative side reaches one further: "-2147483648.5" rounds to the even -2147483648 and
    // passes, while "2147483647.5" rounds up to 2147483648 and is refused.
    if (magnitude > kLargest + 1) return std::nullopt;
    // Negated in 64 bits, because a magnitude of 2147483648 has no positive 32-bit form.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > kLargest) return std::nullopt;
  return static_cast<std::int32_t>(magnitude);
}

std::optional<DateTime> ToDateTime(std::string_view text) {
  if (const auto iso = DateTime::Parse(text)) return iso;
  auto words = Words(TrimmedBlanks(text));
  HalfDay half = HalfDay::kNone;
  // A lone "AM" is not taken as a marker, so removing the marker always leaves a word to parse.
  if (words.size() >= 2) {
    half = HalfDayNamed(words.back());
    if (half != HalfDay::kNone) words.pop_back();
  }
  if (words.size() == 1) {
    // A marker needs a time, so "1/2/2024 PM" is refused instead of being read as a date.
    if (half == HalfDay::kNone) {
      if (const auto date = ParseDate(words[0])) return DateTime::FromDate(*date);
    }
    if (const auto time = ParseTime(words[0], half)) return DateTime::FromTimeOfDay(*time);
    return std::nullopt;
  }
  // The order is fixed: "1/2/2024 3:05 PM" gives 2 January 2024, 15:05, but the time written first
  // gives nothing.
  if (words.size() == 2) {
    const auto date = ParseDate(words[0]);
    const auto time = ParseTime(words[1], half);
    if (date && time) return DateTime::FromDateAndTime(*date, *time);
  }
  return std::nullopt;
}

std::optional<JobValue> ConvertJobValue(JobPropertyKind kind, std::string_view text) {
  switch (kind) {
    case JobPropertyKind::kText:
      return JobValue(std::string(text));
    case JobPropertyKind::kYesNo:
      if (const auto yes = ToYesNo(text)) return JobValue(*yes);
      return std::nullopt;
    case JobPropertyKind::kWholeNumber:
      if (const auto number = ToWholeNumber(text)) return JobValue(*number);
      return std::nullopt;
    case JobPropertyKind::kDateTime:
      if (const auto moment = ToDateTime(text)) return JobValue(std::optional<DateTime>(*moment));
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace korvel
