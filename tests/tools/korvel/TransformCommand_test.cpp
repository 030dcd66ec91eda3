// `korvel transform` as a user runs it.
#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Runs `korvel transform` as a child process on files in a temporary folder and checks its exit
// status, its two output streams and the output file. The fixture puts down a good document and a
// good style sheet before each test; the tests then swap in a broken, missing or stopping input,
// or a path that cannot be written. Exit status 0 stands for a finished transformation, 1 for one
// that failed, and 2 for a call with too few arguments.
constexpr char kStyleSheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/>\n"
    "<xsl:template match=\"/\"><p><xsl:value-of select=\"/news/title\"/></p></xsl:template>\n"
    "</xsl:stylesheet>\n";

class KorvelTransform : public ::testing::Test {
 protected:
  // folder_ is already built when this body runs, although it is declared further down. googletest
  // makes a new fixture for each test, so files written by one test are not there in the next.
  KorvelTransform() {
    testing::WriteFileBytes(folder_.File("news.xml"),
                            "<news><title>Caf\xC3\xA9 &amp; more</title></news>");
    testing::WriteFileBytes(folder_.File("page.xsl"), kStyleSheet);
  }
  testing::TempFolder folder_;
};

TEST_F(KorvelTransform, WritesTheOutputToStandardOutputOrAFile) {
  const auto printed = testing::RunProgram(
      KORVEL_TOOL_PATH, {"transform", folder_.File("news.xml"), folder_.File("page.xsl")});
  EXPECT_EQ(printed.exit_status, 0) << printed.err;
  // The parser turns &amp; into a bare ampersand, which the html output has to escape again. The
  // accented letter stays the two bytes C3 A9 because the sheet asks for UTF-8.
  EXPECT_EQ(printed.out, "<p>Caf\xC3\xA9 &amp; more</p>\n");

  const auto written = testing::RunProgram(
      KORVEL_TOOL_PATH,
      {"transform", folder_.File("news.xml"), folder_.File("page.xsl"), folder_.File("out.htm")});
  EXPECT_EQ(written.exit_status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  // Comparing with the first run ties the two ways of writing together: same bytes, final newline
  // included.
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("out.htm")), printed.out);
}

// A line for people first: the place in the file that failed and why, or the
// style sheet and the engine's words; then the number and the report as ever.
TEST_F(KorvelTransform, AFailurePrintsAReadableLineThenTheNumberAndTheReport) {
  testing::WriteFileBytes(folder_.File("broken.xml"), "<news>\n<title>open\n</news>");
  testing::WriteFileBytes(folder_.File("broken.xsl"),
                          "<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
                          "<xsl:template match=\"/\">\n</xsl:stylesheet>\n");
  // The text before the message is output made before the stop, and must not reach standard
  // output. The message has two lines, of which the readable line takes the first, so the number
  // still comes second.
  testing::WriteFileBytes(folder_.File("stop.xsl"),
                          "<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template "
                          "match=\"/\">text<xsl:message terminate=\"yes\">Stopped here.\nSecond "
                          "line.</xsl:message></xsl:template></xsl:stylesheet>");
  const std::string xml = folder_.File("news.xml");
  const std::string xsl = folder_.File("page.xsl");
  const struct {
    std::string xml, xsl;
    std::string line;  // the first line on standard error
    std::string number;
    bool parse_error;  // the report holds the document's parse error
  } cases[] = {
      {folder_.File("broken.xml"), xsl,
       folder_.File("broken.xml") + ":3:8: Opening and ending tag mismatch: title line 2 and news",
       "-2147221503", true},
      {folder_.File("gone.xml"), xsl,
       folder_.File("gone.xml") +
           ": The system cannot locate the object specified: No such file or directory.",
       "-2147221503", true},
      {xml, folder_.File("broken.xsl"),
       folder_.File("broken.xsl") +
           ":3:18: Opening and ending tag mismatch: template line 2 and stylesheet",
       "-2147221503", true},
      {xml, folder_.File("stop.xsl"),
       folder_.File("stop.xsl") + ": the transformation failed: Stopped here.", "-2147467259",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto failed = testing::RunProgram(KORVEL_TOOL_PATH, {"transform", c.xml, c.xsl});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.out, "");
    const std::size_t first = failed.err.find('\n');
    // Without a newline, first + 1 would wrap to 0 and the checks below would read the wrong part.
    ASSERT_NE(first, std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.substr(0, first), c.line);
    const std::size_t second = failed.err.find('\n', first + 1);
    EXPECT_EQ(failed.err.substr(first + 1, second - first - 1), c.number) << failed.err;
    // 18 is the length of the tag. If there is no second newline, second + 1 wraps to 0 and the
    // tag is compared with the readable line, so the check fails as it should.
    EXPECT_EQ(failed.err.compare(second + 1, 18, "<ApplicationError>"), 0) << failed.err;
    EXPECT_EQ(failed.err.find("<ParseError>") != std::string::npos, c.parse_error) << failed.err;
  }

  EXPECT_EQ(testing::RunProgram(KORVEL_TOOL_PATH, {"transform", "only-one"}).exit_status, 2);
}

// The output goes to its file as it is made; a transformation that fails
// leaves an earlier file as it was and nothing half-written beside it, and
// one whose file cannot be written says so.
TEST_F(KorvelTransform, AFailureLeavesTheOutputFileAsItWas) {
  const std::string out = folder_.File("out.htm");
  testing::WriteFileBytes(out, "earlier");
  // This sheet also produces text before it stops, so there is output that could have replaced the
  // earlier content.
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

  // Both inputs are good here and only the output's folder is absent, so the failure can come from
  // nothing but the writing.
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
