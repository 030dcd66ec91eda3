// The transformation and its documents on the libxml2 engine, with real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include "platform/linux/xml/LibxmlEngine.h"
#include "base/RaisedError.h"
#include "support/TempFolder.h"
#include "transform/clsTransformation.h"

namespace korvel {
namespace {

using testing::ReadFileBytesIfAny;
using testing::TempFolder;
using testing::WriteFileBytes;

// Two rows cover the two encoding concerns: an entity that parses to a bare ampersand, and a
// two-byte UTF-8 character (C3 A9). No white space stands between the row elements, so the
// built-in templates add nothing to text output.
constexpr const char* kRows =
    "<?xml version=\"1.0\"?>\n<rows><row>a &amp; b</row><row>\xC3\xA9</row></rows>\n";
// The select path is relative to the matched root, so each row yields one tr with one td, in
// document order.
constexpr const char* kTableSheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\"><table><xsl:for-each select=\"rows/row\"><tr><td>"
    "<xsl:value-of select=\".\"/></td></tr></xsl:for-each></table></xsl:template>"
    "</xsl:stylesheet>";

// Both arguments are pasted in verbatim. The body must already be escaped markup, and
// extra_namespaces must begin with a space because it lands inside the start tag, right after the
// closing quote of the xsl namespace.
std::string Sheet(const std::string& body, const std::string& extra_namespaces = "") {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"" +
         extra_namespaces + ">" + body + "</xsl:stylesheet>";
}

// Fixture that writes inputs to a temporary folder and runs them through a real engine. googletest
// builds a new instance for each test, so files and engine state don't carry over between tests,
// though several runs within one test share both.
class TransformDocuments : public ::testing::Test {
 protected:
  // The dialog's sequence: the source loaded synchronously with white space
  // kept and no validation, the style sheet with the engine's defaults.
  std::string Run(const std::string& xml, const std::string& xsl) {
    // A new object for every call, so a failed run leaves no loaded document behind for the next
    // one in the same test.
    clsTransformation transformation(engine_);
    transformation.Document().SetFileName(xml);
    // These three settings steer parsing, so they have to be in place before Load. Each one
    // reverses a default that NewDocumentsHaveTheOriginalDefaults pins down.
    transformation.Document().DOM().SetValidateOnParse(false);
    transformation.Document().DOM().SetPreserveWhiteSpace(true);
    transformation.Document().DOM().SetAsync(false);
    // An empty argument makes Load fall back on the name given to SetFileName. A failure here
    // raises before the style sheet is touched.
    transformation.Document().Load("");
    transformation.Stylesheet().SetFileName(xsl);
    transformation.Stylesheet().Load("");
    return transformation.Transform();
  }

  // Returns the error that Run raised, for the caller to examine. Only RaisedError is caught;
  // another exception type would reach googletest and fail the test there.
  RaisedError RunFailing(const std::string& xml, const std::string& xsl) {
    try {
      const std::string output = Run(xml, xsl);
      // ADD_FAILURE records the failure without returning, which a non-void function needs.
      // Control then falls through to the error numbered 0, so the caller's own number check fails
      // too.
      ADD_FAILURE() << "no error; output: " << output;
    } catch (const RaisedError& error) {
      return error;
    }
    return RaisedError(0, "", "");
  }

  // Writes the file and returns its full path, so a call can stand directly as an argument to Run.
  // An existing file of that name gets the new text.
  std::string Put(const std::string& name, const std::string& text) {
    WriteFileBytes(folder_.File(name), text);
    return folder_.File(name);
  }

