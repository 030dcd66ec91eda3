/*
 * Builds the local date and time from a single clock reading, so the two cannot straddle midnight.
 */
#include "platform/linux/host/SystemClock.h"

#include <time.h>

namespace korvel {

DateTime SystemClock::Now() const {
  using namespace std::chrono;
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0: 124 and 0 mean January 2024.
  const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                            day{static_cast<unsigned>(local.tm_mday)}};
  return DateTime::FromDateAndTime(date, hours{local.tm_hour} + minutes{local.tm_min} +
                                             seconds{local.tm_sec});
}

}  // namespace korvel
