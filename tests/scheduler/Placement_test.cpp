/*
 * Turns remembered texts back into a window's place on the screen, in two tables of cases. Texts
 * become whole numbers first, with 0 for whatever cannot be used, and 0 in turn is what makes the
 * placement centre the window or keep its designed size.
 */
#include "scheduler/Placement.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// There is no failure result: text that is no number, or one beyond 32 bits, gives 0. Halves go to
// the even neighbour, so "12.5" gives 12 but "13.5" gives 14.
TEST(PlacementNumber, WholeNumbersFromRememberedTexts) {
  const struct {
    const char* text;
    int number;
  } cases[] = {{"7800", 7800}, {" 42 ", 42}, {"-300", -300}, {"+15", 15},    {"12.5", 12},
               {"13.5", 14},   {"0", 0},     {"", 0},        {"abc", 0},     {"12abc", 0},
               {"1e3", 0},     {"99999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(PlacementNumber(c.text), c.number) << "'" << c.text << "'";
}

// Screen 19200 x 14400 twips (1280 x 960 pixels at 96 dpi); the window's
// present size is its designed 4305 x 870.
TEST(RestoredPlacement, ClampsToTheScreenAndCentresWhenACoordinateIsZero) {
  // A stored row reads width, height, top, left, while the expected rectangle reads left, top,
  // width, height. Centring takes the remembered size for the position but keeps the designed size
  // for the window: a stored 7800 by 6600 gives (19200 - 7800) / 2 = 5700 and (14400 - 6600) / 2 =
  // 3900, with 4305 by 870 unchanged.
  const TwipsSize screen{19200, 14400};
  const TwipsRect designed{0, 0, 4305, 870};
  const struct {
    const char* name;
    StoredPlacement stored;
    TwipsRect expected;
  } cases[] = {
      {"first start: defaults only centre, the designed size stays",
       {"7800", "6600", "0", "0"}, {5700, 3900, 4305, 870}},
      {"both coordinates set: the remembered rectangle",
       {"5000", "1200", "900", "1000"}, {1000, 900, 5000, 1200}},
      {"left 0, top 500: centred",
       {"5000", "1200", "500", "0"}, {7100, 6600, 4305, 870}},
      {"top beyond the screen: screen height - 1500, height cut below it",
       {"5000", "3000", "20000", "1000"}, {1000, 12900, 5000, 1500}},
      {"left 1000 and a width wider than the screen",
       {"30000", "1200", "900", "1000"}, {1000, 900, 18200, 1200}},
      {"negative coordinates count as 0 and centre",
       {"5000", "1200", "-50", "-70"}, {7100, 6600, 4305, 870}},
      {"text that is no number counts as 0, and a width of 0 keeps the designed one",
       {"wide", "1200", "900", "1000"}, {1000, 900, 4305, 1200}},
      {"centring uses the cut height",
       {"4000", "20000", "0", "0"}, {7600, 0, 4305, 870}},
      {"a half twip rounds to the even neighbour",
       {"7801", "6601", "0", "0"}, {5700, 3900, 4305, 870}},
      {"the largest height is cut below top, not wrapped past it",
       {"5000", "2147483647", "900", "1000"}, {1000, 900, 5000, 13500}},
      {"the largest width is cut at the screen's edge",
       {"2147483647", "1200", "900", "1000"}, {1000, 900, 18200, 1200}},
      {"a left beyond the screen keeps the designed width instead of a negative one",
       {"5000", "1200", "900", "25000"}, {25000, 900, 4305, 1200}},
      {"every value at the largest: top and height cut, the designed width kept",
       {"2147483647", "2147483647", "2147483647", "2147483647"}, {2147483647, 12900, 4305, 1500}},
      {"the smallest sizes keep the designed ones",
       {"-2147483648", "-2147483648", "900", "1000"}, {1000, 900, 4305, 870}},
      {"centring on a negative width uses the designed one",
       {"-4000", "1200", "0", "0"}, {7448, 6600, 4305, 870}},
  };
  for (const auto& c : cases) {
    // The case's name goes into the message, since the numbers alone would not tell which rule
    // broke.
    EXPECT_EQ(RestoredPlacement(c.stored, screen, designed), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace korvel
