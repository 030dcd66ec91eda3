/*
 * Reads XML Schema date and time values and writes them out by a picture or as UTC text. All three
 * output functions start from ParseXsdMoment, which runs a Cursor through the known forms, and
 * give an empty string when no form fits. FormatDate and FormatTime then fill in the missing
 * fields and let Expand call them back for each run of picture letters, while Utc shifts the
 * moment by its zone and writes missing fields as dashes.
 */
#include "platform/linux/xml/MsxslDates.h"

#include <array>

namespace korvel::libxml {

namespace {

// Style sheets of the original engine were mostly written against an English
// system; the names are the English ones whatever locale a call names.
constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// A value without a year is placed in a leap year, so that 29 February stays
// a date; a missing month or day is the first.
constexpr int kFillYear = 2000;

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysIn(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// 0 is Sunday.
int Weekday(int year, int month, int day) {
  constexpr std::array<int, 12> kOffsets = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year. 29 February 2000 gives 1999 + 499 - 19 + 4 + 3 + 29 = 2515, and 2515 % 7 is 2, a
  // Tuesday.
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

std::string Padded(int value, int width) {
  std::string digits = std::to_string(value);
  // A value wider than `width` is kept whole, never cut.
  if (digits.size() < static_cast<size_t>(width)) digits.insert(0, width - digits.size(), '0');
  return digits;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A reading position that only moves forward. Take leaves it alone on a mismatch, but Digits may
// stop after consuming some digits, so a form that fails has to give up its cursor.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool NextIsDigit() const { return !AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  bool Take(std::string_view expected) {
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }
  // Exactly `count` digits.
  std::optional<int> Digits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (!NextIsDigit()) return std::nullopt;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  // Does not check the end or the character; call it only after NextIsDigit has said true.
  int TakeDigit() { return text_[pos_++] - '0'; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Four digits only: a longer year is past 9999, a sign makes it negative, and
// neither can be compared as text.
bool Year(Cursor& in, XsdMoment& moment) {
  const std::optional<int> year = in.Digits(4);
  if (!year || *year == 0 || in.NextIsDigit()) return false;
  moment.year = year;
  return true;
}

bool Month(Cursor& in, XsdMoment& moment) {
  const std::optional<int> month = in.Digits(2);
  if (!month || *month < 1 || *month > 12) return false;
  moment.month = month;
  return true;
}

// Checks against 31 only, because a form may have no month; ParseXsdMoment compares with the real
// length of the month.
bool Day(Cursor& in, XsdMoment& moment) {
  const std::optional<int> day = in.Digits(2);
  if (!day || *day < 1 || *day > 31) return false;
  moment.day = day;
  return true;
}

// Fields are stored only once hour, minute and second have all been read. Hour 24 and second 60
// are refused.
bool Time(Cursor& in, XsdMoment& moment) {
  const std::optional<int> hour = in.Digits(2);
  if (!hour || *hour > 23 || !in.Take(":")) return false;
  const std::optional<int> minute = in.Digits(2);
  if (!minute || *minute > 59 || !in.Take(":")) return false;
  const std::optional<int> second = in.Digits(2);
  if (!second || *second > 59) return false;
  moment.has_time = true;
  moment.hour = *hour;
  moment.minute = *minute;
  moment.second = *second;
  if (!in.Take(".")) return true;
  // Milliseconds: further digits are cut, not rounded, so that a value never
  // moves into the next second.
  int digits = 0;
  int millisecond = 0;
  for (; in.NextIsDigit(); ++digits) {
    const int digit = in.TakeDigit();
    if (digits < 3) millisecond = millisecond * 10 + digit;
  }
  // A point must be followed by at least one digit.
  if (digits == 0) return false;
  // Scales a short fraction up to thousandths: ".5" reads as 5 and becomes 500, while ".1239" has
  // already been cut to 123.
  for (int i = digits; i < 3; ++i) millisecond *= 10;
  moment.millisecond = millisecond;
  return true;
}

// The optional zone and the end of the text.
bool Zone(Cursor& in, XsdMoment& moment) {
  // Without a zone zone_minutes stays unset, which Utc tells apart from the 0 that "Z" gives.
  if (in.AtEnd()) return true;
  if (in.Take("Z")) {
    moment.zone_minutes = 0;
    return in.AtEnd();
  }
  const int sign = in.Take("+") ? 1 : in.Take("-") ? -1 : 0;
  if (sign == 0) return false;
  const std::optional<int> hours = in.Digits(2);
  if (!hours || !in.Take(":")) return false;
  const std::optional<int> minutes = in.Digits(2);
  // Offsets reach from -14:00 to +14:00, so applying one moves a time by less than a full day; Utc
  // depends on that.
  if (!minutes || *hours > 14 || *minutes > 59 || (*hours == 14 && *minutes != 0)) return false;
  // The sign covers the minutes too: "-05:30" becomes -330.
  moment.zone_minutes = sign * (*hours * 60 + *minutes);
  return in.AtEnd();
}

using Form = bool (*)(Cursor&, XsdMoment&);

// The forms in the order they are tried: the first that reads the whole text
// decides.
constexpr std::array<Form, 9> kForms = {
    [](Cursor& in, XsdMoment& m) {  // dateTime
      return Year(in, m) && in.Take("-") && Month(in, m) && in.Take("-") && Day(in, m) &&
             in.Take("T") && Time(in, m) && Zone(in, m);
    },
    [](Cursor& in, XsdMoment& m) {  // date
      return Year(in, m) && in.Take("-") && Month(in, m) && in.Take("-") && Day(in, m) &&
             Zone(in, m);
    },
    [](Cursor& in, XsdMoment& m) { return Time(in, m) && Zone(in, m); },
    [](Cursor& in, XsdMoment& m) {  // gYearMonth
      // "2004-05" is read here as May 2004. "2004-05:00" fails at the colon and falls through to
      // the year form, which takes the rest as a zone of -300 minutes.
      return Year(in, m) && in.Take("-") && Month(in, m) && Zone(in, m);
    },
    [](Cursor& in, XsdMoment& m) { return Year(in, m) && Zone(in, m); },
    [](Cursor& in, XsdMoment& m) {  // gMonthDay
      return in.Take("--") && Month(in, m) && in.Take("-") && Day(in, m) && Zone(in, m);
    },
    [](Cursor& in, XsdMoment& m) { return in.Take("---") && Day(in, m) && Zone(in, m); },
    [](Cursor& in, XsdMoment& m) {  // gMonth as first published
      return in.Take("--") && Month(in, m) && in.Take("--") && Zone(in, m);
    },
    [](Cursor& in, XsdMoment& m) { return in.Take("--") && Month(in, m) && Zone(in, m); },
};

// Copies `picture`, replacing each run of one of `letters` outside quotes by
// field(letter, run length).
template <typename Field>
std::string Expand(std::string_view picture, std::string_view letters, Field field) {
  // Quoted text is copied as it stands, so the picture "d 'de' MMMM" turns 5 March into "5 de
  // March"; unquoted, the d of "de" would become the day. A quote that is never closed makes the
  // rest literal.
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    if (c == '\'') {
      // A doubled quote stands for one quote character, inside quoted text as well as outside, and
      // does not change the quoted state.
      if (i + 1 < picture.size() && picture[i + 1] == '\'') {
        out += '\'';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    if (quoted || letters.find(c) == std::string_view::npos) {
      out += c;
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    out += field(c, run);
    i += run;
  }
  return out;
}

// A run of one gives the bare number, a longer one at least two digits: 5 becomes "5" or "05".
std::string Number(int value, size_t run) {
  return run == 1 ? std::to_string(value) : Padded(value, 2);
}

// The moment with every missing field filled in.
struct Filled {
  int year, month, day, hour, minute, second;
};

// Drops the zone and the milliseconds, so dates and times are formatted as the value states them,
// not converted to UTC.
std::optional<Filled> FilledMoment(std::string_view value) {
  const std::optional<XsdMoment> moment = ParseXsdMoment(value);
  if (!moment) return std::nullopt;
  return Filled{moment->year.value_or(kFillYear),
                moment->month.value_or(1),
                moment->day.value_or(1),
                moment->hour,
                moment->minute,
                moment->second};
}

// Moves a whole date one day forward or back.
void ShiftDay(XsdMoment& moment, int days) {
  // Year, month and day must all be present, and `days` counts only by its sign. The step happens
  // inside the conditions: from 29 February 2000, ++day gives 30, past the 29 of that month, and
  // the date becomes 1 March.
  int& year = *moment.year;
  int& month = *moment.month;
  int& day = *moment.day;
  if (days > 0 && ++day > DaysIn(year, month)) {
    day = 1;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  } else if (days < 0 && --day < 1) {
    if (--month < 1) {
      month = 12;
      --year;
    }
    // Looked up after month and year have moved, since the length belongs to the month just
    // entered: 1 March 2001 goes back to 28 February.
    day = DaysIn(year, month);
  }
}

std::string FieldOrDashes(const std::optional<int>& value, int width) {
  return value ? Padded(*value, width) : std::string(width, '-');
}

}  // namespace

std::optional<XsdMoment> ParseXsdMoment(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  for (Form form : kForms) {
    // Each form starts with a fresh cursor and moment, so nothing a failed form had stored reaches
    // the result.
    Cursor in(text);
    XsdMoment moment;
    if (!form(in, moment)) continue;
    // Without a month there is no length to check, so "---31" passes. "--02-29" passes through the
    // fill year, while "2001-02-29" is refused outright and no later form is tried.
    if (moment.month && moment.day &&
        *moment.day > DaysIn(moment.year.value_or(kFillYear), *moment.month)) {
      return std::nullopt;
    }
    return moment;
  }
  return std::nullopt;
}

std::string FormatDate(std::string_view value, std::string_view picture) {
  const std::optional<Filled> at = FilledMoment(value);
  if (!at) return {};
  if (picture.empty()) picture = "M/d/yyyy";
  return Expand(picture, "dMyg", [&](char letter, size_t run) -> std::string {
    switch (letter) {
      case 'd':
        if (run <= 2) return Number(at->day, run);
        return (run == 3 ? kShortDays : kLongDays)[Weekday(at->year, at->month, at->day)];
      case 'M':
        if (run <= 2) return Number(at->month, run);
        return (run == 3 ? kShortMonths : kLongMonths)[at->month - 1];
      case 'y':
        // One or two letters give the year within its century, 2005 as "5" or "05"; three or more
        // give all four digits.
        return run <= 2 ? Number(at->year % 100, run) : Padded(at->year, 4);
      default:  // 'g': every date here is of the Christian era
        return "A.D.";
    }
  });
}

std::string FormatTime(std::string_view value, std::string_view picture) {
  const std::optional<Filled> at = FilledMoment(value);
  if (!at) return {};
  if (picture.empty()) picture = "h:mm:ss tt";
  return Expand(picture, "hHmst", [&](char letter, size_t run) -> std::string {
    switch (letter) {
      case 'h':
        // The twelve-hour clock has no 0: hours 0 and 12 both show as 12, and 13 shows as 1.
        return Number(at->hour % 12 == 0 ? 12 : at->hour % 12, run);
      case 'H':
        return Number(at->hour, run);
      case 'm':
        return Number(at->minute, run);
      case 's':
        return Number(at->second, run);
      default:  // 't'
        return run == 1 ? (at->hour < 12 ? "A" : "P") : (at->hour < 12 ? "AM" : "PM");
    }
  });
}

std::string Utc(std::string_view value) {
  std::optional<XsdMoment> moment = ParseXsdMoment(value);
  if (!moment) return {};
  // Without a time or a zone there is nothing to shift, and the fields go out as they were read.
  if (moment->has_time && moment->zone_minutes) {
    constexpr int kDay = 24 * 60;
    // UTC is local time minus the offset. 23:30 at -05:00 gives 1410 + 300 = 1710 minutes, which
    // is one day on and 270 minutes into it, 04:30.
    const int minutes = moment->hour * 60 + moment->minute - *moment->zone_minutes;
    // The sum lies between -840 and 2279, so one day either way is enough.
    const int days = minutes < 0 ? -1 : minutes >= kDay ? 1 : 0;
    const int in_day = minutes - days * kDay;
    moment->hour = in_day / 60;
    moment->minute = in_day % 60;
    // A time without a date just turns around the clock.
    if (moment->year && moment->month && moment->day) {
      ShiftDay(*moment, days);
      // A shift across the first or last midnight of the range leads to year 0 or 10000, which
      // ParseXsdMoment would not accept either.
      if (*moment->year < 1 || *moment->year > 9999) return {};
    }
  }
  // Dashes hold the place of missing fields, so each field sits at the same position in every
  // result; a date alone ends in "T--:--:--".
  std::string text = FieldOrDashes(moment->year, 4) + "-" + FieldOrDashes(moment->month, 2) + "-" +
                     FieldOrDashes(moment->day, 2) + "T";
  if (moment->has_time) {
    text +=
        Padded(moment->hour, 2) + ":" + Padded(moment->minute, 2) + ":" + Padded(moment->second, 2);
  } else {
    text += "--:--:--";
  }
  // Written only when the value had a fraction, and then with three digits: ".5" comes out as
  // ".500".
  if (moment->millisecond) text += "." + Padded(*moment->millisecond, 3);
  return text;
}

}  // namespace korvel::libxml