  TempFolder folder_;
  LibxmlEngine engine_;
};

TEST_F(TransformDocuments, TransformsIntoUtf8Html) {
  EXPECT_EQ(Run(Put("in.xml", kRows), Put("t.xsl", kTableSheet)),
            "<table>\n<tr><td>a &amp; b</td></tr>\n<tr><td>\xC3\xA9</td></tr>\n</table>\n");
}

TEST_F(TransformDocuments, NamesAsFileUrlsAndRelativeImportsResolveBesideTheSheet) {
  ::mkdir(folder_.File("sheets").c_str(), 0700);
  // The relative name extra.xml is resolved against the sheet holding the expression, and the file
  // exists only in the sheets folder. Resolving it beside the source document would find nothing.
  Put("sheets/part.xsl", Sheet("<xsl:template match=\"row\">[<xsl:value-of select=\".\"/>]"
                               "<xsl:value-of select=\"document('extra.xml')/e\"/>"
                               "</xsl:template>"));
  Put("sheets/extra.xml", "<e>!</e>");
  Put("sheets/main.xsl", Sheet("<xsl:import href=\"part.xsl\"/><xsl:output method=\"text\"/>"));
  // The escaped %20 must be decoded to reach the file "in put.xml" written next.
  const std::string url = "file://" + folder_.File("in%20put.xml").substr(0);
  Put("in put.xml", kRows);
  // Each row prints its text in brackets, then the "!" from extra.xml. The ampersand stays bare
  // because the text method doesn't escape.
  EXPECT_EQ(Run(url, folder_.File("sheets/main.xsl")), "[a & b]![\xC3\xA9]!");
}

TEST_F(TransformDocuments, WhiteSpaceIsKeptOnlyWhereTheDomAsksForIt) {
  const std::string xml = Put("ws.xml", "<r>\n  <a> </a>\n  <b xml:space=\"preserve\"> </b>\n</r>");
  const std::string xsl =
      Put("count.xsl", Sheet("<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                             "<xsl:value-of select=\"count(//text())\"/></xsl:template>"));
  // The five text nodes are the three runs of line break and indentation directly inside r, plus
  // the single spaces in a and b. Dropping white space would lower the count.
  EXPECT_EQ(Run(xml, xsl), "5");
  // The style sheet's own DOM drops white space, but xsl:text keeps its text.
  const std::string spaced = Put(
      "spaced.xsl", Sheet("<xsl:output method=\"text\"/>\n <xsl:template match=\"/\">\n  "
                          "<xsl:text> </xsl:text>x\n </xsl:template>\n"));
  // The indentation before xsl:text is a white-space-only node and disappears. The line break and
  // space after x belong to a node that also holds x, so they survive.
  EXPECT_EQ(Run(xml, spaced), " x\n ");
}

TEST_F(TransformDocuments, LoadUsesTheGivenNameAndKeepsFileName) {
  iTransDocument document(engine_);
  document.SetFileName(folder_.File("missing.xml"));
  document.Load(Put("other.xml", kRows));
  EXPECT_EQ(document.FileName(), folder_.File("missing.xml"));
  // Code 0 shows that other.xml was the file parsed, since loading the missing one would have
  // failed.
  EXPECT_EQ(document.DOM().GetParseError().error_code, 0);
}

TEST_F(TransformDocuments, NewDocumentsHaveTheOriginalDefaults) {
  iTransDocument document(engine_);
  EXPECT_TRUE(document.DOM().ValidateOnParse());
  EXPECT_FALSE(document.DOM().PreserveWhiteSpace());
  EXPECT_TRUE(document.DOM().Async());
  EXPECT_EQ(document.FileName(), "");
}

TEST_F(TransformDocuments, LoadWithoutAnyNameRaisesError3) {
  iTransDocument document(engine_);
  try {
    document.Load("");
    FAIL() << "no error";
  } catch (const RaisedError& error) {
    // The number is -2147221504 plus the AppErrNumber in the report: here 3 gives -2147221501, and
    // errors 1 and 2 elsewhere give -2147221503 and -2147221502.
    EXPECT_EQ(error.Number(), -2147221501);
    EXPECT_EQ(error.Source(), "iTransDocument.Load");
    EXPECT_EQ(error.Description(),
              "<ApplicationError><AppErrNumber>3</AppErrNumber><AppErrDescription>Document "
              "Filename is not set.</AppErrDescription><AppErrSource>iTransDocument.Load"
              "</AppErrSource><AppDocument></AppDocument><AppStylesheet></AppStylesheet>"
              "</ApplicationError>");
  }
}

TEST_F(TransformDocuments, SourceNotWellFormedReportsWhereAndHasNoSystemPart) {
  const std::string xml = Put("bad.xml", "<?xml version=\"1.0\"?>\n<a>\n  <b>x</c>\n</a>\n");
  const RaisedError error = RunFailing(xml, Put("t.xsl", kTableSheet));
  EXPECT_EQ(error.Number(), -2147221503);
  EXPECT_EQ(error.Source(), "iTransDocument.Load");
  EXPECT_EQ(error.Description(),
            "<ApplicationError><AppErrNumber>1</AppErrNumber><AppErrDescription>Unable to load "
            "XML Document.</AppErrDescription><AppErrSource>iTransDocument.Load</AppErrSource>"
            "<AppDocument><Document><ParseError><errorCode>-1072955316</errorCode><filepos>36"
            "</filepos><line>3</line><linepos>11</linepos><reason>Opening and ending tag "
            "mismatch: b line 3 and c</reason><srcText>  <b>x</c></srcText><url>" +
                xml + "</url></ParseError></Document></AppDocument><AppStylesheet>"
                      "</AppStylesheet></ApplicationError>");
}

// Each failure lands in its class: a load answered false (error 1 with the
// document's parse error), a run-time failure (E_FAIL, the engine's words
// repeated), or an error the engine raised (error 2 with a system part).
TEST_F(TransformDocuments, FailuresKeepTheirClassAndReport) {
  const std::string xml = Put("in.xml", kRows);
  struct Case {
    const char* name;
    std::string sheet_name;
    std::string sheet;  // not written when empty
    std::int32_t number;
    std::string source;
    std::vector<std::string> report_holds;
    std::vector<std::string> report_lacks;
  };
  // A style sheet that fails to load still reports under AppDocument, because it is loaded by the
  // same iTransDocument.Load as the source. The sheet `<root/>` is well-formed, so it passes
  // loading and fails only in Transform.
  const std::vector<Case> cases = {
      {"missing style sheet", "missing.xsl", "", -2147221503, "iTransDocument.Load",
       {"<AppErrNumber>1</AppErrNumber>", "<AppDocument><Document><ParseError><errorCode>"
        "-2146697210</errorCode>", "missing.xsl</url>"},
       {"<SystemError>"}},
      {"style sheet not well-formed", "broken.xsl", "<xsl:stylesheet", -2147221503,
       "iTransDocument.Load", {"<AppErrNumber>1</AppErrNumber>", "<line>1</line>"},
       {"<SystemError>"}},
      {"style sheet that is not XSLT", "plain.xsl", "<root/>", -2147221502,
       "clsTransformation.Transform",
       {"<AppErrNumber>2</AppErrNumber><AppErrDescription>Unable to transform XML document "
        "using xsl transformation file \"" + folder_.File("plain.xsl") + "\"</AppErrDescription>",
        "<AppDocument></AppDocument><AppStylesheet></AppStylesheet><SystemError><SysNumber>"
        "-2147024809</SysNumber>", "not a stylesheet"},
       {}},
      {"message that stops the run", "stop.xsl",
       Sheet("<xsl:template match=\"/\"><xsl:message terminate=\"yes\">no &lt;more&gt;"
             "</xsl:message></xsl:template>"),
       -2147467259, "libxslt",
       {"<AppErrNumber>-2147467259</AppErrNumber><AppErrDescription>no <more>"
        "</AppErrDescription><AppErrSource>libxslt</AppErrSource><AppDocument></AppDocument>"
        "<AppStylesheet></AppStylesheet><SystemError><SysNumber>-2147467259</SysNumber>"
        "<SysDescription>no <more></SysDescription><SysSource>libxslt</SysSource>"},
       {}},
      {"unknown function at run time", "undefined.xsl",
       Sheet("<xsl:template match=\"/\"><x><xsl:value-of select=\"u:f()\" xmlns:u=\"urn:u\"/>"
             "</x></xsl:template>"),
       -2147467259, "libxslt", {"<AppErrNumber>-2147467259</AppErrNumber>", "f not found"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with an empty sheet relies on its file being absent, so every case needs its own
    // sheet name.
    if (!c.sheet.empty()) Put(c.sheet_name, c.sheet);
    const RaisedError error = RunFailing(xml, folder_.File(c.sheet_name));
    EXPECT_EQ(error.Number(), c.number);
    EXPECT_EQ(error.Source(), c.source);
    for (const std::string& part : c.report_holds) {
      EXPECT_NE(error.Description().find(part), std::string::npos) << part << "\nin "
                                                                   << error.Description();
    }
    for (const std::string& part : c.report_lacks) {
      EXPECT_EQ(error.Description().find(part), std::string::npos) << part;
    }
  }
}

TEST_F(TransformDocuments, StyleSheetsCannotWriteFiles) {
  const std::string target = folder_.File("written.txt");
  const std::string sub_target = folder_.File("new/written.txt");
  // The second path lies in a folder that doesn't exist, which also covers the creation of
  // directories on the way to the output file.
  for (const std::string& path : {target, sub_target}) {
    SCOPED_TRACE(path);
    // The sheet is rewritten for each path. Declaring exsl as an extension prefix is what makes
    // exsl:document an instruction; otherwise it would be copied to the output as an ordinary
    // element and no write would be attempted.
    const std::string sheet = Put(
        "write.xsl",
        Sheet("<xsl:template match=\"/\"><exsl:document href=\"" + path +
                  "\" method=\"text\">secret</exsl:document><done/></xsl:template>",
              " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\""));
    const RaisedError error = RunFailing(Put("in.xml", kRows), sheet);
    EXPECT_EQ(error.Number(), -2147467259);
    EXPECT_NE(error.Description().find("refused"), std::string::npos) << error.Description();
    EXPECT_EQ(ReadFileBytesIfAny(path), "");
    // Empty content alone would also fit a file that was created but left empty, so access
    // confirms that nothing exists at the path.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
  }
  // The refusal has to come before the parent folder is made, not just before the file is opened.
  EXPECT_NE(::access(folder_.File("new").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace korvel
