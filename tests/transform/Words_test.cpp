#include "transform/Words.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace korvel::modGeneral {
namespace {

struct Taken {
  std::string out;
  std::size_t read;
  long long column;
  bool space_done;
  bool wrote;

  bool operator==(const Taken&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Taken& taken) {
  return stream << "out \"" << taken.out << "\" read " << taken.read << " column " << taken.column
                << " space_done " << taken.space_done << " wrote " << taken.wrote;
}

// Runs `take` over `text` from the given column and space state, with the
// room the conversion gives it: three bytes for each byte read.
template <typename Take>
Taken Run(std::string_view text, long long column, bool space_done, Take take) {
  std::vector<char> room(3 * text.size());
  Words words{text.data(), room.data(), column, space_done, false};
  take(words, text.data() + text.size());
  return {std::string(room.data(), words.out), static_cast<std::size_t>(words.in - text.data()),
          words.column, words.space_done, words.wrote};
}

Taken ByBlocks(std::string_view text, long long column = 0, bool space_done = false) {
  return Run(text, column, space_done,
             [](Words& words, const char* end) { TakeWords(words, end); });
}

// The byte loop alone, never a block: what the blocks must agree with.
Taken ByBytes(std::string_view text, long long column = 0, bool space_done = false) {
  return Run(text, column, space_done,
             [](Words& words, const char* end) { WordsOneByOne(words, end); });
}

TEST(WordsTest, CopiesWordsAndSingleSpacesUpToWhatTheLoopDoesNotTake) {
  struct Case {
    const char* name;
    std::string text;
    long long column;
    bool space_done;
    Taken expected;
  };
  const std::vector<Case> cases = {
      {"words and spaces", "ab cd", 0, false, {"ab cd", 5, 5, false, true}},
      {"a run of spaces is one", "ab   cd", 0, false, {"ab cd", 7, 5, false, true}},
      {"a space after one already written is dropped", " ab", 3, true, {"ab", 3, 5, false, true}},
      {"spaces alone write no text", "   ", 0, false, {" ", 3, 1, true, false}},
      {"stops at markup", "ab<p>", 0, false, {"ab", 2, 2, false, true}},
      {"stops at an ampersand", "ab &amp;", 0, false, {"ab ", 3, 3, true, true}},
      {"stops at a dash", "ab-cd", 0, false, {"ab", 2, 2, false, true}},
      {"stops at a line break", "ab\r\ncd", 0, false, {"ab", 2, 2, false, true}},
      {"stops at a tab", "ab\tcd", 0, false, {"ab", 2, 2, false, true}},
      {"stops at code 31", "ab\x1Fxy", 0, false, {"ab", 2, 2, false, true}},
      {"counts characters, not bytes",
       "\u00e9t\u00e9 \u20ac",
       0,
       false,
       {"\u00e9t\u00e9 \u20ac", 9, 5, false, true}},
      {"wraps after the space that reaches the column",
       "ab cd",
       73,
       false,
       {"ab \r\ncd", 5, 2, false, true}},
      {"a space before the column does not wrap", "a b", 72, false, {"a b", 3, 75, false, true}},
      {"a long word is never broken",
       std::string(80, 'x') + " y",
       0,
       false,
       {std::string(80, 'x') + " \r\ny", 82, 1, false, true}},
      {"a wrap in the middle of a block",
       "abcdefgh ijklmnopqrstuvwxyz",
       70,
       false,
       {"abcdefgh \r\nijklmnopqrstuvwxyz", 27, 18, false, true}},
      {"stops at markup past a block",
       std::string(20, 'w') + "<b>",
       0,
       false,
       {std::string(20, 'w'), 20, 20, false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByBlocks(c.text, c.column, c.space_done), c.expected) << c.name;
    EXPECT_EQ(ByBytes(c.text, c.column, c.space_done), c.expected) << c.name;
  }
}

// Every byte value at every place of a block, from every column near the
// wrap: the block's masks must stop, count and wrap as the byte loop does.
TEST(WordsTest, BlocksAgreeWithTheByteLoopForEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text = "ab c\u00e9 defghij klm nop qrs";
      text.insert(at, 1, static_cast<char>(byte));
      for (const long long column : {0LL, 50LL, 60LL, 62LL, 66LL, 70LL, 74LL}) {
        for (const bool space_done : {false, true}) {
          ASSERT_EQ(ByBlocks(text, column, space_done), ByBytes(text, column, space_done))
              << "byte " << byte << " at " << at << " column " << column << " space_done "
              << space_done;
        }
      }
    }
  }
}

// Words of every length, with single and double spaces and characters of two
// and three bytes, shifted past every place of a block and every column: the
// wrap must land on the same space however the text sits against the blocks.
TEST(WordsTest, BlocksAgreeWithTheByteLoopAtEveryOffsetAndColumn) {
  const std::vector<std::string> texts = {
      "a bb ccc dddd eeeee ffffff ggggggg hhhhhhhh iiiiiiiii jjjjjjjjjj kkkkkkkkkkk",
      "\u00e9t\u00e9 \u20ac\u20ac \u00e9\u00e9\u00e9\u00e9 x \u20acx\u00e9 abcdefghijklmnopq z",
      "ab  cd   ef gh    ij kl mn  op qr st  uv wx yz ab cd ef  gh ij kl mn op",
      std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(3, 'z'),
  };
  for (const std::string& words : texts) {
    for (std::size_t shift = 0; shift < 17; ++shift) {
      const std::string text = std::string(shift, 'x') + " " + words;
      for (long long column = 0; column <= 80; ++column) {
        ASSERT_EQ(ByBlocks(text, column), ByBytes(text, column))
            << "shift " << shift << " column " << column << " in \"" << words << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace korvel::modGeneral
