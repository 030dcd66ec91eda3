// Checking, writing and the exclusive copy of files, and the temporary folder,
// on real folders.
#include "platform/linux/host/PosixFileSystem.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

using Answer = FileCheck::Answer;
// Used as both the user id and the group id, since chown and the setres calls take plain numbers
// and need no account entry.
constexpr uid_t kNobody = 65534;

// What a call answered: a check's answer (or kFile for a write that worked,
// kUnknown for one that failed) and the failure.
struct Result {
  // Starts as unknown, so a result nobody filled in does not read as a file that was found.
  Answer answer = Answer::kUnknown;
  FileFailure failure;
};

Result FromCheck(const FileCheck& check) { return {check.answer, check.failure}; }
Result FromWrite(const std::optional<FileFailure>& failure) {
  if (!failure) return {Answer::kFile, {}};
  return {Answer::kUnknown, *failure};
}

// Runs `call` as a user whom permissions stop: this process, unless it is root,
// which reads and writes whatever it likes; then a child process that has
// become `nobody`, after `folder` and everything in it were handed to nobody
// (the modes stay, so the owner's missing rights stop the child as they would
// stop anyone).
Result AsOrdinaryUser(const std::string& folder, const std::function<Result()>& call) {
  if (geteuid() != 0) return call();
  // lchown changes a symbolic link itself, where chown would follow it and change whatever it
  // points at, perhaps outside the folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    EXPECT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
  // The iterator yields what lies below the folder but not the folder itself, so its owner changes
  // separately.
  EXPECT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  int channel[2];
  if (pipe(channel) != 0) return {Answer::kUnknown, {-1, "no pipe"}};
  // The child works on a copy of this process's memory: `call` finds everything it captured, but
  // nothing it stores there comes back. Only the pipe and the exit status do.
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    // The order matters: groups go first, because a process that has given up root's user id may
    // no longer change them. Setting the real, effective and saved ids together leaves no root id
    // to return to.
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(2);
    }
    const Result result = call();
    // The description goes last because it may hold spaces; the two numbers before it cannot, so
    // the parent can split the report at the first two spaces.
    const std::string report = std::to_string(static_cast<int>(result.answer)) + " " +
                               std::to_string(result.failure.number) + " " +
                               result.failure.description;
    const bool sent =
        write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    // _exit keeps the child from returning into the test body and running the remaining cases a
    // second time, and from flushing output buffers it copied from the parent.
    _exit(sent ? 0 : 1);
  }
  // The parent must drop its own write end before reading; while it stays open, the loop below
  // never sees the end of the data and hangs.
  close(channel[1]);
  std::string report;
  char buffer[512];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = -1;
  // Waiting comes after the pipe is drained, so a child blocked on a full pipe cannot deadlock
  // with its parent. If fork failed, pid is -1, the wait is skipped and status keeps the -1 that
  // it started with.
  if (pid > 0) waitpid(pid, &status, 0);
  EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child broke";
  std::istringstream in(report);
  int answer = -1;
  Result result;
  in >> answer >> result.failure.number;
  // Drops the one space between the number and the description, which getline would otherwise keep
  // as its first character.
  in.get();
  // Reading up to a NUL instead of a line end keeps a description of several lines whole; one that
  // holds a NUL is cut there.
  std::getline(in, result.failure.description, '\0');
  result.answer = static_cast<Answer>(answer);
  return result;
}

class PosixFileSystemTest : public ::testing::Test {
 protected:
  // Looks at the name itself without following a link, so a link that leads nowhere still counts
  // as existing.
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
    // The first round leaves its target behind, and an exclusive copy would rightly refuse that
    // name in the second.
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
  // The link leads to a name that does not exist yet. A copy that followed it would succeed and
  // create "pointed at", which the last check would notice.
  ASSERT_EQ(symlink(pointed_at.c_str(), link.c_str()), 0);
  EXPECT_FALSE(files_.CopyFileExclusive(source, link));
  EXPECT_FALSE(Exists(pointed_at));
}

TEST_F(PosixFileSystemTest, FailedCopyLeavesNoTarget) {
  const auto a_folder = folder_.File("a folder");
  mkdir(a_folder.c_str(), 0700);
  const auto pipe = folder_.File("pipe");
  // Opening a pipe for reading normally waits for a writer, and none ever comes, so a copy that
  // did this would hang the test instead of failing.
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
    // The case with an empty target has no name to look for afterwards.
    if (!c.target.empty()) {
      EXPECT_FALSE(Exists(c.target)) << c.why;
    }
  }
}

