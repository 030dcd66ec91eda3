// Remote documents through the Linux XML engine, from servers on the loopback
// interface only: plain http from a server in a thread of the test, https
// from the openssl program serving files with a certificate made for the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/xml/LibxmlEngine.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunProgram.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::LoopbackHttpServer;
using testing::TempFolder;
using testing::WriteFileBytes;

constexpr std::int32_t kNotFound404 = -2145844844;  // 0x80190194
constexpr std::int32_t kSecurityProblem = static_cast<std::int32_t>(0x800C000Eu);
constexpr std::int32_t kDownloadFailure = static_cast<std::int32_t>(0x800C0008u);

// `body` may start with imports: the output element follows it.
std::string Sheet(const std::string& body) {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
         body + "<xsl:output method=\"text\" encoding=\"UTF-8\"/></xsl:stylesheet>";
}

const std::string kNews =
    "<?xml version=\"1.0\"?>\n"
    "<news><title>Caf\xC3\xA9 &amp; more</title><item>one</item><item>two</item></news>\n";
const std::string kPlainSheet = Sheet(
    "<xsl:template match=\"/\"><xsl:value-of select=\"news/title\"/>"
    "<xsl:for-each select=\"news/item\">[<xsl:value-of select=\".\"/>]</xsl:for-each>"
    "</xsl:template>");
const std::string kPlainOutput = "Caf\xC3\xA9 & more[one][two]";

// The served site. The importing sheet names its parts relatively, and the
// imported part names a document relatively to its own place, so both only
// resolve against the remote URLs.
const std::map<std::string, std::string>& SiteDocuments() {
  static const std::map<std::string, std::string> documents = {
      {"/news.xml", kNews},
      {"/plain.xsl", kPlainSheet},
      {"/sheets/page.xsl", Sheet("<xsl:import href=\"parts/items.xsl\"/>"
                                 "<xsl:template match=\"/\"><xsl:value-of select=\"news/title\"/>"
                                 "<xsl:apply-templates select=\"news/item\"/></xsl:template>")},
      {"/sheets/parts/items.xsl",
       Sheet("<xsl:template match=\"item\">(<xsl:value-of select=\".\"/>"
             "<xsl:value-of select=\"document('../../notes/mark.xml')/mark\"/>)</xsl:template>")},
      {"/notes/mark.xml", "<mark>*</mark>"},
  };
  return documents;
}
const std::string kImportedOutput = "Caf\xC3\xA9 & more(one*)(two*)";

std::string FindOpenssl() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/openssl";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "/usr/bin/openssl";
}

// The openssl program's TLS server in its file-serving mode, over a folder
// holding the given documents, with a self-signed certificate for 127.0.0.1
// and localhost. A path it does not have is answered with status 200 and an
// error text, so 404s are left to the http server.
class LoopbackTlsFileServer {
 public:
  explicit LoopbackTlsFileServer(const std::map<std::string, std::string>& documents) {
    const std::string openssl = FindOpenssl();
    const auto made = testing::RunProgram(
        openssl,
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", folder_.File("key.pem"), "-out", CaFile(), "-days", "2", "-subj",
         "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    if (made.exit_status != 0) {
      failure_ = "openssl req failed: " + made.err;
      return;
    }
    const std::string site = folder_.File("site");
    ::mkdir(site.c_str(), 0700);
    for (const auto& [path, body] : documents) {
      // Each folder on the way, then the file.
      for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
           slash = path.find('/', slash + 1)) {
        ::mkdir((site + path.substr(0, slash)).c_str(), 0700);
      }
      WriteFileBytes(site + path, body);
    }
    // The file-serving mode reads names relative to its working folder.
    program_ = std::make_unique<testing::BackgroundProgram>(
        "/bin/sh",
        std::vector<std::string>{"-c",
                                 "cd \"$1\" && exec \"$2\" s_server -WWW -accept 127.0.0.1:0 "
                                 "-cert \"$3\" -key \"$4\" 2>\"$5\"",
                                 "sh", site, openssl, CaFile(), folder_.File("key.pem"),
                                 folder_.File("server.log")});
    const std::string marker = "ACCEPT 127.0.0.1:";
    if (program_->WaitForOutput(marker, 30000)) {
      // The port is the rest of that line.
      for (int reads = 0; reads < 100; ++reads) {
        const std::string& out = program_->Output();
        const std::size_t at = out.find(marker) + marker.size();
        const std::size_t end = out.find('\n', at);
        if (end != std::string::npos) {
          port_ = std::atoi(out.substr(at, end - at).c_str());
          break;
        }
        program_->WaitForOutput("\x01never\x01", 100);
      }
    }
    if (port_ <= 0) {
      failure_ = "openssl s_server did not start: " + program_->Output() +
                 testing::ReadFileBytesIfAny(folder_.File("server.log"));
    }
  }

  const std::string& Failure() const { return failure_; }
  std::string CaFile() const { return folder_.File("cert.pem"); }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  TempFolder folder_;
  std::unique_ptr<testing::BackgroundProgram> program_;
  int port_ = 0;
  std::string failure_;
};

