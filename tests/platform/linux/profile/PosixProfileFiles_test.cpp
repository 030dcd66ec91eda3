#include "platform/linux/profile/PosixProfileFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace korvel {
namespace {

using namespace std::string_literals;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

class PosixProfileFilesTest : public ::testing::Test {
 protected:
  std::string Get(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& fallback = "<default>", std::size_t buffer_size = 1024) {
    return profiles_.GetString(file, section, key, fallback, buffer_size);
  }

  testing::TempFolder folder_;
  PosixProfileFiles profiles_{folder_.Path()};
  const std::string kv_ = folder_.File("kv.dat");
};

TEST_F(PosixProfileFilesTest, MissingFileOrFolderReadsTheDefaultAndCreatesNothing) {
  EXPECT_EQ(Get("kv.dat", "S", "k"), "<default>");
  EXPECT_EQ(Get(folder_.File("missing/kv.dat"), "S", "k"), "<default>");
  EXPECT_EQ(Get("", "S", "k"), "<default>");
  EXPECT_TRUE(FolderEntries(folder_.Path()).empty());
}

TEST_F(PosixProfileFilesTest, FolderInPlaceOfFileReadsTheDefaultAndRefusesWrites) {
  ASSERT_EQ(mkdir(kv_.c_str(), 0700), 0);
  EXPECT_EQ(Get("kv.dat", "S", "k"), "<default>");
  EXPECT_FALSE(profiles_.WriteString("kv.dat", "S", "k", "v"));
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"kv.dat"});
}

TEST_F(PosixProfileFilesTest, ValuesAndDefaultsAreCutToTheBuffer) {
  const struct {
    const char* name;
    std::string stored;  // nothing stored when empty: the default answers
    std::size_t buffer_size;
    std::string expected;
  } cases[] = {
      {"1022 bytes fit", std::string(1022, 'a'), 1024, std::string(1022, 'a')},
      {"1023 bytes fit", std::string(1023, 'b'), 1024, std::string(1023, 'b')},
      {"1024 bytes cut", std::string(1023, 'c') + "X", 1024, std::string(1023, 'c')},
      {"1500 bytes cut", std::string(1023, 'd') + std::string(477, 'Y'), 1024,
       std::string(1023, 'd')},
      {"quoted 1022 bytes fit", '"' + std::string(1022, 'e') + '"', 1024, std::string(1022, 'e')},
      {"closing quote takes a byte of a full buffer", '"' + std::string(1023, 'e') + '"', 1024,
       std::string(1022, 'e')},
      {"quoted 1024 bytes cut", '"' + std::string(1024, 'e') + '"', 1024, std::string(1023, 'e')},
      {"tiny buffer", "value", 3, "va"},
      {"one-byte buffer", "value", 1, ""},
      {"zero-byte buffer", "value", 0, ""},
      {"default cut", "", 4, "<de"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(kv_, c.stored.empty() ? "[S]\r\n" : "[S]\r\nk=" + c.stored + "\r\n");
    EXPECT_EQ(Get("kv.dat", "S", "k", "<default>", c.buffer_size), c.expected) << c.name;
  }
}

TEST_F(PosixProfileFilesTest, WriteToMissingFileCreatesExactlyOneSectionAndKey) {
  EXPECT_TRUE(profiles_.WriteString("kv.dat", "Sec", "Key", "Value"));
  EXPECT_EQ(ReadFileBytes(kv_), "[Sec]\r\nKey=Value\r\n");
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"kv.dat"});
  EXPECT_EQ(Get("kv.dat", "sec", "key"), "Value");
}

TEST_F(PosixProfileFilesTest, WriteIntoMissingFolderFailsAndCreatesNothing) {
  EXPECT_FALSE(profiles_.WriteString(folder_.File("missing/kv.dat"), "S", "k", "v"));
  EXPECT_TRUE(FolderEntries(folder_.Path()).empty());
}

