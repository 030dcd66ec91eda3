// The four kinds a job file's text turns into, case by case: what converts, to
// what, and what is turned away so that the property keeps its value.
#include "scheduler/JobValueConversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace korvel {
namespace {

using namespace std::chrono;

// A text counts as a number when it is digits with at most one leading sign and one dot, and then
// it is yes as soon as its value is not zero: "0.001" is yes, "-0" and "0.000" are no. Exponents,
// hexadecimal and a decimal comma are turned away. Of words, "true" and "false" convert in any
// letter case, while "yes" does not.
TEST(JobValueConversionTest, YesNoFromNumbersAndWords) {
  const struct {
    const char* text;
    std::optional<bool> expected;
  } cases[] = {
      {"1", true},
      {"-1", true},
      {"2.5", true},
      {"+3", true},
      {".5", true},
      {"0.001", true},
      {"1.", true},
      {" 1 ", true},
      {"0", false},
      {"-0", false},
      {"0.000", false},
      {"000", false},
      {"True", true},
      {"TRUE", true},
      {"true", true},
      {"False", false},
      {"fAlSe", false},
      {"maybe", std::nullopt},
      {"", std::nullopt},
      {"yes", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e3", std::nullopt},
      {"0x1", std::nullopt},
      {"1,5", std::nullopt},
      {"truex", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a failing row, so the text goes into the message to tell
    // which one it was; the quotes make empty and padded texts visible.
    EXPECT_EQ(ToYesNo(c.text), c.expected) << "'" << c.text << "'";
  }
}

// Rounding comes before the range check, and a half goes to the even neighbour. "2147483647.4"
// rounds down to the largest value and fits, while "2147483647.5" rounds to 2147483648 and is
// turned away. At the other end "-2147483648.5" rounds to the even -2147483648 and still fits.
// That lowest value is written as -2147483647 - 1 because 2147483648 by itself is no int literal
// where int has 32 bits.
TEST(JobValueConversionTest, WholeNumbersRoundHalvesToEvenWithinThirtyTwoBits) {
  const struct {
    const char* text;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {"000012", 12},
      {"0.5", 0},
      {"1.5", 2},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"-3.5", -4},
      {"-0.5", 0},
      {"2.4999", 2},
      {"2.51", 3},
      {"2.6", 3},
      {".7", 1},
      // Decided on the digits: a binary double would see 2.5 here and give 2.
      {"2.50000000000000000001", 3},
      {"2147483647", 2147483647},
      {"2147483647.4", 2147483647},
      {"2147483646.5", 2147483646},
      {"-2147483648", -2147483647 - 1},
      {"-2147483648.5", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"2147483647.5", std::nullopt},
      {"-2147483649", std::nullopt},
      {"-2147483648.6", std::nullopt},
      {"99999999999", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"12abc", std::nullopt},
      {"1e3", std::nullopt},
      {"1 2", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWholeNumber(c.text), c.expected) << "'" << c.text << "'";
  }
}

DateTime At(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return DateTime::FromDateAndTime(year{y} / month{mo} / day{d},
                                   hours{h} + minutes{mi} + seconds{s});
}
// Expected value for a text that gives a time and no date; a row with a date uses At, whose time
// parts default to midnight.
DateTime TimeOnly(int h, int mi, int s = 0) {
  return DateTime::FromTimeOfDay(hours{h} + minutes{mi} + seconds{s});
}

// The separator decides the order of the parts: dashes mean year first, dots day first, slashes
// month first, so "13/01/2024" fails on a month 13. The year needs four digits and the minutes
// two. With AM or PM the hour runs from 1 to 12, where 12 AM is 0:00 and 12 PM is noon. Days are
// checked against the calendar, leap years included.
TEST(JobValueConversionTest, DatesAndTimesInIsoAndShortForms) {
  const struct {
    const char* text;
    std::optional<DateTime> expected;
  } cases[] = {
      {"2024-03-05 14:07:09", At(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05T14:07", At(2024, 3, 5, 14, 7)},
      {"2024-03-05", At(2024, 3, 5)},
      {"2024-3-5 9:07 PM", At(2024, 3, 5, 21, 7)},
      {"14:07:09", TimeOnly(14, 7, 9)},
      {"14:07", TimeOnly(14, 7)},
      {"9:05", TimeOnly(9, 5)},
      {"05.03.2024", At(2024, 3, 5)},
      {"5.3.2024 9:07", At(2024, 3, 5, 9, 7)},
      {"29.02.2024", At(2024, 2, 29)},
      {"03/05/2024", At(2024, 3, 5)},
      {"3/5/2024 2:07:09 PM", At(2024, 3, 5, 14, 7, 9)},
      {"12/31/1999  23:59:59", At(1999, 12, 31, 23, 59, 59)},
      {"12:00 AM", TimeOnly(0, 0)},
      {"12:30 pm", TimeOnly(12, 30)},
      {"1:15 am", TimeOnly(1, 15)},
      {" 2024-03-05 ", At(2024, 3, 5)},
      {"", std::nullopt},
      {"maybe", std::nullopt},
      {"31.04.2024", std::nullopt},
      {"29.02.2023", std::nullopt},
      {"13/01/2024", std::nullopt},
      {"2024/03/05", std::nullopt},
      {"05.03.24", std::nullopt},
      {"1.2.3.2024", std::nullopt},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"12:5", std::nullopt},
      {"13:00 PM", std::nullopt},
      {"0:30 AM", std::nullopt},
      {"2024-03-05 25:00", std::nullopt},
      {"2024-03-05 AM", std::nullopt},
      {"14:07 tomorrow", std::nullopt},
      {"2024-03-05 14:07 PM extra", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToDateTime(c.text), c.expected) << "'" << c.text << "'";
  }
}

// Empty text shows why the kind matters: it is a proper value for a text property but converts to
// nothing for a date, which leaves the property as it was.
TEST(JobValueConversionTest, ConvertsByKindAndKeepsTextAsWritten) {
  const struct {
    JobPropertyKind kind;
    const char* text;
    std::optional<JobValue> expected;
  } cases[] = {
      {JobPropertyKind::kText, " as written ", JobValue(std::string(" as written "))},
      {JobPropertyKind::kText, "", JobValue(std::string())},
      {JobPropertyKind::kYesNo, "-1", JobValue(true)},
      {JobPropertyKind::kYesNo, "maybe", std::nullopt},
      {JobPropertyKind::kWholeNumber, "3.5", JobValue(std::int32_t{4})},
      {JobPropertyKind::kWholeNumber, "True", std::nullopt},
      {JobPropertyKind::kDateTime, "05.03.2024", JobValue(std::optional<DateTime>(At(2024, 3, 5)))},
      {JobPropertyKind::kDateTime, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The kind is part of the message because the same text, such as "maybe" or "", can mean
    // different things under different kinds.
    EXPECT_EQ(ConvertJobValue(c.kind, c.text), c.expected)
        << KindName(c.kind) << " '" << c.text << "'";
  }
}

}  // namespace
}  // namespace korvel