// Source and style sheet loaded through the port with its defaults, then the
// transformation; a failed load answers a text that names it, so the
// comparison shows why.
std::string Transform(XmlEngine& engine, const std::string& xml, const std::string& xsl) {
  auto source = engine.CreateDocument();
  if (!source->Load(xml)) return "source not loaded: " + source->GetParseError().reason;
  auto sheet = engine.CreateDocument();
  if (!sheet->Load(xsl)) return "style sheet not loaded: " + sheet->GetParseError().reason;
  return source->TransformNode(*sheet);
}

class LibxmlFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(http_.Started());
    ASSERT_EQ(https_.Failure(), "");
    WriteFileBytes(local_.File("news.xml"), kNews);
    WriteFileBytes(local_.File("plain.xsl"), kPlainSheet);
  }

  // The engine trusts the test's certificate; settings are per process, so
  // the engine made last decides them.
  LibxmlEngine::Settings Trusting() const {
    LibxmlEngine::Settings settings;
    settings.ca_file = https_.CaFile();
    return settings;
  }

  std::string UrlOf(const std::string& scheme, const std::string& path) const {
    return scheme == "https" ? https_.Url(path) : http_.Url(path);
  }

  LoopbackHttpServer http_{SiteDocuments()};
  LoopbackTlsFileServer https_{SiteDocuments()};
  TempFolder local_;
};

TEST_F(LibxmlFetch, RemoteSourcesAndStyleSheetsTransformAsLocalOnesDo) {
  LibxmlEngine engine(Trusting());
  struct Case {
    const char* scheme;
    const char* xml;  // a path on the server, or a local file's name
    bool xml_remote;
    const char* xsl;
    bool xsl_remote;
    const std::string& expected;
  };
  const Case cases[] = {
      {"http", "/news.xml", true, "plain.xsl", false, kPlainOutput},
      {"http", "news.xml", false, "/plain.xsl", true, kPlainOutput},
      {"http", "/news.xml", true, "/sheets/page.xsl", true, kImportedOutput},
      {"http", "news.xml", false, "/sheets/page.xsl", true, kImportedOutput},
      {"https", "/news.xml", true, "plain.xsl", false, kPlainOutput},
      {"https", "news.xml", false, "/plain.xsl", true, kPlainOutput},
      {"https", "/news.xml", true, "/sheets/page.xsl", true, kImportedOutput},
      {"https", "news.xml", false, "/sheets/page.xsl", true, kImportedOutput},
  };
  for (const Case& c : cases) {
    const std::string xml = c.xml_remote ? UrlOf(c.scheme, c.xml) : local_.File(c.xml);
    const std::string xsl = c.xsl_remote ? UrlOf(c.scheme, c.xsl) : local_.File(c.xsl);
    EXPECT_EQ(Transform(engine, xml, xsl), c.expected) << xml << " with " << xsl;
  }
}

TEST_F(LibxmlFetch, AnImportedSheetAndItsDocumentAreFetchedBesideTheRemoteSheet) {
  LibxmlEngine engine(Trusting());
  ASSERT_EQ(Transform(engine, local_.File("news.xml"), http_.Url("/sheets/page.xsl")),
            kImportedOutput);
  const std::vector<std::string> requests = http_.Requests();
  for (const char* path : {"/sheets/page.xsl", "/sheets/parts/items.xsl", "/notes/mark.xml"}) {
    EXPECT_NE(std::find(requests.begin(), requests.end(), path), requests.end()) << path;
  }
}

TEST_F(LibxmlFetch, AnHttpErrorStatusIsAFailedLoadNamingTheUrl) {
  LibxmlEngine engine(Trusting());
  const std::string url = http_.Url("/missing.xml");
  for (const bool as_style_sheet : {false, true}) {
    auto document = engine.CreateDocument();
    EXPECT_FALSE(document->Load(url));
    const ParseError& error = document->GetParseError();
    EXPECT_EQ(error.error_code, kNotFound404) << as_style_sheet;
    EXPECT_EQ(error.url, url);
    EXPECT_NE(error.reason.find("404"), std::string::npos) << error.reason;
    EXPECT_EQ(error.line, 0);
    // The document is empty: it cannot take part in a transformation.
    auto other = engine.CreateDocument();
    ASSERT_TRUE(other->Load(http_.Url(as_style_sheet ? "/news.xml" : "/plain.xsl")));
    if (as_style_sheet) {
      EXPECT_ANY_THROW(other->TransformNode(*document));
    } else {
      EXPECT_ANY_THROW(document->TransformNode(*other));
    }
  }
  // A later load of the same document that succeeds clears the failure.
  auto document = engine.CreateDocument();
  EXPECT_FALSE(document->Load(url));
  EXPECT_TRUE(document->Load(http_.Url("/news.xml")));
  EXPECT_EQ(document->GetParseError().error_code, 0);
}

