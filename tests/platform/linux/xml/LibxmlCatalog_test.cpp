// Documents whose DTD lives on the web (XHTML, DocBook) keep their entities
// offline: the system's XML catalogs answer before anything is fetched, also
// for a document that itself came from the network. Nothing in these tests
// reaches the real network: every fetch for another host goes to a loopback
// stand-in proxy that answers 404 and remembers what it was asked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/RoutedHttpServer.h"
#include "platform/linux/xml/LibxmlEngine.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

constexpr const char* kNbsp = "\xC2\xA0";
constexpr const char* kCopy = "\xC2\xA9";

// The whole text of the document, whatever its namespace.
const std::string kTextSheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\"><xsl:value-of select=\".\"/></xsl:template>"
    "</xsl:stylesheet>";

struct WebDtd {
  const char* name;
  const char* doctype;
  const char* body;  // holds &nbsp; and &copy;
};

const WebDtd kWebDtds[] = {
    {"XHTML 1.0 Strict",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
     "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
     "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>"
     "<body><p>a&nbsp;b &copy; c</p></body></html>"},
    {"XHTML 1.0 Transitional, by system identifier only",
     "<!DOCTYPE html SYSTEM \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
     "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>"
     "<body><p>a&nbsp;b &copy; c</p></body></html>"},
    {"DocBook 4.5",
     "<!DOCTYPE article PUBLIC \"-//OASIS//DTD DocBook XML V4.5//EN\" "
     "\"http://www.oasis-open.org/docbook/xml/4.5/docbookx.dtd\">",
     "<article><title>t</title><para>a&nbsp;b &copy; c</para></article>"},
    {"DocBook 4.2",
     "<!DOCTYPE article PUBLIC \"-//OASIS//DTD DocBook XML V4.2//EN\" "
     "\"http://www.oasis-open.org/docbook/xml/4.2/docbookx.dtd\">",
     "<article><title>t</title><para>a&nbsp;b &copy; c</para></article>"},
};

std::string DocumentWith(const WebDtd& dtd) {
  return std::string("<?xml version=\"1.0\"?>\n") + dtd.doctype + "\n" + dtd.body + "\n";
}

class LibxmlCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(proxy_.Started());
    // Loopback servers are reached directly, everything else through the
    // stand-in.
    env_.Set("http_proxy", proxy_.Url(""));
    env_.Set("https_proxy", proxy_.Url(""));
    env_.Set("HTTP_PROXY", std::nullopt);
    env_.Set("HTTPS_PROXY", std::nullopt);
    env_.Set("no_proxy", "127.0.0.1");
    env_.Set("NO_PROXY", std::nullopt);
    WriteFileBytes(folder_.File("text.xsl"), kTextSheet);
  }

  // Loads `source` as the add-on's dialog does and answers its text, or why
  // it did not load.
  std::string TextOf(const std::string& source, std::vector<std::string>* warnings = nullptr) {
    auto document = engine_.CreateDocument();
    document->SetValidateOnParse(false);
    document->SetPreserveWhiteSpace(true);
    if (!document->Load(source)) return "not loaded: " + document->GetParseError().reason;
    if (warnings != nullptr) *warnings = document->LoadWarnings();
    auto sheet = engine_.CreateDocument();
    if (!sheet->Load(folder_.File("text.xsl"))) return "sheet not loaded";
    return document->TransformNode(*sheet);
  }

  testing::LoopbackHttpServer proxy_{{}};
  testing::ScopedEnv env_;
  TempFolder folder_;
  LibxmlEngine engine_;
};

TEST_F(LibxmlCatalog, WebDtdsComeFromTheCatalogSoTheirEntitiesResolveOffline) {
  testing::RoutedHttpServer site;
  for (const WebDtd& dtd : kWebDtds) {
    const std::string name = "/" + std::to_string(&dtd - kWebDtds) + ".xml";
    WriteFileBytes(folder_.File(name.substr(1)), DocumentWith(dtd));
    site.Route(name, testing::Reply::Document(DocumentWith(dtd)));
  }
  site.Start();
  ASSERT_TRUE(site.Started());
  for (const WebDtd& dtd : kWebDtds) {
    const std::string name = "/" + std::to_string(&dtd - kWebDtds) + ".xml";
    // A remote document's DTD is at another origin: the catalog's copy is
    // trusted before the origin rule is asked.
    for (const std::string& source : {folder_.File(name.substr(1)), site.Url(name)}) {
      std::vector<std::string> warnings{"not set"};
      const std::string text = TextOf(source, &warnings);
      EXPECT_NE(text.find(std::string("a") + kNbsp + "b " + kCopy + " c"), std::string::npos)
          << dtd.name << " from " << source << ": " << text;
      EXPECT_TRUE(warnings.empty()) << dtd.name << ": " << warnings.front();
    }
  }
  EXPECT_EQ(proxy_.Requests(), std::vector<std::string>{});
}

TEST_F(LibxmlCatalog, ADtdThatCannotBeHadStillLoadsTheDocumentAndSaysSo) {
  struct Case {
    const char* name;
    std::string system_id;
    std::string expected_url;
  };
  const Case cases[] = {
      {"missing file", "gone.dtd", folder_.File("gone.dtd")},
      {"unknown to the catalog and unreachable", "http://dtd.example/none.dtd",
       "http://dtd.example/none.dtd"},
  };
  for (const Case& c : cases) {
    const std::string source = folder_.File("doc.xml");
    WriteFileBytes(source, "<!DOCTYPE r SYSTEM \"" + c.system_id + "\">\n<r>x&nbsp;y</r>\n");
    std::vector<std::string> warnings;
    EXPECT_EQ(TextOf(source, &warnings), "xy") << c.name;
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_EQ(warnings[0].rfind("The DTD " + c.expected_url + " was not loaded", 0), 0u)
        << warnings[0];
    EXPECT_EQ(warnings[0].find('\n'), std::string::npos) << warnings[0];
  }
  // The next load of the same document starts with no warnings of its own.
  auto document = engine_.CreateDocument();
  document->SetValidateOnParse(false);
  WriteFileBytes(folder_.File("plain.xml"), "<r/>");
  ASSERT_TRUE(document->Load(folder_.File("doc.xml")));
  EXPECT_EQ(document->LoadWarnings().size(), 1u);
  ASSERT_TRUE(document->Load(folder_.File("plain.xml")));
  EXPECT_TRUE(document->LoadWarnings().empty());
}

}  // namespace
}  // namespace korvel