// The profile folder stands in for one that always exists: a bare name written
// there makes it, parents included.
TEST_F(PosixProfileFilesTest, TheProfileFolderIsMadeForTheFirstFileWrittenThere) {
  PosixProfileFiles fresh(folder_.File("config/korvel/"));
  EXPECT_TRUE(fresh.WriteString("kv.dat", "S", "k", std::nullopt));
  EXPECT_TRUE(FolderEntries(folder_.Path()).empty()) << "a removal needs no folder";
  EXPECT_TRUE(fresh.WriteString("kv.dat", "S", "k", "v"));
  EXPECT_EQ(ReadFileBytes(folder_.File("config/korvel/kv.dat")), "[S]\r\nk=v\r\n");
  EXPECT_EQ(StatOf(folder_.File("config/korvel")).st_mode & 0777, 0700u);
}

TEST_F(PosixProfileFilesTest, ALinkedFileIsWrittenWhereTheLinkPoints) {
  testing::TempFolder elsewhere;
  WriteFileBytes(elsewhere.File("real.dat"), "[S]\r\nk=old\r\n");
  ASSERT_EQ(symlink(elsewhere.File("real.dat").c_str(), kv_.c_str()), 0);

  EXPECT_TRUE(profiles_.WriteString("kv.dat", "S", "k", "new"));

  struct stat link_info {};
  ASSERT_EQ(lstat(kv_.c_str(), &link_info), 0);
  EXPECT_TRUE(S_ISLNK(link_info.st_mode));
  EXPECT_EQ(ReadFileBytes(elsewhere.File("real.dat")), "[S]\r\nk=new\r\n");
  EXPECT_EQ(Get("kv.dat", "S", "k"), "new");
}

TEST_F(PosixProfileFilesTest, RemovingFromMissingFileCreatesNothing) {
  EXPECT_TRUE(profiles_.WriteString("kv.dat", "S", "k", std::nullopt));
  EXPECT_TRUE(FolderEntries(folder_.Path()).empty());
}

TEST_F(PosixProfileFilesTest, BareNamesResolveInTheProfileFolderOthersAsGiven) {
  testing::TempFolder elsewhere;
  EXPECT_TRUE(profiles_.WriteString("kv.dat", "S", "k", "profile"));
  EXPECT_TRUE(profiles_.WriteString(elsewhere.File("kv.dat"), "S", "k", "elsewhere"));

  EXPECT_EQ(ReadFileBytes(kv_), "[S]\r\nk=profile\r\n");
  EXPECT_EQ(ReadFileBytes(elsewhere.File("kv.dat")), "[S]\r\nk=elsewhere\r\n");
  EXPECT_EQ(Get("kv.dat", "S", "k"), "profile");
  EXPECT_EQ(Get(kv_, "S", "k"), "profile");
  EXPECT_EQ(Get(elsewhere.File("kv.dat"), "S", "k"), "elsewhere");
}

TEST_F(PosixProfileFilesTest, WritesThatChangeNothingLeaveTheFileUntouched) {
  const std::string bytes = "[S]\n k = v \n;c\n";
  WriteFileBytes(kv_, bytes);
  // An old time stamp, so that any rewrite would show even within one clock tick.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, kv_.c_str(), old_times, 0), 0);
  const struct stat before = StatOf(kv_);

  EXPECT_TRUE(profiles_.WriteString("kv.dat", "s", "K", "v"));
  EXPECT_TRUE(profiles_.WriteString("kv.dat", "S", "k", "   v"));
  EXPECT_TRUE(profiles_.WriteString("kv.dat", "S", "missing", std::nullopt));
  EXPECT_TRUE(profiles_.WriteString("kv.dat", "T", "k", std::nullopt));

  const struct stat after = StatOf(kv_);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFileBytes(kv_), bytes);
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"kv.dat"});
}