TEST_F(LibxmlFetch, AnImportThatIsNotThereStopsTheSheetNotTheProcess) {
  const std::map<std::string, std::string> documents = {
      {"/broken.xsl", Sheet("<xsl:import href=\"gone/part.xsl\"/>")}};
  LoopbackHttpServer server(documents);
  ASSERT_TRUE(server.Started());
  LibxmlEngine engine(Trusting());
  auto source = engine.CreateDocument();
  ASSERT_TRUE(source->Load(local_.File("news.xml")));
  auto sheet = engine.CreateDocument();
  // The sheet itself is well-formed; the missing part shows when it compiles.
  ASSERT_TRUE(sheet->Load(server.Url("/broken.xsl")));
  EXPECT_ANY_THROW(source->TransformNode(*sheet));
  const std::vector<std::string> requests = server.Requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "/gone/part.xsl"), requests.end());
}

TEST_F(LibxmlFetch, HttpsNeedsTheCertificateTrusted) {
  const std::string url = https_.Url("/news.xml");
  {
    LibxmlEngine untrusting{LibxmlEngine::Settings{}};
    auto document = untrusting.CreateDocument();
    EXPECT_FALSE(document->Load(url));
    EXPECT_EQ(document->GetParseError().error_code, kSecurityProblem)
        << document->GetParseError().reason;
    EXPECT_EQ(document->GetParseError().url, url);
    // A local sheet that imports over https: the import fails while the
    // sheet compiles, which raises.
    WriteFileBytes(local_.File("importing.xsl"),
                   Sheet("<xsl:import href=\"" + https_.Url("/plain.xsl") + "\"/>"));
    auto source = untrusting.CreateDocument();
    ASSERT_TRUE(source->Load(local_.File("news.xml")));
    auto sheet = untrusting.CreateDocument();
    ASSERT_TRUE(sheet->Load(local_.File("importing.xsl")));
    EXPECT_ANY_THROW(source->TransformNode(*sheet));
  }
  // The same server, trusted through the environment as the tool and the
  // add-on read it.
  testing::ScopedEnv env;
  env.Set("KORVEL_CA_FILE", https_.CaFile());
  LibxmlEngine trusting(LibxmlEngine::SettingsFromEnvironment());
  auto document = trusting.CreateDocument();
  EXPECT_TRUE(document->Load(url)) << document->GetParseError().reason;
}

// The transfer library is loaded by the first remote fetch, not at start-up;
// the dynamic loader's own trace shows which libraries a run loaded.
TEST_F(LibxmlFetch, OnlyARemoteFetchLoadsTheTransferLibrary) {
  struct Case {
    std::string xml;
    bool loads_curl;
  };
  const Case cases[] = {
      {local_.File("news.xml"), false},
      {http_.Url("/news.xml"), true},
  };
  for (const Case& c : cases) {
    const auto run =
        testing::RunProgram(KORVEL_TOOL_PATH, {"transform", c.xml, local_.File("plain.xsl")},
                            {{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", ""}});
    EXPECT_EQ(run.exit_status, 0) << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000
                                                                          : 0);
    EXPECT_EQ(run.out, kPlainOutput);
    EXPECT_EQ(run.err.find("libcurl.so.4") != std::string::npos, c.loads_curl) << c.xml;
  }
}

TEST_F(LibxmlFetch, ATransferLibraryThatCannotBeLoadedFailsTheLoadCleanly) {
  // The loader finds this file first and refuses it.
  ::mkdir(local_.File("lib").c_str(), 0700);
  WriteFileBytes(local_.File("lib/libcurl.so.4"), "not a shared library\n");
  const std::string url = http_.Url("/news.xml");
  const auto run =
      testing::RunProgram(KORVEL_TOOL_PATH, {"transform", url, local_.File("plain.xsl")},
                          {{"LD_LIBRARY_PATH", local_.File("lib")}});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("<errorCode>" + std::to_string(kDownloadFailure) + "</errorCode>"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("transfer library (libcurl.so.4) could not be loaded"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("<url>" + url + "</url>"), std::string::npos) << run.err;
  // Nothing reached the server.
  EXPECT_TRUE(http_.Requests().empty());
}

}  // namespace
}  // namespace korvel
