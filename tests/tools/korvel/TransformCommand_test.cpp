// `korvel transform` as a user runs it.
#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

constexpr char kStyleSheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/>\n"
    "<xsl:template match=\"/\"><p><xsl:value-of select=\"/news/title\"/></p></xsl:template>\n"
    "</xsl:stylesheet>\n";

class KorvelTransform : public ::testing::Test {
 protected:
  KorvelTransform() {
    testing::WriteFileBytes(folder_.File("news.xml"), "<news><title>Caf\xC3\xA9 &amp; more</title></news>");
    testing::WriteFileBytes(folder_.File("page.xsl"), kStyleSheet);
  }
  testing::TempFolder folder_;
};

TEST_F(KorvelTransform, WritesTheOutputToStandardOutputOrAFile) {
  const auto printed = testing::RunProgram(
      KORVEL_TOOL_PATH, {"transform", folder_.File("news.xml"), folder_.File("page.xsl")});
  EXPECT_EQ(printed.exit_status, 0) << printed.err;
  EXPECT_EQ(printed.out, "<p>Caf\xC3\xA9 &amp; more</p>\n");

  const auto written = testing::RunProgram(
      KORVEL_TOOL_PATH,
      {"transform", folder_.File("news.xml"), folder_.File("page.xsl"), folder_.File("out.htm")});
  EXPECT_EQ(written.exit_status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("out.htm")), printed.out);
}

TEST_F(KorvelTransform, AFailurePrintsTheNumberAndTheReport) {
  testing::WriteFileBytes(folder_.File("broken.xml"), "<news>\n<title>open\n</news>");
  const auto broken = testing::RunProgram(
      KORVEL_TOOL_PATH, {"transform", folder_.File("broken.xml"), folder_.File("page.xsl")});
  EXPECT_EQ(broken.exit_status, 1);
  EXPECT_EQ(broken.out, "");
  ASSERT_EQ(broken.err.substr(0, broken.err.find('\n')), "-2147221503");
  EXPECT_NE(broken.err.find("<ParseError>"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.err.find("<SystemError>"), std::string::npos) << broken.err;

  EXPECT_EQ(testing::RunProgram(KORVEL_TOOL_PATH, {"transform", "only-one"}).exit_status, 2);
}

// The output goes to its file as it is made; a transformation that fails
// leaves an earlier file as it was and nothing half-written beside it, and
// one whose file cannot be written says so.
TEST_F(KorvelTransform, AFailureLeavesTheOutputFileAsItWas) {
  const std::string out = folder_.File("out.htm");
  testing::WriteFileBytes(out, "earlier");
  testing::WriteFileBytes(folder_.File("stop.xsl"),
                          "<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template "
                          "match=\"/\">text<xsl:message terminate=\"yes\">no</xsl:message>"
                          "</xsl:template></xsl:stylesheet>");
  const auto stopped = testing::RunProgram(
      KORVEL_TOOL_PATH, {"transform", folder_.File("news.xml"), folder_.File("stop.xsl"), out});
  EXPECT_EQ(stopped.exit_status, 1);
  EXPECT_EQ(testing::ReadFileBytes(out), "earlier");
  EXPECT_EQ(testing::ReadFileBytesIfAny(out + ".korvel-partial"), "");

  const auto unwritable = testing::RunProgram(
      KORVEL_TOOL_PATH, {"transform", folder_.File("news.xml"), folder_.File("page.xsl"),
                         folder_.File("no folder/out.htm")});
  EXPECT_EQ(unwritable.exit_status, 1);
  EXPECT_NE(unwritable.err.find("cannot write " + folder_.File("no folder/out.htm")),
            std::string::npos)
      << unwritable.err;
}

}  // namespace
}  // namespace korvel
