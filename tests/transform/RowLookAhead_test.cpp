#include "transform/RowLookAhead.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transform/modGeneral.h"

namespace korvel::modGeneral {
namespace {

using Verdict = RowLookAhead::Verdict;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool Begins(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The row walk read straight from its rules, walking to the row's end from
// scratch every time: the slow answer the kept answers must agree with.
Verdict WalkFromScratch(std::string_view text, std::size_t from) {
  std::size_t at = from;
  int count = 0;
  const auto read_tag = [&](std::string& tag) {
    const std::size_t open = text.find('<', at);
    if (open == std::string_view::npos) return false;
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) return false;
    tag = Upper(text.substr(open + 1, close - open - 1));
    at = close + 1;
    return true;
  };
  for (std::string tag; read_tag(tag);) {
    if (tag == "/TR" || tag == "/TABLE") return count < 65 ? Verdict::kShort : Verdict::kLong;
    if (tag == "TABLE" || Begins(tag, "TABLE ")) return Verdict::kLong;
    if (!(tag == "TD" || tag == "TH" || Begins(tag, "TD ") || Begins(tag, "TH "))) continue;
    for (;;) {
      if (at >= text.size()) return Verdict::kUnended;
      if (text[at] != '<') {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++count;
        ++at;
        continue;
      }
      if (!read_tag(tag)) return Verdict::kUnended;
      if (RemoveSpaces(tag) == "/TD") break;
      if (tag == "P" || tag == "BR" || Begins(tag, "P ") || Begins(tag, "BR ")) {
        count = 66;
        break;
      }
    }
  }
  return Verdict::kUnended;
}

std::string RandomMarkup(std::mt19937& random, int pieces) {
  const std::vector<std::string> choices = {
      "<tr>", "<TR>", "<td>", "<td class=x>", "<th>", "</td>", "</ td >", "</th>", "</tr>",
      "</TABLE>", "<table>", "<table border=1>", "<p>", "<br>", "<br/>", "<b>", "</b>", "x",
      "abcdefghij", std::string(30, 'y'), "\u00e9\u00e9", " ", "<", ">", "</tr >", "<td\n>"};
  std::uniform_int_distribution<std::size_t> pick(0, choices.size() - 1);
  std::string markup;
  for (int i = 0; i < pieces; ++i) markup += choices[pick(random)];
  return markup;
}

// The answers kept from one row's walk serve the next rows: each row, judged in
// the order the conversion meets them, must get the verdict of a fresh walk.
TEST(RowLookAheadTest, AgreesWithAWalkFromScratch) {
  std::mt19937 random(20240605);
  for (int round = 0; round < 300; ++round) {
    const std::string markup = RandomMarkup(random, round < 290 ? 60 : 4000);
    RowLookAhead rows(markup);
    for (std::size_t close = markup.find('>'); close != std::string::npos;
         close = markup.find('>', close + 1)) {
      ASSERT_EQ(rows.Judge(close + 1), WalkFromScratch(markup, close + 1))
          << "round " << round << ", after position " << close << " of\n" << markup;
    }
  }
}

}  // namespace
}  // namespace korvel::modGeneral
