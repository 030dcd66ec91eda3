/*
 * Checks how a scheduled moment moves on. StepForward makes a single step of a count of units, and
 * NextAfter takes such steps until the result lies after a given now. Both answer with no value
 * when the step does not lead forward, and the tests compare their results as text, with "nothing"
 * for no value.
 */
#include "scheduler/Rescheduling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "scheduler/ScheduledItem.h"

namespace korvel {
namespace {

// The functions take the unit as a plain number, as an item stores it, so the tables can also pass
// 7 or -1, which are no units.
constexpr auto kHours = static_cast<std::int32_t>(IntervalUnit::kHours);
constexpr auto kDays = static_cast<std::int32_t>(IntervalUnit::kDays);
constexpr auto kWeeks = static_cast<std::int32_t>(IntervalUnit::kWeeks);
constexpr auto kMonths = static_cast<std::int32_t>(IntervalUnit::kMonths);
constexpr auto kYears = static_cast<std::int32_t>(IntervalUnit::kYears);

// The result is dereferenced unchecked, so a row's text has to be one that Parse accepts.
DateTime At(const char* text) { return *DateTime::Parse(text); }

// A moment at midnight is written as its date alone, so a row that lands there expects no time.
std::string TextOf(const std::optional<DateTime>& moment) {
  return moment ? moment->Text() : "nothing";
}

// A month or year step keeps the day number where the target month has it and takes the last day
// otherwise, so 31 January 2024 goes to 29 February. The shortened day is not undone afterwards:
// 28 February goes to 28 March.
TEST(StepForward, MovesByHoursDaysWeeksAndCalendarMonthsAndYears) {
  const struct {
    const char* base;
    std::int32_t count;
    std::int32_t unit;
    const char* expected;
  } cases[] = {
      {"2024-05-01 22:30:00", 3, kHours, "2024-05-02 01:30:00"},  // both fields change
      {"2024-12-31 23:00:00", 1, kHours, "2025-01-01"},           // midnight: the date alone
      {"2024-01-30 09:30:00", 1, kDays, "2024-01-31 09:30:00"},
      {"2024-02-28 09:30:00", 2, kDays, "2024-03-01 09:30:00"},
      {"2024-12-28 09:30:00", 1, kWeeks, "2025-01-04 09:30:00"},
      {"2024-01-31 09:30:00", 1, kMonths, "2024-02-29 09:30:00"},  // the month's last day
      {"2023-01-31 09:30:00", 1, kMonths, "2023-02-28 09:30:00"},
      {"2023-02-28 09:30:00", 1, kMonths, "2023-03-28 09:30:00"},  // the same day number
      {"2024-03-31 09:30:00", 1, kMonths, "2024-04-30 09:30:00"},
      {"2024-12-15 08:00:00", 13, kMonths, "2026-01-15 08:00:00"},
      {"2024-02-29 10:00:00", 1, kYears, "2025-02-28 10:00:00"},
      {"2024-02-29 10:00:00", 4, kYears, "2028-02-29 10:00:00"},
      {"2024-05-01 09:00:00", 0, kDays, "nothing"},   // a step that does not move
      {"2024-05-01 09:00:00", -1, kDays, "nothing"},  // never backwards
      {"2024-05-01 09:00:00", 1, 7, "nothing"},
      {"2024-05-01 09:00:00", 1, -1, "nothing"},
      {"9999-12-31 09:00:00", 1, kDays, "nothing"},  // beyond the years a record holds
      {"2024-05-01 09:00:00", INT32_MAX, kYears, "nothing"},
      {"2024-05-01 09:00:00", INT32_MAX, kHours, "nothing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOf(StepForward(At(c.base), c.count, c.unit)), c.expected)
        << c.base << " + " << c.count << " of unit " << c.unit;
  }
}

// The result is strictly after now, and at least one step is made even if the item is not due yet.
// Months go step by step, so a shortened day stays: from 31 January through 29 February and 29
// March to 29 April, where a single jump of three months would give 30 April.
TEST(NextAfter, AnOverdueItemLandsOnItsNextOccurrenceAfterNow) {
  const struct {
    const char* name;
    const char* moment;
    const char* now;
    std::int32_t count;
    std::int32_t unit;
    const char* expected;
  } cases[] = {
      {"daily, three days overdue", "2024-05-01 09:00:00", "2024-05-04 12:00:00", 1, kDays,
       "2024-05-05 09:00:00"},
      {"due this very second", "2024-05-04 09:00:00", "2024-05-04 09:00:00", 1, kDays,
       "2024-05-05 09:00:00"},
      {"not due yet: one step", "2024-05-06 09:00:00", "2024-05-04 09:00:00", 1, kDays,
       "2024-05-07 09:00:00"},
      {"monthly from 31 January, step by step", "2024-01-31 09:00:00", "2024-04-15 00:00:00", 1,
       kMonths, "2024-04-29 09:00:00"},
      {"every 3 hours, a year overdue", "2023-05-01 22:30:00", "2024-05-01 12:00:00", 3, kHours,
       "2024-05-01 13:30:00"},
      {"every 2 weeks, landing exactly on now moves once more", "2024-04-01 09:00:00",
       "2024-04-29 09:00:00", 2, kWeeks, "2024-05-13 09:00:00"},
      {"yearly from 29 February", "2020-02-29 07:00:00", "2024-03-01 00:00:00", 1, kYears,
       "2025-02-28 07:00:00"},
      {"a step that does not move", "2024-05-01 09:00:00", "2024-05-04 12:00:00", 0, kDays,
       "nothing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOf(NextAfter(At(c.moment), At(c.now), c.count, c.unit)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace korvel