// No key can be read from a file holding a NUL, so no write can succeed on it;
// it must not grow with every attempt either (a program that saves its settings
// at every shut-down would add a section each time).
TEST_F(PosixProfileFilesTest, FileThatReadsAsAllMissingIsNeverChanged) {
  const std::string bytes = "[Scheduler Layout]\r\nLeft=1\r\n\0tail"s;
  WriteFileBytes(kv_, bytes);
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, kv_.c_str(), old_times, 0), 0);
  const struct stat before = StatOf(kv_);

  for (int shut_down = 0; shut_down < 2; ++shut_down) {
    for (const char* key : {"Left", "Top", "Width", "Height"}) {
      EXPECT_FALSE(profiles_.WriteString("kv.dat", "Scheduler Layout", key, "100")) << key;
    }
    EXPECT_FALSE(profiles_.WriteString("kv.dat", "New", "k", "v"));
  }
  // Nothing to remove where nothing can be read.
  EXPECT_TRUE(profiles_.WriteString("kv.dat", "Scheduler Layout", "Left", std::nullopt));

  const struct stat after = StatOf(kv_);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(ReadFileBytes(kv_), bytes);
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"kv.dat"});
}

TEST_F(PosixProfileFilesTest, ReplacingKeepsTheModeAndNewFilesFollowTheUmask) {
  WriteFileBytes(kv_, "[S]\r\nk=1\r\n");
  ASSERT_EQ(chmod(kv_.c_str(), 0604), 0);
  const ino_t old_inode = StatOf(kv_).st_ino;
  EXPECT_TRUE(profiles_.WriteString("kv.dat", "S", "k", "2"));
  EXPECT_NE(StatOf(kv_).st_ino, old_inode);  // replaced, not rewritten in place
  EXPECT_EQ(StatOf(kv_).st_mode & 07777, 0604u);
  EXPECT_EQ(ReadFileBytes(kv_), "[S]\r\nk=2\r\n");

  const mode_t old_umask = umask(027);
  const bool written = profiles_.WriteString("new.dat", "S", "k", "v");
  umask(old_umask);
  EXPECT_TRUE(written);
  EXPECT_EQ(StatOf(folder_.File("new.dat")).st_mode & 07777, 0640u);
}

TEST_F(PosixProfileFilesTest, UnreadableFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  WriteFileBytes(kv_, "[S]\r\nk=1\r\n");
  ASSERT_EQ(chmod(kv_.c_str(), 0200), 0);
  EXPECT_FALSE(profiles_.WriteString("kv.dat", "S", "k", "2"));
  ASSERT_EQ(chmod(kv_.c_str(), 0600), 0);
  EXPECT_EQ(ReadFileBytes(kv_), "[S]\r\nk=1\r\n");
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"kv.dat"});
}

TEST_F(PosixProfileFilesTest, TextBreakingLinesIsRefusedAndChangesNothing) {
  const std::string bytes = "[S]\r\nk=1\r\n";
  WriteFileBytes(kv_, bytes);
  const struct {
    std::string section;
    std::string key;
    std::optional<std::string> value;
  } cases[] = {
      {"S\r\n[T]", "k", "v"}, {"S", "k\n", "v"},  {"S", "k", "1\r\n[T]\r\nx=2"},
      {"S", "k", "1\0"s},     {"S\0"s, "k", "v"}, {"S", "k\r", std::nullopt},
      {"S", "[T]", "v"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(profiles_.WriteString("kv.dat", c.section, c.key, c.value)) << c.key;
    EXPECT_FALSE(profiles_.WriteString("new.dat", c.section, c.key, c.value)) << c.key;
  }
  EXPECT_EQ(ReadFileBytes(kv_), bytes);
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"kv.dat"});
}

