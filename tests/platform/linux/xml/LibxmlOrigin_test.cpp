// A document from the network pulls in only what lies at its own origin
// (scheme, host, port): its DTD and entities, a style sheet's imports and
// document(), and every redirect on the way. Two loopback servers on two
// ports are two origins; a local file holds what must not leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/RoutedHttpServer.h"
#include "base/RaisedError.h"
#include "platform/linux/xml/LibxmlEngine.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::Reply;
using testing::RoutedHttpServer;
using testing::TempFolder;
using testing::WriteFileBytes;

std::string Sheet(const std::string& body) {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
         body + "<xsl:output method=\"text\" encoding=\"UTF-8\"/></xsl:stylesheet>";
}

const std::string kTextSheet =
    Sheet("<xsl:template match=\"/\"><xsl:value-of select=\".\"/></xsl:template>");

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class LibxmlOrigin : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(local_.File("secret.txt"), "LOCAL-SECRET");
    WriteFileBytes(local_.File("secret.xml"), "<secret>LOCAL-SECRET</secret>");
    WriteFileBytes(local_.File("secret.xsl"),
                   Sheet("<xsl:template match=\"/\">LOCAL-SHEET</xsl:template>"));
    WriteFileBytes(local_.File("text.xsl"), kTextSheet);
    WriteFileBytes(local_.File("news.xml"), "<news>n</news>");
    other_.Route("/secret.ent", Reply::Document("OTHER-SECRET"));
    other_.Route("/secret.xml", Reply::Document("<secret>OTHER-SECRET</secret>"));
    other_.Route("/secret.dtd", Reply::Document("<!ENTITY e \"OTHER-DTD\">"));
    other_.Route("/doc.xml", Reply::Document("<moved>M</moved>"));
    other_.Route("/part.xsl",
                 Reply::Document(Sheet("<xsl:template match=\"/\">OTHER-SHEET</xsl:template>")));
    other_.Start();
    ASSERT_TRUE(other_.Started());
  }

  // Serves `routes` on the document's own server and starts it.
  void Serve(const std::map<std::string, std::string>& documents) {
    for (const auto& [path, body] : documents) site_.Route(path, Reply::Document(body));
    site_.Start();
    ASSERT_TRUE(site_.Started());
  }

  std::string FileUrl(const std::string& name) const { return "file://" + local_.File(name); }

  // The text of `source`, or why it did not load; its load warnings in
  // `warnings`.
  std::string TextOf(const std::string& source, std::vector<std::string>* warnings = nullptr) {
    auto document = engine_.CreateDocument();
    document->SetValidateOnParse(false);
    if (!document->Load(source)) return "not loaded: " + document->GetParseError().reason;
    if (warnings != nullptr) *warnings = document->LoadWarnings();
    auto sheet = engine_.CreateDocument();
    if (!sheet->Load(local_.File("text.xsl"))) return "text sheet not loaded";
    return document->TransformNode(*sheet);
  }

  // Transforms `source` with `sheet_url`: the output, or the raised error's
  // description after "raised: ".
  std::string Transform(const std::string& source, const std::string& sheet_url) {
    auto document = engine_.CreateDocument();
    if (!document->Load(source)) return "not loaded: " + document->GetParseError().reason;
    auto sheet = engine_.CreateDocument();
    if (!sheet->Load(sheet_url)) return "sheet not loaded: " + sheet->GetParseError().reason;
    try {
      return document->TransformNode(*sheet);
    } catch (const RaisedError& error) {
      return "raised: " + error.Description();
    }
  }

  TempFolder local_;
  RoutedHttpServer site_;
  RoutedHttpServer other_;
  LibxmlEngine engine_;
};

