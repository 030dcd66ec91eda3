// `korvel transform` tells on standard error what a document had to do
// without, and still transforms it.
#include <gtest/gtest.h>

#include <string>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Transforms the same small document twice, once with its DTD absent and once with it present, and
// compares the text and the warnings. The entity in the text is declared only in the DTD, so the
// output shows whether the DTD was read. The brackets in the sheet mark where the document's text
// begins and ends.
constexpr char kTextSheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\">[<xsl:value-of select=\".\"/>]</xsl:template>"
    "</xsl:stylesheet>";

TEST(KorvelTransformWarnings, ADtdThatCannotBeHadIsOneLineOnStandardError) {
  testing::TempFolder folder;
  testing::WriteFileBytes(folder.File("t.xsl"), kTextSheet);
  testing::WriteFileBytes(folder.File("gone.xml"),
                          "<!DOCTYPE news SYSTEM \"gone.dtd\">\n<news>a&nbsp;b</news>");
  testing::WriteFileBytes(folder.File("here.dtd"), "<!ENTITY nbsp \"&#160;\">");
  testing::WriteFileBytes(folder.File("here.xml"),
                          "<!DOCTYPE news SYSTEM \"here.dtd\">\n<news>a&nbsp;b</news>");

  const auto without = testing::RunProgram(
      KORVEL_TOOL_PATH, {"transform", folder.File("gone.xml"), folder.File("t.xsl")});
  EXPECT_EQ(without.exit_status, 0) << without.err;
  EXPECT_EQ(without.out, "[ab]");
  ASSERT_FALSE(without.err.empty());
  // The first newline is also the last character, so there is exactly one line. On empty text both
  // sides would be npos and agree, which is why emptiness is ruled out first.
  EXPECT_EQ(without.err.find('\n'), without.err.size() - 1) << without.err;
  EXPECT_NE(without.err.find("DTD " + folder.File("gone.dtd") + " was not loaded"),
            std::string::npos)
      << without.err;

  const auto with = testing::RunProgram(
      KORVEL_TOOL_PATH, {"transform", folder.File("here.xml"), folder.File("t.xsl")});
  EXPECT_EQ(with.exit_status, 0) << with.err;
  // Character 160 is C2 A0 in UTF-8. The literal is split because b is a hexadecimal digit and
  // would be taken into the escape.
  EXPECT_EQ(with.out,
            "[a\xC2\xA0"
            "b]");
  EXPECT_EQ(with.err, "");
}

}  // namespace
}  // namespace korvel
