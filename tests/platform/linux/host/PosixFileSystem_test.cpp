// The exclusive copy and the temporary folder on real folders.
#include "platform/linux/host/PosixFileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  }

  testing::TempFolder folder_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, CopiesEveryByteIntoANewFile) {
  std::string bytes;
  // Past one read's worth, with every byte value.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 256);
  for (const std::string& content : {bytes, std::string()}) {
    const auto source = folder_.File("source");
    const auto target = folder_.File("target");
    WriteFileBytes(source, content);
    std::filesystem::remove(target);
    EXPECT_TRUE(files_.CopyFileExclusive(source, target));
    EXPECT_EQ(ReadFileBytes(target), content);
  }
}

TEST_F(PosixFileSystemTest, NeverWritesOverOrThroughAnExistingName) {
  const auto source = folder_.File("source");
  WriteFileBytes(source, "new");
  const auto existing = folder_.File("existing");
  WriteFileBytes(existing, "old");
  EXPECT_FALSE(files_.CopyFileExclusive(source, existing));
  EXPECT_EQ(ReadFileBytes(existing), "old");

  const auto link = folder_.File("link");
  const auto pointed_at = folder_.File("pointed at");
  ASSERT_EQ(symlink(pointed_at.c_str(), link.c_str()), 0);
  EXPECT_FALSE(files_.CopyFileExclusive(source, link));
  EXPECT_FALSE(Exists(pointed_at));
}

TEST_F(PosixFileSystemTest, FailedCopyLeavesNoTarget) {
  const auto a_folder = folder_.File("a folder");
  mkdir(a_folder.c_str(), 0700);
  const auto pipe = folder_.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const auto readable = folder_.File("readable");
  WriteFileBytes(readable, "x");
  const struct {
    std::string source;
    std::string target;
    const char* why;
  } cases[] = {
      {folder_.File("absent"), folder_.File("t1"), "missing source"},
      {a_folder, folder_.File("t2"), "source is a folder"},
      {pipe, folder_.File("t3"), "source is a pipe with no writer"},
      // A plain file by its type whose reading fails after the target exists.
      {"/proc/self/mem", folder_.File("t4"), "read error part way"},
      {readable, folder_.File("no folder/t5"), "target folder missing"},
      {"", folder_.File("t6"), "empty source"},
      {readable, "", "empty target"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(files_.CopyFileExclusive(c.source, c.target)) << c.why;
    if (!c.target.empty()) {
      EXPECT_FALSE(Exists(c.target)) << c.why;
    }
  }
}

TEST_F(PosixFileSystemTest, TemporaryFolderFollowsTmpdirAndEndsInSeparator) {
  const struct {
    std::optional<std::string> tmpdir;
    const char* expected;
  } cases[] = {
      {std::nullopt, "/tmp/"},
      {"", "/tmp/"},
      {"/var/tmp/user", "/var/tmp/user/"},
      {"/var/tmp/user/", "/var/tmp/user/"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    env.Set("TMPDIR", c.tmpdir);
    EXPECT_EQ(files_.TemporaryFolder(), c.expected) << c.tmpdir.value_or("(unset)");
  }
}

}  // namespace
}  // namespace korvel
