// Transformations on the libxml2 engine as real-world style sheets make them:
// what the output says of its encoding, names with spaces, failures the engine
// reports while it goes on, style sheets that stop themselves or never end,
// and bounds on time and memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/RaisedError.h"
#include "platform/linux/xml/LibxmlEngine.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

std::string Sheet(const std::string& body, const std::string& extra = "") {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"" +
         extra + ">" + body + "</xsl:stylesheet>";
}

class EngineTransform : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& text) {
    WriteFileBytes(folder_.File(name), text);
    return folder_.File(name);
  }

  std::string Run(const std::string& xml, const std::string& xsl, LibxmlEngine& engine) {
    auto source = engine.CreateDocument();
    source->SetValidateOnParse(false);
    source->SetPreserveWhiteSpace(true);
    EXPECT_TRUE(source->Load(xml)) << source->GetParseError().reason;
    auto sheet = engine.CreateDocument();
    EXPECT_TRUE(sheet->Load(xsl)) << sheet->GetParseError().reason;
    return source->TransformNode(*sheet);
  }
  std::string Run(const std::string& xml, const std::string& xsl) { return Run(xml, xsl, engine_); }

  RaisedError Failing(const std::string& xml, const std::string& xsl, LibxmlEngine& engine) {
    try {
      ADD_FAILURE() << "no error; output: " << Run(xml, xsl, engine);
    } catch (const RaisedError& error) {
      return error;
    }
    return RaisedError(0, "", "");
  }
  RaisedError Failing(const std::string& xml, const std::string& xsl) {
    return Failing(xml, xsl, engine_);
  }

  TempFolder folder_;
  LibxmlEngine engine_;
};

// The answer is UTF-8 text; whatever encoding the style sheet asks for, the
// output says UTF-8 and holds it.
TEST_F(EngineTransform, TheOutputDeclaresTheUtf8ItHolds) {
  const std::string xml = Put("in.xml", "<r>caf\xC3\xA9</r>");
  for (const char* encoding : {"ISO-8859-1", "windows-1252", "UTF-16", "us-ascii"}) {
    for (const char* method : {"xml", "html"}) {
      SCOPED_TRACE(std::string(encoding) + " " + method);
      const std::string xsl = Put(
          "enc.xsl", Sheet(std::string("<xsl:output method=\"") + method + "\" encoding=\"" +
                           encoding + "\"/><xsl:template match=\"/\"><html><head><title>t</title>"
                                      "</head><body><xsl:value-of select=\"r\"/></body></html>"
                                      "</xsl:template>"));
      const std::string output = Run(xml, xsl);
      EXPECT_NE(output.find(std::string(method) == "xml" ? "encoding=\"UTF-8\"" : "charset=UTF-8"),
                std::string::npos)
          << output;
      EXPECT_EQ(output.find(encoding), std::string::npos) << output;
      EXPECT_NE(output.find("caf\xC3\xA9"), std::string::npos) << output;
    }
  }
}

// Where the style sheet asks for UTF-8 (or nothing), the output is xsltproc's,
// byte for byte.
TEST_F(EngineTransform, Utf8OutputIsXsltprocsByteForByte) {
  if (::access("/usr/bin/xsltproc", X_OK) != 0) GTEST_SKIP() << "xsltproc is not installed";
  const std::string xml = Put("in.xml", "<r><i a=\"1\">caf\xC3\xA9 &amp; &lt;</i><i/></r>");
  for (const char* output_element :
       {"", "<xsl:output method=\"xml\" encoding=\"UTF-8\" indent=\"yes\"/>",
        "<xsl:output method=\"html\" encoding=\"utf-8\"/>", "<xsl:output method=\"html\"/>"}) {
    SCOPED_TRACE(output_element);
    const std::string xsl = Put(
        "same.xsl",
        Sheet(std::string(output_element) +
              "<xsl:template match=\"/\"><html><head><title>t</title></head><body>"
              "<xsl:copy-of select=\"r\"/><br/></body></html></xsl:template>"));
    const testing::ProgramResult xsltproc = testing::RunProgram("/usr/bin/xsltproc", {xsl, xml});
    ASSERT_EQ(xsltproc.exit_status, 0) << xsltproc.err;
    EXPECT_EQ(Run(xml, xsl), xsltproc.out);
  }
}

