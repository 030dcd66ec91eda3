// Memory that runs out while libcurl or libxml2 is calling the engine back
// fails the load (or the transformation) with the out-of-memory error; it
// must never cross their C frames and end the process. `korvel transform`
// runs with its address space limited, against a server that streams without
// end and with the fetch cap lifted, so the fetched body is what exhausts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RoutedHttpServer.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_ADDRESS_SANITIZER 1
#endif
#endif

namespace korvel {
namespace {

using testing::Reply;

// Enough for the tool with libcurl loaded (under 100 MB), too little for a
// body of a few hundred megabytes.
constexpr const char* kAddressSpaceKb = "262144";
constexpr const char* kOutOfMemory = "-2147024882";  // 0x8007000E

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

testing::ProgramResult TransformLimited(const std::string& xml, const std::string& xsl) {
  return testing::RunProgram("/bin/sh",
                             {"-c", "ulimit -v \"$0\" && exec \"$@\"", kAddressSpaceKb,
                              KORVEL_TOOL_PATH, "transform", xml, xsl},
                             {{"KORVEL_FETCH_MAX_BYTES", "68719476736"}});
}

TEST(LibxmlOutOfMemory, MemoryRunningOutInACallbackFailsTheLoadNotTheProcess) {
#ifdef KORVEL_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a limited address space";
#endif
  testing::RoutedHttpServer server;
  server.Route("/endless", Reply::Endless(std::string(64 * 1024, 'x'), Reply::Framing::kChunked,
                                          std::size_t{2} << 30));
  server.Start();
  ASSERT_TRUE(server.Started());
  const std::string endless = server.Url("/endless");
  testing::TempFolder folder;
  testing::WriteFileBytes(folder.File("t.xsl"),
                          "<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "<xsl:output method=\"text\"/><xsl:template match=\"/\">T"
                          "</xsl:template></xsl:stylesheet>");
  testing::WriteFileBytes(folder.File("news.xml"), "<news/>");
  testing::WriteFileBytes(folder.File("dtd.xml"),
                          "<!DOCTYPE news SYSTEM \"" + endless + "\">\n<news/>");
  testing::WriteFileBytes(folder.File("document.xsl"),
                          "<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                          "<xsl:value-of select=\"document('" +
                              endless +
                              "')\"/>"
                              "</xsl:template></xsl:stylesheet>");
  struct Case {
    const char* what;
    std::string xml;
    std::string xsl;
    std::string number;  // the second line of standard error, after the one for people
  };
  const std::vector<Case> cases = {
      // The tool reports a load answered false as error 1 of the add-on.
      {"the source itself", endless, folder.File("t.xsl"), "-2147221503"},
      {"the source's DTD", folder.File("dtd.xml"), folder.File("t.xsl"), "-2147221503"},
      {"document() while transforming", folder.File("news.xml"), folder.File("document.xsl"),
       "-2147467259"},
  };
  for (const Case& c : cases) {
    const auto run = TransformLimited(c.xml, c.xsl);
    EXPECT_EQ(run.exit_status, 1) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.what;
    const std::size_t first = run.err.find('\n');
    EXPECT_EQ(run.err.substr(first + 1, run.err.find('\n', first + 1) - first - 1), c.number)
        << c.what << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, "Memory ran out while " + endless)) << c.what << ": " << run.err;
    if (c.number == "-2147221503") {
      EXPECT_TRUE(Contains(run.err, "<errorCode>" + std::string(kOutOfMemory) + "</errorCode>"))
          << c.what << ": " << run.err;
    }
  }
}

}  // namespace
}  // namespace korvel