// The temporaries of every settings file in a folder share one form, so a write
// clears the leftovers of killed writers of any file there; a name that merely
// looks close to that form, such as any dot file, is a user's and stays.
TEST_F(PosixProfileFilesTest, WritingRemovesOnlyStaleTemporaries) {
  WriteFileBytes(kv_, "[S]\r\nk=1\r\n");
  const std::vector<std::string> kept = {".kv.dat.AbC123",
                                         ".kv.dat.bak",
                                         ".other.dat.AbC123",
                                         ".korvel-settings.AbC12.tmp",
                                         ".korvel-settings.AbC1234.tmp",
                                         ".korvel-settings.AbC-23.tmp",
                                         ".korvel-settings.AbC123.tm",
                                         ".korvel-settings.AbC123.tmpx",
                                         ".korvel-settings.AbC123",
                                         ".korvel-settingsxAbC123.tmp",
                                         "korvel-settings.AbC123.tmp",
                                         "x.korvel-settings.AbC123.tmp"};
  for (const std::string& name : kept) WriteFileBytes(folder_.File(name), "keep");
  WriteFileBytes(folder_.File(".korvel-settings.AbC123.tmp"), "[S]\r\nk=half");
  WriteFileBytes(folder_.File(".korvel-settings.zzzzzz.tmp"), "[Other]\r\n");

  EXPECT_TRUE(profiles_.WriteString("kv.dat", "S", "k", "2"));

  std::vector<std::string> expected = kept;
  expected.push_back("kv.dat");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(folder_.Path()), expected);
  EXPECT_EQ(ReadFileBytes(kv_), "[S]\r\nk=2\r\n");
}

// A temporary's name does not grow with the file's, so any name the file
// system takes can be written.
TEST_F(PosixProfileFilesTest, FilesWithTheLongestNamesAreWritten) {
  for (const int length : {250, 255}) {
    SCOPED_TRACE(length);
    const std::string name(static_cast<std::size_t>(length), 'n');
    EXPECT_TRUE(profiles_.WriteString(name, "S", "k", "v"));
    EXPECT_EQ(ReadFileBytes(folder_.File(name)), "[S]\r\nk=v\r\n");
    EXPECT_TRUE(profiles_.WriteString(name, "S", "k", "w"));
    EXPECT_EQ(Get(name, "S", "k"), "w");
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{name});
    std::filesystem::remove(folder_.File(name));
  }
}

// The writer's own names cannot be settings files: the lock would be taken on
// the file itself, and a file named like a temporary would be cleared away as
// a leftover before it is read.
TEST_F(PosixProfileFilesTest, TheWritersOwnNamesAreRefused) {
  for (const std::string name : {".korvel-settings.lock", ".korvel-settings.AbC123.tmp"}) {
    WriteFileBytes(folder_.File(name), "[S]\r\nk=1\r\n");
    EXPECT_FALSE(profiles_.WriteString(name, "S", "k", "2")) << name;
    EXPECT_EQ(ReadFileBytes(folder_.File(name)), "[S]\r\nk=1\r\n") << name;
  }
}

constexpr uid_t kNobody = 65534;
constexpr char kLockName[] = ".korvel-settings.lock";

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

// Runs `write` in a child and answers what it answered; nothing when the child
// broke or was still running after a minute, far longer than any wait for a lock.
std::optional<bool> ResultInChild(const std::function<bool()>& write) {
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) _exit(write() ? 0 : 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
      return WEXITSTATUS(status) == 0;
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ADD_FAILURE() << "the write hung";
  return std::nullopt;
}