// Style sheets of the Windows era name their neighbours as they are named on
// disk, spaces included.
TEST_F(EngineTransform, NamesWithSpacesAreFound) {
  ::mkdir(folder_.File("sub dir").c_str(), 0700);
  ::mkdir(folder_.File("sub dir/deeper one").c_str(), 0700);
  Put("sub dir/data file.xml", "<d><e/><e/></d>");
  Put("data file.xml", "<d><e/></d>");
  Put("sub dir/deeper one/imported.xsl",
      Sheet("<xsl:template name=\"imported\">imported</xsl:template>"));
  Put("sub dir/x.xsl",
      Sheet("<xsl:import href=\"deeper one/imported.xsl\"/>"
            "<xsl:template name=\"x\"><xsl:call-template name=\"imported\"/> "
            "<xsl:value-of select=\"count(document('data file.xml')/d/e)\"/></xsl:template>"));
  const std::string xsl = Put(
      "main.xsl", Sheet("<xsl:include href=\"sub dir/x.xsl\"/><xsl:output method=\"text\"/>"
                        "<xsl:template match=\"/\"><xsl:call-template name=\"x\"/> "
                        "<xsl:value-of select=\"count(document('data file.xml')/d/e)\"/> "
                        "<xsl:value-of select=\"count(document(r/@href)/d/e)\"/>"
                        "</xsl:template>"));
  const std::string xml = Put("in.xml", "<r href=\"sub dir/data file.xml\"/>");
  // Text that is only white space is dropped from a style sheet, hence no gaps.
  EXPECT_EQ(Run(xml, xsl), "imported212");
}

// An error the engine reports fails the transformation even where libxslt
// itself goes on (dyn:evaluate of a broken expression answers nothing and
// carries on); notes of xsl:message do not.
TEST_F(EngineTransform, AnErrorReportedOnTheWayFailsTheTransformationANoteDoesNot) {
  const std::string xml = Put("in.xml", "<r/>");
  const RaisedError broken = Failing(
      xml, Put("dyn.xsl", Sheet("<xsl:template match=\"/\"><o><xsl:value-of "
                                "select=\"dyn:evaluate('1 +')\"/></o></xsl:template>",
                                " xmlns:dyn=\"http://exslt.org/dynamic\"")));
  EXPECT_EQ(broken.Number(), kEFail);
  EXPECT_NE(broken.Description().find("Invalid expression"), std::string::npos)
      << broken.Description();

  EXPECT_EQ(Run(xml, Put("note.xsl", Sheet("<xsl:output method=\"text\"/><xsl:template "
                                           "match=\"/\"><xsl:message>just a note</xsl:message>"
                                           "done</xsl:template>"))),
            "done");
}

TEST_F(EngineTransform, AStyleSheetThatStopsItselfSaysSoAndNeverRepeatsAnEarlierNote) {
  const std::string xml = Put("in.xml", "<r/>");
  const struct {
    const char* stop;
    const char* description;
  } cases[] = {
      {"<xsl:message terminate=\"yes\"/>",
       "The style sheet stopped the transformation (xsl:message terminate=\"yes\") without "
       "saying why."},
      {"<xsl:message terminate=\"yes\">no rows</xsl:message>", "no rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    const RaisedError error = Failing(
        xml, Put("stop.xsl", Sheet(std::string("<xsl:template match=\"/\"><xsl:message>an "
                                               "earlier note</xsl:message>") +
                                   c.stop + "</xsl:template>")));
    EXPECT_EQ(error.Number(), kEFail);
    EXPECT_EQ(error.Description(), c.description);
  }
}

