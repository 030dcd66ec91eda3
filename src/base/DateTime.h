#pragma once
// A moment of local civil time as the product's records and job files carry it:
// a calendar date, a time of day, or both. A value without a date part sits on
// day zero (1899-12-30), as the product's other programs count it, so a time of
// day alone and a date alone both survive a round trip through text.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

class DateTime {
 public:
  using Moment = std::chrono::local_seconds;

  static constexpr std::chrono::year_month_day kDayZero{
      std::chrono::year{1899}, std::chrono::month{12}, std::chrono::day{30}};

  DateTime() : moment_(std::chrono::local_days{kDayZero}) {}
  explicit DateTime(Moment moment) : moment_(moment) {}
  static DateTime FromDate(std::chrono::year_month_day date);
  static DateTime FromTimeOfDay(std::chrono::seconds since_midnight);
  static DateTime FromDateAndTime(std::chrono::year_month_day date, std::chrono::seconds since_midnight);

  Moment Value() const { return moment_; }
  std::chrono::year_month_day Date() const;
  std::chrono::seconds TimeOfDay() const;
  bool HasDate() const { return Date() != kDayZero; }
  bool HasTime() const { return TimeOfDay() != std::chrono::seconds{0}; }

  // "YYYY-MM-DD", "HH:MM:SS", or both joined by a space; day zero at midnight
  // is "00:00:00".
  std::string Text() const;
  std::string DateText() const;  // "YYYY-MM-DD"
  std::string TimeText() const;  // "HH:MM:SS"

  // The ISO forms above (the seconds of a time may be left out, a "T" may join
  // date and time); nothing for anything else or an impossible date or time.
  static std::optional<DateTime> Parse(std::string_view text);

  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  Moment moment_;
};

}  // namespace korvel
