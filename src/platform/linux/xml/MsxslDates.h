#pragma once
// The date and time functions of the Microsoft XSLT namespace, on the XSD
// lexical forms: ms:format-date, ms:format-time and ms:utc. Plain text in,
// plain text out, so that they can be checked without a transformation.
#include <optional>
#include <string>
#include <string_view>

namespace korvel::libxml {

// One value in an XSD date or time form (dateTime, date, time, gYearMonth,
// gYear, gMonthDay, gDay, gMonth). Fields the form does not carry are empty.
struct XsdMoment {
  std::optional<int> year;  // 1 to 9999
  std::optional<int> month;
  std::optional<int> day;
  bool has_time = false;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::optional<int> millisecond;   // present when the value has a fraction
  std::optional<int> zone_minutes;  // the offset from UTC, east positive
};

// Empty for anything that is not one of the forms or not a real date (30
// February, hour 24, a negative year, a year past 9999).
std::optional<XsdMoment> ParseXsdMoment(std::string_view text);

// The value drawn with a GetDateFormat-style picture (d dd ddd dddd, M MM MMM
// MMMM, y yy yyyy, gg; text in single quotes is copied, '' is a quote); an
// empty picture draws M/d/yyyy. Names are English. Empty when `value` is not
// a date or time value.
std::string FormatDate(std::string_view value, std::string_view picture);

// The same with a GetTimeFormat-style picture (h hh H HH m mm s ss t tt); an
// empty picture draws h:mm:ss tt.
std::string FormatTime(std::string_view value, std::string_view picture);

// The value moved to UTC when it has a time and a zone, written as
// YYYY-MM-DDTHH:NN:SS with ".III" when it had a fraction; fields the value
// does not carry are dashes, so that the results sort as text. Empty when
// `value` is not a date or time value.
std::string Utc(std::string_view value);

}  // namespace korvel::libxml