TEST_F(EngineTransform, EndlessRecursionIsExplainedWithItsDepthAndPlace) {
  const RaisedError error = Failing(
      Put("in.xml", "<r/>"),
      Put("rec.xsl", Sheet("<xsl:template match=\"/\"><xsl:call-template name=\"down\"/>"
                           "</xsl:template>\n<xsl:template name=\"down\"><x><xsl:call-template "
                           "name=\"down\"/></x></xsl:template>")));
  EXPECT_EQ(error.Number(), kEFail);
  const std::string& text = error.Description();
  EXPECT_NE(text.find("rec.xsl line 2"), std::string::npos) << text;
  EXPECT_NE(text.find("nested more than 3000 deep"), std::string::npos) << text;
  EXPECT_NE(text.find("The innermost template is \"down\"."), std::string::npos) << text;
  EXPECT_EQ(text.find("maxdepth"), std::string::npos) << text;
  EXPECT_EQ(text.find("#1"), std::string::npos) << "the template list stays out: " << text;
}

// A transformation that would run for hours inside one XPath expression, or
// grow a string without end, is stopped at its bound with a report that says
// which bound.
TEST_F(EngineTransform, TimeAndMemoryBoundsStopATransformation) {
  std::string many = "<r>";
  for (int i = 0; i < 3000; ++i) many += "<n/>";
  const std::string xml = Put("many.xml", many + "</r>");
  TransformLimits limits;
  limits.time_limit = std::chrono::seconds(1);
  LibxmlEngine quick({}, limits);
  const RaisedError slow = Failing(
      xml, Put("slow.xsl", Sheet("<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                                 "<xsl:value-of select=\"count(//n[count(//n[count(//n) > 0]) "
                                 "> 0])\"/></xsl:template>")),
      quick);
  EXPECT_EQ(slow.Number(), kEFail);
  EXPECT_NE(slow.Description().find("longer than its limit of 1 seconds"), std::string::npos)
      << slow.Description();

  limits = TransformLimits();
  limits.memory_bound = std::size_t{64} << 20;
  LibxmlEngine small({}, limits);
  const RaisedError big = Failing(
      xml,
      Put("double.xsl",
          Sheet("<xsl:template match=\"/\"><xsl:call-template name=\"d\"><xsl:with-param "
                "name=\"s\" select=\"'0123456789abcdef'\"/></xsl:call-template></xsl:template>"
                "<xsl:template name=\"d\"><xsl:param name=\"s\"/><xsl:choose><xsl:when "
                "test=\"string-length($s) > 4000000000\">done</xsl:when><xsl:otherwise>"
                "<xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"concat($s, "
                "$s)\"/></xsl:call-template></xsl:otherwise></xsl:choose></xsl:template>")),
      small);
  EXPECT_EQ(big.Number(), kEFail);
  EXPECT_NE(big.Description().find("more memory than the program may hold while it transforms (64 MiB"),
            std::string::npos)
      << big.Description();
  // Many small allocations (nine million result elements) reach it as well.
  limits.memory_bound = std::size_t{160} << 20;
  LibxmlEngine watched({}, limits);
  const RaisedError many_nodes = Failing(
      xml, Put("nodes.xsl", Sheet("<xsl:template match=\"/\"><o><xsl:for-each select=\"//n\">"
                                  "<xsl:for-each select=\"//n\"><e/></xsl:for-each>"
                                  "</xsl:for-each></o></xsl:template>")),
      watched);
  EXPECT_NE(many_nodes.Description().find("more memory than the program may hold"),
            std::string::npos)
      << many_nodes.Description();
  // The bound belongs to the transformation: the engine works on afterwards.
  EXPECT_EQ(Run(xml, Put("ok.xsl", Sheet("<xsl:output method=\"text\"/><xsl:template "
                                         "match=\"/\">ok</xsl:template>")),
                small),
            "ok");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Memory running out while the output is written is reported, not a crash:
// a process with little address space left writes a large output.
TEST_F(EngineTransform, MemoryRunningOutWhileWritingTheOutputIsReported) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit does not work under ASan";
  const std::string xml = Put("in.xml", "<r/>");
  // 2^25 ampersands: the result tree holds 32 MiB, the answer five times as
  // much, each written "&amp;".
  const std::string xsl = Put(
      "large.xsl",
      Sheet("<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template "
            "match=\"/\"><r><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" "
            "select=\"'&amp;&amp;&amp;&amp;'\"/></xsl:call-template></r></xsl:template>"
            "<xsl:template name=\"d\"><xsl:param name=\"s\"/><xsl:choose><xsl:when "
            "test=\"string-length($s) >= 33554432\"><xsl:value-of select=\"$s\"/></xsl:when>"
            "<xsl:otherwise><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" "
            "select=\"concat($s, $s)\"/></xsl:call-template></xsl:otherwise></xsl:choose>"
            "</xsl:template>"));
  const auto child = [&] {
        // Room for the transformation, not for the answer as well.
        const std::string status = testing::ReadFileBytes("/proc/self/status");
        const long vm_kib = std::stol(status.substr(status.find("VmSize:") + 7));
        const rlim_t room = (static_cast<rlim_t>(vm_kib) << 10) + (rlim_t{350} << 20);
        const rlimit limit{room, room};
        ::setrlimit(RLIMIT_AS, &limit);
        TransformLimits limits;
        limits.memory_bound = 0;
        LibxmlEngine engine({}, limits);
        int code = 1;
        try {
          Run(xml, xsl, engine);
          code = 2;
        } catch (const RaisedError& error) {
          code = error.Number() == static_cast<std::int32_t>(0x8007000Eu) ? 0 : 3;
          if (code != 0) std::fprintf(stderr, "%s\n", error.Description().c_str());
        } catch (...) {
          code = 4;
        }
        std::_Exit(code);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Where a load failed is told in characters of the source: a UTF-8 document of
// "é" fails at the same position as one of "e", short or long enough for the
// parser to have let go of its start.
TEST_F(EngineTransform, AFailedLoadCountsItsPositionInCharacters) {
  for (const int count : {10, 300000}) {
    SCOPED_TRACE(count);
    const auto position = [&](const std::string& name, const std::string& prolog,
                              const std::string& letter) {
      std::string text = prolog + "<r>";
      for (int i = 0; i < count; ++i) text += letter;
      auto document = engine_.CreateDocument();
      EXPECT_FALSE(document->Load(Put(name, text + "</x>")));
      return document->GetParseError();
    };
    const ParseError ascii = position("a.xml", "", "e");
    const ParseError utf8 = position("u.xml", "", "\xC3\xA9");
    EXPECT_GT(ascii.filepos, count);
    EXPECT_EQ(utf8.filepos, ascii.filepos);
    EXPECT_EQ(utf8.linepos, ascii.linepos);
  }
}

// The line a report quotes is text: a NUL or bytes that are not UTF-8 in the
// source become U+FFFD there.
TEST_F(EngineTransform, TheQuotedSourceLineIsAlwaysText) {
  const struct {
    const char* name;
    std::string source;
  } cases[] = {
      {"a NUL", std::string("<r>a\0b</r>", 10)},
      {"bytes that are not UTF-8", "<r>a\xFF\xFE b</r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = engine_.CreateDocument();
    ASSERT_FALSE(document->Load(Put("bad.xml", c.source)));
    const std::string& line = document->GetParseError().src_text;
    EXPECT_NE(line.find("\xEF\xBF\xBD"), std::string::npos) << line;
    EXPECT_EQ(line.find('\0'), std::string::npos);
    EXPECT_EQ(line.find("\xFF"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// A style sheet it imports that the server does not have: the report keeps
// the transfer's own answer and the name it was asked for.
TEST_F(EngineTransform, AFailedImportSaysWhatTheServerAnswered) {
  testing::LoopbackHttpServer server({});
  const std::string missing = server.Url("/sheets/missing.xsl");
  const RaisedError error = Failing(
      Put("in.xml", "<r/>"), Put("import.xsl", Sheet("<xsl:import href=\"" + missing + "\"/>")));
  EXPECT_EQ(error.Number(), static_cast<std::int32_t>(0x80070057u));
  EXPECT_NE(error.Description().find(missing + ": The server answered with HTTP status 404."),
            std::string::npos)
      << error.Description();
}

}  // namespace
}  // namespace korvel