// A child process holding an flock on `path` (opened with `flags`, created
// 0600), as `nobody` when asked, until the object goes.
class LockHolder {
 public:
  LockHolder(const std::string& path, int flags, bool as_nobody) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = as_nobody && !BecomeNobody() ? -1 : open(path.c_str(), flags, 0600);
      const char answer = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'L' : 'E';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      WaitForClose(release[0]);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char answer = 0;
    held_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'L';
    close(ready[0]);
  }
  ~LockHolder() {
    if (release_fd_ >= 0) close(release_fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool Held() const { return held_; }

 private:
  static void WaitForClose(int fd) {
    char byte;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
  }

  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool held_ = false;
};

// Any user who may read a folder can flock it; a writer waiting for that would
// hang for as long as the other user likes.
TEST_F(PosixProfileFilesTest, AnotherUsersLockOnTheFolderDoesNotHoldUpWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
  WriteFileBytes(kv_, "[S]\r\nk=1\r\n");
  const LockHolder other(folder_.Path(), O_RDONLY | O_DIRECTORY, true);
  ASSERT_TRUE(other.Held());

  EXPECT_EQ(ResultInChild([this] { return profiles_.WriteString("kv.dat", "S", "k", "2"); }),
            std::optional<bool>(true));
  EXPECT_EQ(ReadFileBytes(kv_), "[S]\r\nk=2\r\n");
}

TEST_F(PosixProfileFilesTest, AWriteGivesUpOnALockNeverFreedAndChangesNothing) {
  const std::string bytes = "[S]\r\nk=1\r\n";
  WriteFileBytes(kv_, bytes);
  {
    const LockHolder stuck(folder_.File(kLockName), O_RDONLY | O_CREAT, false);
    ASSERT_TRUE(stuck.Held());
    EXPECT_EQ(ResultInChild([this] { return profiles_.WriteString("kv.dat", "S", "k", "2"); }),
              std::optional<bool>(false));
    EXPECT_EQ(ReadFileBytes(kv_), bytes);
    EXPECT_EQ(FolderEntries(folder_.Path()), (std::vector<std::string>{kLockName, "kv.dat"}));
  }
  // The holder is gone and left its lock file; the next writer takes it and
  // removes it when done.
  EXPECT_TRUE(profiles_.WriteString("kv.dat", "S", "k", "2"));
  EXPECT_EQ(ReadFileBytes(kv_), "[S]\r\nk=2\r\n");
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"kv.dat"});
}

