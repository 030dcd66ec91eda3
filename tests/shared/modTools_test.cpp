/*
 * Exercises the modTools helpers for INI values, paths and files against a real temporary folder.
 * The INI tests share the IniValueTest fixture and compare values read back with the raw bytes of
 * kv.dat. The file tests work through PosixFileSystem, and those for DeleteFileQuietly also pass a
 * RecordingPump, whose log of calls is compared as a whole, so a missing, extra or reordered step
 * fails.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "shared/modTools.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using modTools::ReadIniValue;
using modTools::WriteIniValue;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Counts the raw directory entries, so a subfolder or a hidden file also makes the folder count as
// not empty. Returns false when the folder can't be opened.
bool FolderIsEmpty(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return false;
  int entries = 0;
  while (readdir(listing) != nullptr) ++entries;
  closedir(listing);
  return entries == 2;  // "." and ".."
}

// GoogleTest builds a new fixture object for each test, so every test gets its own folder_ and
// profiles_. The folder has to be declared first because profiles_ takes its path during
// initialisation.
class IniValueTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  PosixProfileFiles profiles_{folder_.Path()};
};

TEST_F(IniValueTest, EmptyAndMissingValuesBothGiveTheDefault) {
  WriteFileBytes(folder_.File("kv.dat"),
                 "[Sec]\r\nEmpty=\r\nBlank=  \t\r\nQuoted=\"\"\r\nFull= x \r\nSingle='y'\r\n");
  // Blanks around a value and a pair of single or double quotes are dropped before the check for
  // emptiness: " x " gives "x", 'y' gives "y", and both "" and a run of blanks give the default.
  // The last row finds Single in [Sec] through lower-case names, so case does not matter in the
  // lookup.
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Sec", "Empty", "dflt"},   {"Sec", "Blank", "dflt"},  {"Sec", "Quoted", "dflt"},
      {"Sec", "Missing", "dflt"}, {"Other", "Full", "dflt"}, {"Sec", "Full", "x"},
      {"sec", "single", "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", c.section, c.key, "dflt"), c.expected)
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Empty", ""), "");
}

TEST_F(IniValueTest, LongValuesArriveAsTheirFirst1023Bytes) {
  // Two different letters show which part survives: the first 1023 bytes are all 1000 of 'a' plus
  // 23 of 'b'. A result cut from the wrong end would start with 'b' or hold too few of 'a'.
  const std::string value = std::string(1000, 'a') + std::string(500, 'b');
  WriteIniValue(profiles_, "kv.dat", "Sec", "Long", value);
  EXPECT_EQ(ReadFileBytes(folder_.File("kv.dat")), "[Sec]\r\nLong=" + value + "\r\n");
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Long", "dflt"), value.substr(0, 1023));
}

TEST_F(IniValueTest, MissingFileGivesTheDefaultAndCreatesNothing) {
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Key", "dflt"), "dflt");
  EXPECT_EQ(ReadIniValue(profiles_, folder_.File("gone/kv.dat"), "Sec", "Key", "dflt"), "dflt");
  // Removing a key from a file that does not exist must not leave an empty kv.dat behind, and the
  // write after it must not create the folder "gone". Either one would show up as an entry in the
  // check below.
  WriteIniValue(profiles_, "kv.dat", "Sec", "Key", std::nullopt);
  WriteIniValue(profiles_, folder_.File("gone/kv.dat"), "Sec", "Key", "v");
  EXPECT_TRUE(FolderIsEmpty(folder_.Path()));
}

TEST_F(IniValueTest, NoValueRemovesTheKeyAndAnEmptyOneWritesIt) {
  WriteFileBytes(folder_.File("kv.dat"), "[Sec]\r\nA=1\r\nKey=old\r\nB=2\r\n");

  // An empty string keeps the line as "Key=" in its old place, while std::nullopt further down
  // takes the whole line out. Reading can't tell these two states apart, hence the comparisons of
  // the file's bytes.
  WriteIniValue(profiles_, "kv.dat", "Sec", "Key", "");
  EXPECT_EQ(ReadFileBytes(folder_.File("kv.dat")), "[Sec]\r\nA=1\r\nKey=\r\nB=2\r\n");
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Key", "dflt"), "dflt");

  WriteIniValue(profiles_, "kv.dat", "Sec", "Key", std::nullopt);
  EXPECT_EQ(ReadFileBytes(folder_.File("kv.dat")), "[Sec]\r\nA=1\r\nB=2\r\n");

  WriteIniValue(profiles_, "kv.dat", "Sec", "Key", "new");
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Key", "dflt"), "new");
  EXPECT_EQ(ReadFileBytes(folder_.File("kv.dat")), "[Sec]\r\nA=1\r\nB=2\r\nKey=new\r\n");
}

using modTools::DeleteFileQuietly;
using modTools::FileExists;
using modTools::FolderOfPath;

TEST(FolderOfPath, KeepsEverythingUpToTheLastSeparator) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/opt/Program Files/App/kvmailer", "/opt/Program Files/App/"},
      {"kvmailer", ""},
      {"", ""},
      {"/opt/app/", "/opt/app/"},
      {"/", "/"},
      {"/kvmailer", "/"},
      {"a//b", "a//"},
      {"data/scheduler/17.job", "data/scheduler/"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
}

TEST(FileExists, TrueOnlyForFilesWhoseSizeCanBeRead) {
  testing::TempFolder folder;
  testing::WriteFileBytes(folder.File("kv.dat"), "[A]\r\n");
  testing::WriteFileBytes(folder.File("empty"), "");
  mkdir(folder.File("sub").c_str(), 0700);
  PosixFileSystem files;

  EXPECT_TRUE(FileExists(files, folder.File("kv.dat")));
  EXPECT_TRUE(FileExists(files, folder.File("empty")));
  EXPECT_FALSE(FileExists(files, ""));
  EXPECT_FALSE(FileExists(files, folder.File("missing")));
  EXPECT_FALSE(FileExists(files, folder.File("missing-folder/kv.dat")));
  EXPECT_FALSE(FileExists(files, folder.File("sub")));
  // With the length given, the string holds all 8 characters including the NUL in the middle;
  // built from the literal alone it would be just "bad".
  EXPECT_FALSE(FileExists(files, std::string("bad\0name", 8)));
}

// Stands in for the message loop so the test can see the pause and the event
// processing happen after the delete.
class RecordingPump final : public Pump {
 public:
  // Keeps a reference to the file system but its own copy of the path, so the FileSystem has to
  // outlive the pump. The tests ensure this by declaring files first.
  explicit RecordingPump(const FileSystem& files, std::string watched)
      : files_(files), watched_(std::move(watched)) {}
  void Sleep(std::chrono::milliseconds duration) override {
    calls.push_back("sleep " + std::to_string(duration.count()));
  }
  // Looks at the file at the moment of the call, which ties the order of delete and event
  // processing into the log.
  void ProcessPendingEvents() override {
    calls.push_back(files_.FileSize(watched_) ? "events (file still there)" : "events");
  }
  std::vector<std::string> calls;

 private:
  const FileSystem& files_;
  std::string watched_;
};

TEST(DeleteFileQuietly, DeletesThenPausesThenLetsEventsRun) {
  testing::TempFolder folder;
  const std::string job = folder.File("17.job");
  testing::WriteFileBytes(job, "[Job]\r\n");
  PosixFileSystem files;
  RecordingPump pump(files, job);

  DeleteFileQuietly(files, pump, job);

  EXPECT_FALSE(FileExists(files, job));
  EXPECT_EQ(pump.calls, (std::vector<std::string>{"sleep 1", "events"}));
}

TEST(DeleteFileQuietly, FailuresAreIgnoredButEventsStillRun) {
  testing::TempFolder folder;
  mkdir(folder.File("sub").c_str(), 0700);
  PosixFileSystem files;
  // The four paths are a missing file, an empty path, a folder, and a file under folders that
  // don't exist. Each gets a new pump, so its log starts empty and must hold exactly one pause and
  // one round of events.
  for (const std::string& path : {folder.File("missing"), std::string(), folder.File("sub"),
                                 folder.File("no/such/folder/x.job")}) {
    RecordingPump pump(files, path);
    DeleteFileQuietly(files, pump, path);
    EXPECT_EQ(pump.calls, (std::vector<std::string>{"sleep 1", "events"})) << path;
  }
  // The keyword struct is needed here because the function stat hides the type of the same name.
  // The log can't show that the folder survived, since it reads "events" for a folder too, so stat
  // checks it directly.
  struct stat info {};
  EXPECT_EQ(stat(folder.File("sub").c_str(), &info), 0) << "a folder is not deleted";
}

}  // namespace
}  // namespace korvel
