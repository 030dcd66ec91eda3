/*
 * Turns text into moments of local time and back, around one stored count of seconds. Parsing goes
 * through two strict readers, one for dates and one for times, and the factories combine what they
 * return: a missing date becomes day zero and a missing time becomes midnight. Text output splits
 * the moment again and leaves out a part that holds its default value.
 */
#include "base/DateTime.h"

#include <charconv>
#include <cstdio>

namespace korvel {

using namespace std::chrono;

namespace {

// Reads exactly `width` digits at `at`.
bool Digits(std::string_view text, std::size_t at, std::size_t width, int& value) {
  if (at + width > text.size()) return false;
  // Each character is checked first because from_chars alone would accept a leading minus and stop
  // quietly at a non-digit, reading "1-" as 1.
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  std::from_chars(text.data() + at, text.data() + at + width, value);
  return true;
}

std::optional<year_month_day> ParseDate(std::string_view text) {
  int y = 0, m = 0, d = 0;
  // The length is tested first, which keeps the reads at 4 and 7 inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, y) ||
      !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d)) {
    return std::nullopt;
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // The digits alone would let 2023-02-30 through; ok() knows the month lengths and leap years.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<seconds> ParseTime(std::string_view text) {
  int h = 0, m = 0, s = 0;
  if (text.size() != 5 && text.size() != 8) return std::nullopt;
  if (text[2] != ':' || !Digits(text, 0, 2, h) || !Digits(text, 3, 2, m)) return std::nullopt;
  if (text.size() == 8 && (text[5] != ':' || !Digits(text, 6, 2, s))) return std::nullopt;
  if (h > 23 || m > 59 || s > 59) return std::nullopt;
  return hours{h} + minutes{m} + seconds{s};
}

}  // namespace

DateTime DateTime::FromDate(year_month_day date) { return DateTime(Moment{local_days{date}}); }

DateTime DateTime::FromTimeOfDay(seconds since_midnight) {
  return DateTime(Moment{local_days{kDayZero}} + since_midnight);
}

DateTime DateTime::FromDateAndTime(year_month_day date, seconds since_midnight) {
  return DateTime(Moment{local_days{date}} + since_midnight);
}

// floor rounds towards the earlier day, also for moments before 1970, which count as negative. One
// second before 1970-01-01 is therefore 1969-12-31 at 23:59:59, and the time of day stays within 0
// to 86399 seconds.
year_month_day DateTime::Date() const { return year_month_day{floor<days>(moment_)}; }

seconds DateTime::TimeOfDay() const { return moment_ - floor<days>(moment_); }

std::string DateTime::DateText() const {
  const auto date = Date();
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

std::string DateTime::TimeText() const {
  const hh_mm_ss<seconds> time{TimeOfDay()};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return buffer;
}

std::string DateTime::Text() const {
  if (!HasDate()) return TimeText();
  if (!HasTime()) return DateText();
  return DateText() + " " + TimeText();
}

std::optional<DateTime> DateTime::Parse(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (const auto date = ParseDate(text)) return FromDate(*date);
  if (const auto time = ParseTime(text)) return FromTimeOfDay(*time);
  // More than 11 characters means that position 10 and substr(11) both exist. "2024-05-01T08:30"
  // splits into the date and "08:30", which is 30600 seconds after midnight.
  if (text.size() > 11 && (text[10] == ' ' || text[10] == 'T')) {
    const auto date = ParseDate(text.substr(0, 10));
    const auto time = ParseTime(text.substr(11));
    if (date && time) return FromDateAndTime(*date, *time);
  }
  return std::nullopt;
}

}  // namespace korvel