// Another user's lock file, which this user cannot open, keeps this user out of
// the folder's writes (waiting would not help: it cannot be locked at all).
TEST_F(PosixProfileFilesTest, ALockFileThisUserCannotOpenFailsTheWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
  const std::string bytes = "[S]\r\nk=1\r\n";
  WriteFileBytes(kv_, bytes);
  ASSERT_EQ(chmod(kv_.c_str(), 0666), 0);
  const int lock_fd = open(folder_.File(kLockName).c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_GE(lock_fd, 0);
  close(lock_fd);

  EXPECT_EQ(ResultInChild([this] {
              if (!BecomeNobody()) _exit(2);
              return profiles_.WriteString(kv_, "S", "k", "2");
            }),
            std::optional<bool>(false));
  EXPECT_EQ(ReadFileBytes(kv_), bytes);
  EXPECT_EQ(FolderEntries(folder_.Path()), (std::vector<std::string>{kLockName, "kv.dat"}));
}

// A plain reading of the rules, one line at a time, to check the real reader
// against on files no one wrote by hand.
class ReferenceProfile {
 public:
  explicit ReferenceProfile(const std::string& bytes) {
    if (bytes.find('\0') != std::string::npos) return;
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\r' && bytes[i] != '\n') {
        line += bytes[i];
        continue;
      }
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    }
    lines.push_back(line);
    std::string section;
    bool counts = true;  // the unnamed section comes first, so it always counts
    std::set<std::string> seen = {""};
    for (const std::string& raw : lines) {
      const std::string text = Trim(raw);
      const std::size_t close = text.rfind(']');
      if (!text.empty() && text[0] == '[' && close != std::string::npos) {
        section = Fold(Trim(text.substr(1, close - 1)));
        counts = seen.insert(section).second;
        continue;
      }
      const std::size_t equals = text.find('=');
      if (!counts || equals == std::string::npos) continue;
      std::string value = Trim(text.substr(equals + 1));
      if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
        value = value.substr(1, value.size() - 2);
      }
      values_.emplace(std::make_pair(section, Fold(Trim(text.substr(0, equals)))), value);
      keys_.insert(Trim(text.substr(0, equals)));
      sections_.insert(section);
    }
  }

  std::optional<std::string> Find(const std::string& section, const std::string& key) const {
    const auto found = values_.find({Fold(Trim(section)), Fold(Trim(key))});
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  const std::set<std::string>& Keys() const { return keys_; }
  const std::set<std::string>& Sections() const { return sections_; }

 private:
  static std::string Trim(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
  }
  static std::string Fold(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  std::map<std::pair<std::string, std::string>, std::string> values_;  // first one wins
  std::set<std::string> keys_;
  std::set<std::string> sections_;
};

std::string RandomProfileBytes(std::mt19937& random, std::size_t size, bool with_nul) {
  // Few letters and many delimiters, so headers, keys, quotes and duplicates abound.
  static const std::string kAlphabet = "[[]]]==  \t;#\"'aAbB\xC3\xA9\r\n\n\r\n";
  std::string bytes;
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  while (bytes.size() < size) bytes += kAlphabet[pick(random)];
  if (with_nul) bytes[size / 2] = '\0';
  return bytes;
}

TEST_F(PosixProfileFilesTest, RandomFilesReadByTheRulesAndKeepTheirBytesOnWrite) {
  std::mt19937 random(20240611);
  for (const bool with_nul : {false, true}) {
    for (int round = 0; round < 20; ++round) {
      const std::string bytes = RandomProfileBytes(random, 600, with_nul);
      WriteFileBytes(kv_, bytes);
      const ReferenceProfile reference(bytes);
      std::set<std::string> sections = reference.Sections();
      sections.insert({"", "a", "A]", "zz"});
      std::set<std::string> keys = reference.Keys();
      keys.insert({"", "a", ";a", "#", "zz"});
      if (!with_nul) {
        EXPECT_FALSE(reference.Keys().empty()) << "the fixture should hold keys";
      }
      for (const std::string& section : sections) {
        for (const std::string& key : keys) {
          EXPECT_EQ(Get("kv.dat", section, key), reference.Find(section, key).value_or("<default>"))
              << "round " << round << " nul " << with_nul << " [" << section << "] " << key;
        }
      }

      // A file holding a NUL is refused and kept as it is.
      ASSERT_EQ(profiles_.WriteString("kv.dat", "a", "new key", "new value"), !with_nul);
      const std::string written = ReadFileBytes(kv_);
      if (with_nul) {
        EXPECT_EQ(written, bytes) << "round " << round;
        continue;
      }
      // The old bytes survive whole around the one inserted line (and the line end
      // or header it may need). No letter of it occurs in the fixture's alphabet.
      const std::string line = "new key=new value\r\n";
      const std::size_t at = written.find(line);
      ASSERT_NE(at, std::string::npos) << "round " << round;
      const std::string before_line = written.substr(0, at);
      const std::string after_line = written.substr(at + line.size());
      ASSERT_TRUE(std::string_view(bytes).ends_with(after_line)) << "round " << round;
      const std::string head = bytes.substr(0, bytes.size() - after_line.size());
      const std::set<std::string> allowed = {head, head + "\r\n", head + "[a]\r\n",
                                             head + "\r\n[a]\r\n"};
      EXPECT_TRUE(allowed.contains(before_line)) << "round " << round;
      EXPECT_EQ(Get("kv.dat", "a", "new key"), "new value");
      const ReferenceProfile after(written);
      for (const std::string& section : sections) {
        for (const std::string& key : keys) {
          EXPECT_EQ(after.Find(section, key), reference.Find(section, key))
              << "round " << round << " [" << section << "] " << key;
        }
      }
    }
  }
}

// Every line ends in CR LF and is a header or a key line, no name appears twice,
// and the keys are exactly `expected` with their values.
void ExpectWellFormed(const std::string& bytes,
                      const std::map<std::string, std::string>& expected) {
  ASSERT_TRUE(bytes.ends_with("\r\n"));
  std::set<std::string> headers;
  std::map<std::string, std::string> keys;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", begin);
    const std::string line = bytes.substr(begin, end - begin);
    begin = end + 2;
    ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos);
    if (line.starts_with("[")) {
      ASSERT_TRUE(line.ends_with("]")) << line;
      EXPECT_TRUE(headers.insert(line).second) << "twice: " << line;
      continue;
    }
    const std::size_t equals = line.find('=');
    ASSERT_NE(equals, std::string::npos) << line;
    EXPECT_TRUE(keys.emplace(line.substr(0, equals), line.substr(equals + 1)).second)
        << "twice: " << line;
  }
  EXPECT_EQ(keys, expected);
}

