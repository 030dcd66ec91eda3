// What one fetch may bring is capped: a server that streams without end, or
// announces more than the cap, fails the load at once instead of filling
// memory until the time-out.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/RoutedHttpServer.h"
#include "platform/linux/xml/LibxmlEngine.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::Reply;
using testing::RoutedHttpServer;

constexpr std::int32_t kDownloadFailure = static_cast<std::int32_t>(0x800C0008u);
constexpr std::int64_t kLimit = 64 * 1024;

// A well-formed document of exactly `size` bytes.
std::string DocumentOfSize(std::size_t size) {
  const std::string open = "<r>", close = "</r>";
  return open + std::string(size - open.size() - close.size(), 'x') + close;
}

LibxmlEngine::Settings Limited() {
  LibxmlEngine::Settings settings;
  settings.max_bytes = kLimit;
  // A cap that does not work must not hold the test for the default five
  // minutes.
  settings.timeout_ms = 60000;
  return settings;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(LibxmlFetchLimit, AFetchOverTheCapFailsAtOnceNamingTheCapAndTheUrl) {
  const std::string piece = "<item>" + std::string(1000, 'z') + "</item>\n";
  struct Case {
    const char* path;
    Reply reply;
  };
  const std::vector<Case> cases = {
      {"/endless-chunked.xml", Reply::Endless(piece, Reply::Framing::kChunked)},
      {"/endless-until-close.xml", Reply::Endless(piece, Reply::Framing::kUntilClose)},
      {"/announced.xml", Reply::Document(DocumentOfSize(4 * kLimit))},
      {"/one-over-chunked.xml",
       [] {
         Reply reply = Reply::Document(DocumentOfSize(kLimit + 1));
         reply.framing = Reply::Framing::kChunked;
         return reply;
       }()},
  };
  RoutedHttpServer server;
  for (const Case& c : cases) server.Route(c.path, c.reply);
  server.Start();
  ASSERT_TRUE(server.Started());
  LibxmlEngine engine(Limited());
  for (const Case& c : cases) {
    auto document = engine.CreateDocument();
    const std::string url = server.Url(c.path);
    EXPECT_FALSE(document->Load(url)) << c.path;
    const ParseError& error = document->GetParseError();
    EXPECT_EQ(error.error_code, kDownloadFailure) << c.path << ": " << error.reason;
    EXPECT_EQ(error.url, url);
    EXPECT_TRUE(Contains(error.reason, url)) << error.reason;
    EXPECT_TRUE(Contains(error.reason, std::to_string(kLimit) + " bytes")) << error.reason;
    EXPECT_TRUE(Contains(error.reason, "KORVEL_FETCH_MAX_BYTES")) << error.reason;
    // Stopped at once: what the server got out is what fits in the socket
    // buffers beyond the cap, not a stream that ran on.
    EXPECT_LT(server.BytesSent(c.path), std::size_t{64} << 20) << c.path;
  }
}

TEST(LibxmlFetchLimit, ADocumentOfExactlyTheCapLoads) {
  RoutedHttpServer server;
  server.Route("/exact.xml", Reply::Document(DocumentOfSize(kLimit)));
  Reply chunked = Reply::Document(DocumentOfSize(kLimit));
  chunked.framing = Reply::Framing::kChunked;
  server.Route("/exact-chunked.xml", chunked);
  server.Start();
  ASSERT_TRUE(server.Started());
  LibxmlEngine engine(Limited());
  for (const char* path : {"/exact.xml", "/exact-chunked.xml"}) {
    auto document = engine.CreateDocument();
    EXPECT_TRUE(document->Load(server.Url(path)))
        << path << ": " << document->GetParseError().reason;
  }
}

// Everything a document pulls in is capped too; a DTD over the cap is one
// that cannot be had, whichever reader would have fetched it.
TEST(LibxmlFetchLimit, ADtdOverTheCapIsLeftOutWithAWarning) {
  const std::string declaration = "<!ENTITY e \"FROM-DTD\">\n";
  const std::string filler = "<!-- " + std::string(1000, 'c') + " -->\n";
  std::string large = declaration;
  while (large.size() <= static_cast<std::size_t>(4 * kLimit)) large += filler;
  Reply large_chunked = Reply::Document(large);
  large_chunked.framing = Reply::Framing::kChunked;
  RoutedHttpServer server;
  server.Route("/endless.dtd", Reply::Endless(filler, Reply::Framing::kChunked));
  server.Route("/large.dtd", Reply::Document(large));
  server.Route("/large-chunked.dtd", large_chunked);
  server.Route("/small.dtd", Reply::Document(declaration));
  server.Start();
  ASSERT_TRUE(server.Started());
  testing::TempFolder folder;
  testing::WriteFileBytes(folder.File("t.xsl"),
                          "<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                          "method=\"text\"/><xsl:template match=\"/\"><xsl:value-of "
                          "select=\".\"/></xsl:template></xsl:stylesheet>");
  LibxmlEngine engine(Limited());
  for (const char* path : {"/endless.dtd", "/large.dtd", "/large-chunked.dtd", "/small.dtd"}) {
    testing::WriteFileBytes(folder.File("doc.xml"),
                            "<!DOCTYPE r SYSTEM \"" + server.Url(path) + "\">\n<r>[&e;]</r>");
    auto document = engine.CreateDocument();
    document->SetValidateOnParse(false);
    ASSERT_TRUE(document->Load(folder.File("doc.xml"))) << document->GetParseError().reason;
    const bool small = std::string(path) == "/small.dtd";
    const std::vector<std::string> warnings = document->LoadWarnings();
    if (small) {
      // The cap is what keeps the others out.
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      ASSERT_EQ(warnings.size(), 1u) << path;
      EXPECT_TRUE(Contains(warnings[0], server.Url(path))) << warnings[0];
      EXPECT_TRUE(Contains(warnings[0], std::to_string(kLimit) + " bytes")) << warnings[0];
    }
    auto sheet = engine.CreateDocument();
    ASSERT_TRUE(sheet->Load(folder.File("t.xsl")));
    // Nothing of a DTD over the cap reached the document.
    EXPECT_EQ(document->TransformNode(*sheet), small ? "[FROM-DTD]" : "[]") << path;
  }
}

TEST(LibxmlFetchLimit, TheCapIsReadFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::int64_t expected;
  };
  const std::int64_t kDefault = std::int64_t{512} << 20;
  const Case cases[] = {
      {std::nullopt, kDefault}, {"1000", 1000},   {"8589934592", std::int64_t{8} << 30},
      {"0", kDefault},          {"-5", kDefault}, {"many", kDefault},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv env;
    env.Set("KORVEL_FETCH_MAX_BYTES", c.value);
    EXPECT_EQ(LibxmlEngine::SettingsFromEnvironment().max_bytes, c.expected)
        << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace korvel
