// The editor's answer to ISHTML, read as a truth value.
#include "transform/TruthText.h"

#include <gtest/gtest.h>

#include <optional>

namespace korvel {
namespace {

// Runs one table of texts through TruthFromText and compares the returned optionals, so that a
// false answer such as 0 stays distinct from unreadable text, which gives nullopt.
TEST(TruthFromText, ReadsWordsAndNumbersAsTheEditorWritesThem) {
  struct Case {
    const char* text;
    std::optional<bool> truth;
  };
  // 2E-400 is below the smallest double, about 4.9e-324, yet must be true: a reading that
  // converted it to double and compared with zero would fail here.
  const Case cases[] = {
      {"True", true},
      {"TRUE", true},
      {"tRuE", true},
      {"False", false},
      {"FALSE", false},
      {"1", true},
      {"-1", true},
      {"+3", true},
      {" -1 ", true},
      {"\t1\t", true},
      {"1.5", true},
      {"0.5", true},
      {".5", true},
      {"5.", true},
      {"1e3", true},
      {"2E-400", true},
      {"0", false},
      {"-0", false},
      {"0.000", false},
      {"0e5", false},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"yes", std::nullopt},
      {"no", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1x", std::nullopt},
      {"1 2", std::nullopt},
      {"Truee", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TruthFromText(c.text), c.truth) << "\"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace korvel