TEST_F(LibxmlOrigin, ARemoteDocumentLoadsOnlyEntitiesOfItsOwnOrigin) {
  site_.Route("/same.ent", Reply::Document("SAME"));
  site_.Route("/hop-same.ent", Reply::RedirectTo(site_.Url("/same.ent")));
  site_.Route("/hop-other.ent", Reply::RedirectTo(other_.Url("/secret.ent")));
  const std::string document =
      "<!DOCTYPE r [\n"
      "<!ENTITY file SYSTEM \"" +
      FileUrl("secret.txt") +
      "\">\n"
      "<!ENTITY other SYSTEM \"" +
      other_.Url("/secret.ent") +
      "\">\n"
      "<!ENTITY hopother SYSTEM \"hop-other.ent\">\n"
      "<!ENTITY same SYSTEM \"same.ent\">\n"
      "<!ENTITY hopsame SYSTEM \"" +
      site_.Url("/hop-same.ent") +
      "\">\n"
      "]>\n<r>[&file;][&other;][&hopother;][&same;][&hopsame;]</r>";
  Serve({{"/doc.xml", document}});
  std::vector<std::string> warnings;
  EXPECT_EQ(TextOf(site_.Url("/doc.xml"), &warnings), "[][][][SAME][SAME]");
  // The other origin was never asked, not even by the redirect.
  EXPECT_EQ(other_.Requests(), std::vector<std::string>{});
  // Each refused entity is named once, with the rule that kept it out.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_TRUE(Contains(warnings[0], "external entity " + FileUrl("secret.txt"))) << warnings[0];
  EXPECT_TRUE(Contains(warnings[1], other_.Url("/secret.ent"))) << warnings[1];
  EXPECT_TRUE(Contains(warnings[2], site_.Url("/hop-other.ent"))) << warnings[2];
  EXPECT_TRUE(Contains(warnings[2], "redirects to " + other_.Url("/secret.ent"))) << warnings[2];
  for (const std::string& warning : warnings) {
    EXPECT_TRUE(Contains(warning, "refused")) << warning;
  }

  // The same document read from a local file reads all of them, as before.
  WriteFileBytes(local_.File("doc.xml"), document);
  const std::string local_text = TextOf(local_.File("doc.xml"));
  EXPECT_TRUE(Contains(local_text, "[LOCAL-SECRET][OTHER-SECRET]")) << local_text;
}

TEST_F(LibxmlOrigin, ARemoteDocumentsDtdMustBeAtItsOrigin) {
  site_.Route("/same.dtd", Reply::Document("<!ENTITY e \"SAME-DTD\">"));
  WriteFileBytes(local_.File("local.dtd"), "<!ENTITY e \"LOCAL-DTD\">");
  struct Case {
    std::string path;
    std::string system_id;
    std::string text;
    std::string warning;  // what the one warning says; empty: no warning
  };
  const std::vector<Case> cases = {
      {"/same.xml", "same.dtd", "[SAME-DTD]", ""},
      {"/file.xml", FileUrl("local.dtd"), "[]", FileUrl("local.dtd") + " is refused"},
      {"/other.xml", other_.Url("/secret.dtd"), "[]", other_.Url("/secret.dtd") + " is refused"},
      // A path names a place on the document's own server, not a local file.
      {"/path.xml", local_.File("local.dtd"), "[]", site_.Url(local_.File("local.dtd"))},
  };
  std::map<std::string, std::string> documents;
  for (const Case& c : cases) {
    documents[c.path] = "<!DOCTYPE r SYSTEM \"" + c.system_id + "\">\n<r>[&e;]</r>";
  }
  Serve(documents);
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    EXPECT_EQ(TextOf(site_.Url(c.path), &warnings), c.text) << c.system_id;
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.system_id;
      EXPECT_EQ(warnings[0].rfind("The DTD ", 0), 0u) << warnings[0];
      EXPECT_TRUE(Contains(warnings[0], c.warning)) << warnings[0];
    }
  }
  EXPECT_EQ(other_.Requests(), std::vector<std::string>{});
}

