#include "scheduler/Rescheduling.h"

#include <chrono>

#include "scheduler/ScheduledItem.h"

namespace korvel {

namespace {

using namespace std::chrono;

constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

// The length of one fixed-length step (hours, days, weeks); zero for the
// calendar's steps, whose length depends on where they start.
seconds FixedStep(std::int32_t unit) {
  switch (static_cast<IntervalUnit>(unit)) {
    case IntervalUnit::kHours:
      return hours{1};
    case IntervalUnit::kDays:
      return days{1};
    case IntervalUnit::kWeeks:
      return weeks{1};
    default:
      return seconds{0};
  }
}

// Compared as moments: a calendar date of a moment far beyond them would not
// even have a year the calendar types can hold.
bool InRange(const DateTime& moment) {
  static constexpr local_days kFirst{year{kFirstYear} / January / 1};
  static constexpr local_days kAfterLast{year{kLastYear + 1} / January / 1};
  return moment.Value() >= kFirst && moment.Value() < kAfterLast;
}

// `months` calendar months after `base`, the day of the month kept where the
// target month has it and its last day otherwise.
std::optional<DateTime> AddMonths(DateTime base, std::int64_t months) {
  const year_month_day date = base.Date();
  const std::int64_t index = static_cast<std::int64_t>(static_cast<int>(date.year())) * 12 +
                             (static_cast<unsigned>(date.month()) - 1) + months;
  const std::int64_t target_year = index / 12;
  if (target_year < kFirstYear || target_year > kLastYear) return std::nullopt;
  const year_month month{year{static_cast<int>(target_year)},
                         std::chrono::month{static_cast<unsigned>(index % 12 + 1)}};
  const day last_day = year_month_day_last{month / std::chrono::last}.day();
  const day kept = date.day() <= last_day ? date.day() : last_day;
  return DateTime::FromDateAndTime(year_month_day{month / kept}, base.TimeOfDay());
}

bool IsStep(std::int32_t count, std::int32_t unit) {
  return count > 0 && unit >= static_cast<std::int32_t>(IntervalUnit::kHours) &&
         unit <= static_cast<std::int32_t>(IntervalUnit::kYears);
}

}  // namespace

std::optional<DateTime> StepForward(DateTime base, std::int32_t count, std::int32_t unit) {
  if (!IsStep(count, unit)) return std::nullopt;
  if (const seconds step = FixedStep(unit); step != seconds{0}) {
    // 9999 years of seconds fit 64 bits many times over; a count of any 32-bit
    // size times a week does too.
    const DateTime moved(base.Value() + step * static_cast<std::int64_t>(count));
    return InRange(moved) ? std::optional<DateTime>(moved) : std::nullopt;
  }
  const std::int64_t months = static_cast<std::int64_t>(count) *
                              (unit == static_cast<std::int32_t>(IntervalUnit::kYears) ? 12 : 1);
  return AddMonths(base, months);
}

std::optional<DateTime> NextAfter(DateTime moment, DateTime now, std::int32_t count,
                                  std::int32_t unit) {
  if (!IsStep(count, unit)) return std::nullopt;
  if (const seconds step = FixedStep(unit); step != seconds{0} && moment < now) {
    // Steps of one length: jump over the whole ones that lie before `now`.
    const seconds interval = step * static_cast<std::int64_t>(count);
    const auto behind = (now.Value() - moment.Value()) / interval;
    moment = DateTime(moment.Value() + interval * behind);
  }
  do {
    const auto next = StepForward(moment, count, unit);
    if (!next) return std::nullopt;
    moment = *next;
  } while (moment <= now);
  return moment;
}

}  // namespace korvel