// Blocks until the pipe's write ends are all closed (or a byte arrives).
void WaitForStart(int start_fd) {
  char byte;
  while (read(start_fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

std::string Numbered(std::string_view prefix, int number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
}

std::string WriterKey(int writer, int i) { return Numbered(Numbered("w", writer) + "k", i); }
std::string WriterSection(int i) { return Numbered("S", i % 5); }

TEST_F(PosixProfileFilesTest, ConcurrentWritersLoseNoKeys) {
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 200;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      WaitForStart(start[0]);
      int failures = 0;
      for (int i = 0; i < kKeysEach; ++i) {
        const std::string key = WriterKey(writer, i);
        if (!profiles_.WriteString("kv.dat", WriterSection(i), key, "v" + key)) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::map<std::string, std::string> expected;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kKeysEach; ++i) {
      const std::string key = WriterKey(writer, i);
      expected[key] = "v" + key;
      EXPECT_EQ(Get("kv.dat", WriterSection(i), key), "v" + key);
    }
  }
  ExpectWellFormed(ReadFileBytes(kv_), expected);
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"kv.dat"});
}

// A large first section makes every write long, so that kills often land while
// a temporary is being written.
const std::string kPadding(131072, 'p');
const std::string kPaddedStart = "[Pad]\r\nfill=" + kPadding + "\r\n[S]\r\n";

std::map<std::string, std::string> KeysUpTo(int count) {
  std::map<std::string, std::string> keys = {{"fill", kPadding}};
  for (int i = 0; i < count; ++i) keys[Numbered("k", i)] = Numbered("v", i);
  return keys;
}

// How many keys the file holds after the padding, checking that they are k0, k1,
// ... without a gap, with their values, in a well-formed file.
int CountWrittenKeys(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  EXPECT_TRUE(bytes.starts_with(kPaddedStart)) << bytes.substr(0, 20);
  int lines = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  const int count = lines - 3;
  ExpectWellFormed(bytes, KeysUpTo(count));
  return count;
}

TEST_F(PosixProfileFilesTest, KilledWriterNeverLeavesHalfAFile) {
  WriteFileBytes(kv_, kPaddedStart);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  int written = 0;
  int stray_temporaries_seen = 0;
  for (int round = 0; round < 30; ++round) {
    int running[2];
    ASSERT_EQ(pipe(running), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The delay counts from here: a child just forked may take a while to run.
      close(running[0]);
      close(running[1]);
      for (int i = written;; ++i) {
        profiles_.WriteString("kv.dat", "S", Numbered("k", i), Numbered("v", i));
      }
    }
    close(running[1]);
    WaitForStart(running[0]);  // answers when the child has closed its end
    close(running[0]);
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    const int before = written;
    ASSERT_NO_FATAL_FAILURE(written = CountWrittenKeys(kv_));
    ASSERT_GE(written, before);
    if (FolderEntries(folder_.Path()).size() > 1) ++stray_temporaries_seen;

    // The next write clears what the killed one left behind.
    ASSERT_TRUE(
        profiles_.WriteString("kv.dat", "S", Numbered("k", written), Numbered("v", written)));
    ++written;
    ASSERT_NO_FATAL_FAILURE(ExpectWellFormed(ReadFileBytes(kv_), KeysUpTo(written)));
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"kv.dat"});
  }
  RecordProperty("keys_written", written);
  RecordProperty("rounds_with_stray_temporary", stray_temporaries_seen);
}

}  // namespace
}  // namespace korvel
