#pragma once
// How the text of a job file's value becomes a property of its kind. Each
// conversion answers nothing for text that is not of the kind, and the caller
// then leaves the property as it was. The forms accepted do not depend on the
// machine's locale, so a job file reads the same everywhere.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/cMailingJob.h"
#include "base/DateTime.h"

namespace korvel {

// A decimal number ("0", "-1", "2.5", "+.5"; no exponent, no digit grouping):
// zero is no, any other number yes. Or the word true or false in any letter case.
std::optional<bool> ToYesNo(std::string_view text);

// A decimal number within the signed 32-bit range after rounding: a fraction
// goes to the nearest whole number, a half to the even one ("2.5" is 2, "3.5" is
// 4), counted on the digits as written, so no binary rounding creeps in.
std::optional<std::int32_t> ToWholeNumber(std::string_view text);

// A date, a time of day, or a date then a time, separated by a blank.
//   dates: YYYY-MM-DD; D.M.YYYY (day first, the dotted form); M/D/YYYY (month
//          first, the slashed form). Day and month take one or two digits, the
//          year always four, so no century is ever guessed.
//   times: H:MM or H:MM:SS with the hour 0 to 23; or, followed by AM or PM in
//          any letter case, with the hour 1 to 12.
// Also the ISO forms of DateTime::Parse ("T" between date and time).
std::optional<DateTime> ToDateTime(std::string_view text);

// The value of `text` as a property of `kind`; text is taken unchanged.
std::optional<JobValue> ConvertJobValue(JobPropertyKind kind, std::string_view text);

}  // namespace korvel