TEST_F(LibxmlOrigin, ARemoteStyleSheetReadsNoLocalFileAndNoOtherOrigin) {
  struct Case {
    std::string sheet;  // the served style sheet's body
    std::string named;  // what the failure must name
  };
  const std::vector<Case> cases = {
      {"<xsl:template match=\"/\"><xsl:value-of select=\"document('" + FileUrl("secret.xml") +
           "')\"/></xsl:template>",
       FileUrl("secret.xml")},
      {"<xsl:template match=\"/\"><xsl:value-of select=\"document('" + other_.Url("/secret.xml") +
           "')\"/></xsl:template>",
       other_.Url("/secret.xml")},
      {"<xsl:import href=\"" + FileUrl("secret.xsl") + "\"/>", FileUrl("secret.xsl")},
      {"<xsl:include href=\"" + other_.Url("/part.xsl") + "\"/>", other_.Url("/part.xsl")},
      {"<xsl:import href=\"hop.xsl\"/>", other_.Url("/part.xsl")},
  };
  site_.Route("/hop.xsl", Reply::RedirectTo(other_.Url("/part.xsl")));
  std::map<std::string, std::string> documents;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    documents["/" + std::to_string(i) + ".xsl"] = Sheet(cases[i].sheet);
  }
  Serve(documents);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string output =
        Transform(local_.File("news.xml"), site_.Url("/" + std::to_string(i) + ".xsl"));
    EXPECT_EQ(output.rfind("raised: ", 0), 0u) << cases[i].named << ": " << output;
    EXPECT_TRUE(Contains(output, cases[i].named)) << output;
    EXPECT_FALSE(Contains(output, "SECRET")) << output;
    EXPECT_FALSE(Contains(output, "SHEET")) << output;
  }
  EXPECT_EQ(other_.Requests(), std::vector<std::string>{});
}

// The rule follows the document that names a resource: a local style sheet
// may import a remote one, but what the remote one names is bound to its
// origin.
TEST_F(LibxmlOrigin, WhatARemotePartOfALocalSheetNamesIsBoundToThePartsOrigin) {
  Serve({{"/reads-file.xsl", Sheet("<xsl:template match=\"/\"><xsl:value-of select=\"document('" +
                                   FileUrl("secret.xml") + "')\"/></xsl:template>")},
         {"/imports-file.xsl", Sheet("<xsl:import href=\"" + FileUrl("secret.xsl") + "\"/>")},
         {"/fine.xsl", Sheet("<xsl:template match=\"/\">REMOTE-PART</xsl:template>")}});
  for (const char* part : {"/reads-file.xsl", "/imports-file.xsl"}) {
    WriteFileBytes(local_.File("main.xsl"),
                   Sheet("<xsl:import href=\"" + site_.Url(part) + "\"/>"));
    const std::string output = Transform(local_.File("news.xml"), local_.File("main.xsl"));
    EXPECT_EQ(output.rfind("raised: ", 0), 0u) << part << ": " << output;
    EXPECT_FALSE(Contains(output, "SECRET")) << output;
    EXPECT_FALSE(Contains(output, "LOCAL-SHEET")) << output;
  }
  // A local sheet still reads local documents next to a remote part.
  WriteFileBytes(local_.File("main.xsl"),
                 Sheet("<xsl:import href=\"" + site_.Url("/fine.xsl") +
                       "\"/><xsl:template match=\"news\">[<xsl:value-of "
                       "select=\"document('secret.xml')\"/>]</xsl:template>"));
  EXPECT_EQ(Transform(local_.File("news.xml"), local_.File("main.xsl")), "REMOTE-PART");
  WriteFileBytes(local_.File("main.xsl"),
                 Sheet("<xsl:template match=\"/\">[<xsl:value-of select=\"document('secret.xml')"
                       "\"/>][<xsl:value-of select=\"document('" +
                       other_.Url("/secret.xml") + "')\"/>]</xsl:template>"));
  EXPECT_EQ(Transform(local_.File("news.xml"), local_.File("main.xsl")),
            "[LOCAL-SECRET][OTHER-SECRET]");
}

TEST_F(LibxmlOrigin, TheDocumentNamedByTheUserFollowsItsRedirectAnywhere) {
  site_.Route("/moved.xml", Reply::RedirectTo(other_.Url("/doc.xml")));
  Serve({});
  EXPECT_EQ(TextOf(site_.Url("/moved.xml")), "M");
  EXPECT_EQ(other_.Requests(), std::vector<std::string>{"/doc.xml"});
}

}  // namespace
}  // namespace korvel