// Only a path that is really empty may say "absent": the Scheduler removes an
// item for good when its job file is absent, so anything it cannot see into
// must answer "unknown".
TEST_F(PosixFileSystemTest, CheckFileTellsAbsentFromUncheckable) {
  WriteFileBytes(folder_.File("file"), "x");
  ASSERT_EQ(symlink(folder_.File("file").c_str(), folder_.File("link").c_str()), 0);
  ASSERT_EQ(mkdir(folder_.File("a folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(folder_.File("pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder_.File("locked").c_str(), 0700), 0);
  WriteFileBytes(folder_.File("locked/file"), "x");
  // The part before the NUL names a real file, so a check that passed the path on as a C string
  // would see only that part and answer kFile.
  const std::string with_nul = folder_.File("file") + std::string(1, '\0') + "more";
  const struct {
    const char* what;
    std::string path;
    Answer answer;
    std::int32_t number;  // for kUnknown
    // An empty text is found in any description, so such a case asks nothing of the wording.
    std::string named;    // in the description, for kUnknown
  } cases[] = {
      {"a file", folder_.File("file"), Answer::kFile, 0, ""},
      {"a link to a file", folder_.File("link"), Answer::kFile, 0, ""},
      {"nothing there", folder_.File("absent"), Answer::kAbsent, 0, ""},
      {"a missing folder on the way", folder_.File("no folder/file"), Answer::kAbsent, 0, ""},
      {"a file on the way", folder_.File("file/file"), Answer::kAbsent, 0, ""},
      {"a folder at the path", folder_.File("a folder"), Answer::kUnknown, 75,
       folder_.File("a folder")},
      {"a pipe at the path", folder_.File("pipe"), Answer::kUnknown, 75, folder_.File("pipe")},
      {"a folder that may not be searched", folder_.File("locked/file"), Answer::kUnknown, 70,
       folder_.File("locked/file")},
      {"an empty path", "", Answer::kUnknown, 75, ""},
      {"a path holding NUL", with_nul, Answer::kUnknown, 75, folder_.File("file")},
  };
  // Locked only now, since an ordinary user could not have created the file inside afterwards. The
  // walk in AsOrdinaryUser still gets in, because only root reaches it.
  ASSERT_EQ(chmod(folder_.File("locked").c_str(), 0), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result result =
        AsOrdinaryUser(folder_.Path(), [&] { return FromCheck(files_.CheckFile(c.path)); });
    EXPECT_EQ(result.answer, c.answer);
    if (c.answer == Answer::kUnknown) {
      EXPECT_EQ(result.failure.number, c.number);
      EXPECT_NE(result.failure.description.find(c.named), std::string::npos)
          << result.failure.description;
    }
  }
  // Without search and write rights on the folder, an ordinary user could not delete the file
  // inside it.
  chmod(folder_.File("locked").c_str(), 0700);
}

TEST_F(PosixFileSystemTest, WriteFileCreatesPrivateFilesAndEmptiesExistingOnes) {
  std::string long_text;
  for (int i = 0; i < 200000; ++i) long_text += static_cast<char>(i * 13 % 256);
  const struct {
    const char* what;
    std::optional<std::string> before;  // nothing: no file yet
    std::string content;
    // New files must come out as 0600, while existing ones keep the 0640 set below; the two differ
    // so that a mode reset by the write would show.
    mode_t mode;  // afterwards
  } cases[] = {
      {"new, one space", std::nullopt, " ", 0600},
      {"new, empty", std::nullopt, "", 0600},
      {"new, long", std::nullopt, long_text, 0600},
      {"existing, longer before", "old and longer text", "new", 0640},
      {"existing, emptied", "old", "", 0640},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh name for each case (log1.txt, log2.txt and so on) keeps the "new" cases from meeting
    // a file left by an earlier one.
    const std::string path = folder_.File("log" + std::to_string(++number) + ".txt");
    if (c.before) {
      WriteFileBytes(path, *c.before);
      ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    }
    EXPECT_EQ(files_.WriteFile(path, c.content), std::nullopt);
    EXPECT_EQ(ReadFileBytes(path), c.content);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask removes the file type bits and keeps the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

TEST_F(PosixFileSystemTest, FailedWriteSaysWhyAndNamesThePath) {
  WriteFileBytes(folder_.File("file"), "x");
  ASSERT_EQ(mkdir(folder_.File("a folder").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder_.File("read only").c_str(), 0700), 0);
  WriteFileBytes(folder_.File("read only file"), "kept");
  ASSERT_EQ(chmod(folder_.File("read only file").c_str(), 0400), 0);
  const struct {
    const char* what;
    std::string path;
    // A missing or unusable parent gives 76, denied access 70, and the other failures here 75.
    std::int32_t number;
    // Held as a string because strerror may reuse its buffer on the next call.
    std::string reason;  // the system's words for it, in the description
  } cases[] = {
      {"a missing folder", folder_.File("no folder/log.txt"), 76, strerror(ENOENT)},
      {"a file on the way", folder_.File("file/log.txt"), 76, strerror(ENOTDIR)},
      {"a folder at the path", folder_.File("a folder"), 75, strerror(EISDIR)},
      {"a folder that may not be written", folder_.File("read only/log.txt"), 70, strerror(EACCES)},
      {"a file that may not be written", folder_.File("read only file"), 70, strerror(EACCES)},
      {"a full device", "/dev/full", 75, strerror(ENOSPC)},
      {"an empty path", "", 75, ""},
  };
  // 0500 still lets the folder be listed and searched, so only creating a file in it is refused.
  ASSERT_EQ(chmod(folder_.File("read only").c_str(), 0500), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result result =
        AsOrdinaryUser(folder_.Path(), [&] { return FromWrite(files_.WriteFile(c.path, "text")); });
    EXPECT_EQ(result.answer, Answer::kUnknown);
    EXPECT_EQ(result.failure.number, c.number);
    EXPECT_NE(result.failure.description.find(c.path), std::string::npos)
        << result.failure.description;
    EXPECT_NE(result.failure.description.find(c.reason), std::string::npos)
        << result.failure.description;
  }
  chmod(folder_.File("read only").c_str(), 0700);
  // A refused write must not have emptied the file on its way to failing.
  EXPECT_EQ(ReadFileBytes(folder_.File("read only file")), "kept");
  EXPECT_FALSE(Exists(folder_.File("read only/log.txt")));
}

TEST_F(PosixFileSystemTest, TemporaryFolderFollowsTmpdirAndEndsInSeparator) {
  const struct {
    // Unset and set but empty are separate cases with the same fallback.
    std::optional<std::string> tmpdir;
    // Exactly one separator ends the answer: it is added when missing and not doubled when TMPDIR
    // already has it.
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
