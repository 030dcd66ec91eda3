/*
 * Checks the path and file helpers of modTools against real files in a temporary folder, reached
 * through PosixFileSystem. The FolderOfPath cases are a plain table, while the delete tests hand
 * DeleteFileQuietly a RecordingPump, which logs the pause and the event processing as strings in
 * call order. Comparing that log shows that both steps ran, in which order, and whether the file
 * was gone by then.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "platform/linux/host/PosixFileSystem.h"
#include "shared/modTools.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using modTools::DeleteFileQuietly;
using modTools::FileExists;
using modTools::FolderOfPath;

// A path that ends in a separator comes back whole, and one without a separator gives an empty
// string. Doubled separators are not collapsed: "a//b" gives "a//".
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
  // The explicit length 8 keeps the NUL inside the string (3 + 1 + 4 characters); without it the
  // name would end at "bad".
  EXPECT_FALSE(FileExists(files, std::string("bad\0name", 8)));
}

// Stands in for the message loop so the test can see the pause and the event
// processing happen after the delete.
class RecordingPump final : public Pump {
 public:
  explicit RecordingPump(const FileSystem& files, std::string watched)
      : files_(files), watched_(std::move(watched)) {}
  void Sleep(std::chrono::milliseconds duration) override {
    calls.push_back("sleep " + std::to_string(duration.count()));
  }
  // The size is looked up when events run, so a delete that came later would be logged as "events
  // (file still there)" and fail the comparison.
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
  for (const std::string& path : {folder.File("missing"), std::string(), folder.File("sub"),
                                 folder.File("no/such/folder/x.job")}) {
    RecordingPump pump(files, path);
    DeleteFileQuietly(files, pump, path);
    EXPECT_EQ(pump.calls, (std::vector<std::string>{"sleep 1", "events"})) << path;
  }
  struct stat info {};
  EXPECT_EQ(stat(folder.File("sub").c_str(), &info), 0) << "a folder is not deleted";
}

}  // namespace
}  // namespace korvel
