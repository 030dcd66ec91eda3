// How a document's name reaches its load failure: a file: URL is reported as
// it was given, whatever part of the load failed, and names the engine does
// not read, or may not read, fail with the codes the documentation gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/xml/LibxmlEngine.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

// Checks the error code and URL that a failed load leaves in the document's parse error. A fixture
// writes a small set of faulty XML files and DTDs into a temporary folder, and the tests load them
// by plain path and by file: URL through an engine with default settings. Further cases use names
// with other schemes, an empty name and a file whose permissions were removed. Every load here is
// expected to fail, and the reported URL must match the caller's spelling, except where a DTD is
// itself the broken input.
constexpr std::int32_t kInvalidUrl = static_cast<std::int32_t>(0x800C0002u);
constexpr std::int32_t kObjectNotFound = static_cast<std::int32_t>(0x800C0006u);
// The value does not fit a signed 32-bit integer, so the cast wraps it: 0x80070005 becomes
// -2147024891, the form error_code is compared in.
constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);

class LibxmlNames : public ::testing::Test {
 protected:
  // The space in the folder name makes a path and its URL differ, so a name that was unescaped or
  // turned into a path on the way to the error would show up in the comparison.
  void SetUp() override {
    ::mkdir(folder_.File("in dir").c_str(), 0700);
    // The title element is still open when news ends, so this fails as not well-formed, before any
    // DTD matters.
    WriteFileBytes(folder_.File("in dir/broken.xml"), "<news>\n<title>x</news>");
    WriteFileBytes(folder_.File("in dir/nodtd.xml"),
                   "<!DOCTYPE news SYSTEM \"missing.dtd\">\n<news><title>x</title></news>");
    // The second declaration lacks its closing bracket, which puts the syntax error in the DTD and
    // not in the document that names it.
    WriteFileBytes(folder_.File("in dir/bad.dtd"),
                   "<!ELEMENT news (title)>\n<!ELEMENT title (#PCDATA)\n");
    WriteFileBytes(folder_.File("in dir/baddtd.xml"),
                   "<!DOCTYPE news SYSTEM \"bad.dtd\">\n<news><title>x</title></news>");
    WriteFileBytes(folder_.File("in dir/news.dtd"),
                   "<!ELEMENT news (title)>\n<!ELEMENT title (#PCDATA)>\n");
    // Well-formed, and its DTD is sound, but news holds an item where the DTD demands a title, so
    // only validation can reject it.
    WriteFileBytes(folder_.File("in dir/invalid.xml"),
                   "<!DOCTYPE news SYSTEM \"news.dtd\">\n<news><item/></news>");
  }

  // The file: URL of a name in the folder, with its space escaped.
  std::string FileUrl(const std::string& name) const {
    std::string url = "file://";
    // Only spaces are escaped: "in dir/a.xml" ends up as "in%20dir/a.xml". A test file whose name
    // holds another reserved character, such as # or %, would need more here.
    for (const char c : folder_.File(name))
      url += c == ' ' ? std::string("%20") : std::string(1, c);
    return url;
  }

  TempFolder folder_;
  LibxmlEngine engine_;
};

TEST_F(LibxmlNames, AFileUrlIsReportedAsGivenWhateverFailed) {
  struct Case {
    const char* what;
    std::string source;
    std::string reported;
  };
  // No case turns validation off, and the missing DTD and the invalid document rely on that to
  // fail.
  const std::vector<Case> cases = {
      {"missing file", FileUrl("in dir/missing.xml"), FileUrl("in dir/missing.xml")},
      {"not well-formed", FileUrl("in dir/broken.xml"), FileUrl("in dir/broken.xml")},
      {"DTD that cannot be had, validating", FileUrl("in dir/nodtd.xml"),
       FileUrl("in dir/nodtd.xml")},
      // The DTD itself is the input that failed, named beside the document.
      {"DTD not well-formed", FileUrl("in dir/baddtd.xml"), FileUrl("in dir/bad.dtd")},
      {"file:/ without a host", "file:" + folder_.File("in dir/broken.xml"),
       "file:" + folder_.File("in dir/broken.xml")},
      {"invalid against its DTD", FileUrl("in dir/invalid.xml"), FileUrl("in dir/invalid.xml")},
      {"plain path", folder_.File("in dir/broken.xml"), folder_.File("in dir/broken.xml")},
      {"plain path, invalid", folder_.File("in dir/invalid.xml"),
       folder_.File("in dir/invalid.xml")},
  };
  for (const Case& c : cases) {
    auto document = engine_.CreateDocument();
    EXPECT_FALSE(document->Load(c.source)) << c.what;
    // The causes differ from case to case, so any nonzero code will do; the URL is what is pinned
    // down.
    EXPECT_NE(document->GetParseError().error_code, 0) << c.what;
    EXPECT_EQ(document->GetParseError().url, c.reported)
        << c.what << ": " << document->GetParseError().reason;
  }
}

TEST_F(LibxmlNames, NamesTheEngineDoesNotReadFailWithTheDocumentedCodes) {
  struct Case {
    std::string source;
    std::int32_t code;
  };
  const Case cases[] = {
      {"ftp://127.0.0.1/news.xml", kInvalidUrl},      {"FTP://127.0.0.1/news.xml", kInvalidUrl},
      {"gopher://127.0.0.1/news.xml", kInvalidUrl},   {"http://", kInvalidUrl},
      {folder_.File("missing.xml"), kObjectNotFound}, {"", kObjectNotFound},
  };
  for (const Case& c : cases) {
    auto document = engine_.CreateDocument();
    EXPECT_FALSE(document->Load(c.source)) << c.source;
    EXPECT_EQ(document->GetParseError().error_code, c.code)
        << c.source << ": " << document->GetParseError().reason;
    EXPECT_EQ(document->GetParseError().url, c.source);
  }
}

TEST_F(LibxmlNames, AFileWithoutReadPermissionIsAccessDenied) {
  const std::string path = folder_.File("closed.xml");
  WriteFileBytes(path, "<news/>");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // Root (or anyone with the capability to override permissions) reads it
  // anyway: there is nothing to refuse.
  if (const int fd = ::open(path.c_str(), O_RDONLY); fd >= 0) {
    ::close(fd);
    // The skip returns from the test body, so the loads below run only where the open was refused.
    GTEST_SKIP() << "this user reads files without read permission";
  }
  // Both spellings must give the same code, yet each must come back in the URL exactly as passed.
  for (const std::string& source : {path, "file://" + path}) {
    auto document = engine_.CreateDocument();
    EXPECT_FALSE(document->Load(source));
    EXPECT_EQ(document->GetParseError().error_code, kAccessDenied)
        << document->GetParseError().reason;
    EXPECT_EQ(document->GetParseError().url, source);
  }
}

}  // namespace
}  // namespace korvel
