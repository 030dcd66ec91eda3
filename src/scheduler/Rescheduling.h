#pragma once
// Moving a repeating item forward by its interval, on local civil time as the
// calendar counts it (the records carry no time zone).
#include <cstdint>
#include <optional>

#include "base/DateTime.h"

namespace korvel {

// `base` moved on by `count` units of `unit` (an IntervalUnit: hours, days,
// weeks, calendar months, calendar years). A month or year step keeps the day of
// the month, or takes the month's last day where that day does not exist (31
// January + 1 month is the last day of February, 29 February + 1 year is 28
// February). Nothing when the step would not move forward (a count of 0 or
// less, a unit outside 0-4) or would leave the years a record can hold (1 to
// 9999).
std::optional<DateTime> StepForward(DateTime base, std::int32_t count, std::int32_t unit);

// `moment` moved on one step at a time until it lies after `now`, so that an
// item overdue by several intervals is handled once and lands on its next
// occurrence. Each step starts from the previous one's result, so a monthly
// item of 31 January goes to the end of February and then to the 28th of the
// months after. Nothing when a step would not move forward; a moment already
// after `now` is moved one step.
std::optional<DateTime> NextAfter(DateTime moment, DateTime now, std::int32_t count,
                                  std::int32_t unit);

}  // namespace korvel
