// The pass lock of a data folder, on temporary folders and across processes.
#include "platform/linux/host/FolderPassLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace korvel {
namespace {

using Outcome = PassLock::Claim::Outcome;

// The members go in reverse order, so `locks_` is destroyed while the temporary folder still
// exists.
class FolderPassLockTest : public ::testing::Test {
 protected:
  // A folder `name` in the test's folder, ending in "/".
  std::string Folder(const std::string& name) {
    // The parent has to exist already, since mkdir makes one level only. A name used twice in one
    // test fails the expectation below.
    const std::string path = temp_.File(name + "/");
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    return path;
  }

  testing::TempFolder temp_;
  FolderPassLock locks_;
};

// A child process that takes the lock of `folder` and holds it until the
// object goes or the child is killed.
class LockInChild {
 public:
  // Two pipes join parent and child: `ready` carries the child's one-byte answer, and `release`
  // keeps the child alive for as long as the parent holds its writing end. The constructor returns
  // only after the answer has come or the child has gone, so Taken() is settled from then on.
  explicit LockInChild(const std::string& folder) {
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
      // The child has to drop its own copy of the writing end; while it kept one, the read below
      // would never see the end of the pipe.
      close(release[1]);
      FolderPassLock locks;
      const PassLock::Claim claim = locks.TryTake(folder);
      const char answer = claim.outcome == Outcome::kTaken ? 'T' : 'E';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      char byte;
      // No byte is ever written here. The read blocks until the parent closes its end and then
      // returns 0, while an interrupting signal only makes it start again.
      while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
      }
      // _exit runs no destructors, so `claim` does not free the lock; it goes with the process.
      _exit(0);
    }
    // With the parent's copy closed, a child that dies before answering makes the read below
    // return 0 instead of blocking forever.
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char answer = 0;
    // A failed fork leaves `pid_` at -1 and skips the read, so the lock counts as not taken.
    taken_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'T';
    close(ready[0]);
  }
  ~LockInChild() {
    // Closing comes before waiting: the child ends only when this pipe closes, so the other order
    // would wait forever.
    if (release_fd_ >= 0) close(release_fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  LockInChild(const LockInChild&) = delete;
  LockInChild& operator=(const LockInChild&) = delete;

  bool Taken() const { return taken_; }
  // Ends the child as a crash would, without letting it free anything itself.
  void Kill() {
    // SIGKILL cannot be caught, so the child runs no more code of its own. Waiting makes sure it
    // is gone before the caller tries the lock, and the -1 keeps the destructor from waiting for
    // it a second time.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool taken_ = false;
};

TEST_F(FolderPassLockTest, OneClaimHoldsTheFolderUntilItsLockGoes) {
  const std::string data = Folder("data");
  PassLock::Claim first = locks_.TryTake(data);
  ASSERT_EQ(first.outcome, Outcome::kTaken);
  ASSERT_NE(first.held, nullptr);

  // The folder as the environment may answer it, with or without a separator.
  for (const std::string& same : {data, data.substr(0, data.size() - 1)}) {
    const PassLock::Claim second = locks_.TryTake(same);
    EXPECT_EQ(second.outcome, Outcome::kHeldByAnother) << same;
    EXPECT_EQ(second.held, nullptr);
    EXPECT_EQ(second.problem, "");
  }
  // A second lock object in the same process is refused too, so the exclusion does not rest on
  // what `locks_` itself remembers.
  EXPECT_EQ(FolderPassLock().TryTake(data).outcome, Outcome::kHeldByAnother);
  EXPECT_EQ(locks_.TryTake(Folder("other data")).outcome, Outcome::kTaken);

  // Dropping `held` is what frees the folder; `first` itself stays in scope with its old outcome.
  first.held.reset();
  const PassLock::Claim again = locks_.TryTake(data);
  EXPECT_EQ(again.outcome, Outcome::kTaken);
  EXPECT_NE(again.held, nullptr);
}

TEST_F(FolderPassLockTest, ALockFileOutlivesItsHolderAndStaysPrivate) {
  const std::string data = Folder("data");
  // Takes and frees the lock in one statement, so what is examined below is the file left behind
  // with no holder.
  locks_.TryTake(data).held.reset();
  struct stat info {};
  ASSERT_EQ(lstat((data + FolderPassLock::kLockName).c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(testing::FilesIn(data), std::vector<std::string>{FolderPassLock::kLockName});
}

TEST_F(FolderPassLockTest, AnotherProcessHoldsTheLockUntilItEndsOrDies) {
  const std::string data = Folder("data");
  {
    LockInChild other(data);
    ASSERT_TRUE(other.Taken());
    EXPECT_EQ(locks_.TryTake(data).outcome, Outcome::kHeldByAnother);
  }
  // This claim is a temporary that frees the lock at the end of the statement, which leaves it to
  // the next child.
  EXPECT_EQ(locks_.TryTake(data).outcome, Outcome::kTaken);

  LockInChild crashing(data);
  ASSERT_TRUE(crashing.Taken());
  EXPECT_EQ(locks_.TryTake(data).outcome, Outcome::kHeldByAnother);
  crashing.Kill();
  EXPECT_EQ(locks_.TryTake(data).outcome, Outcome::kTaken);
}

TEST_F(FolderPassLockTest, NoLockWhereNoneCanBeMadeAndTheProblemSaysWhere) {
  testing::WriteFileBytes(temp_.File("a file"), "");
  const std::string taken_by_folder = Folder("taken by a folder");
  Folder(std::string("taken by a folder/") + FolderPassLock::kLockName);
  const std::string taken_by_link = Folder("taken by a link");
  // The link points at a name that does not exist, so an open that followed it and created the
  // file would leave "elsewhere" behind. The last check of the test looks for that.
  ASSERT_EQ(
      symlink(temp_.File("elsewhere").c_str(), (taken_by_link + FolderPassLock::kLockName).c_str()),
      0);
  const std::string taken_by_pipe = Folder("taken by a pipe");
  ASSERT_EQ(mkfifo((taken_by_pipe + FolderPassLock::kLockName).c_str(), 0600), 0);
  // `problem` need only occur somewhere in the text. The file case is passed without a separator
  // yet expected with one: "a file" is reported as "a file/", and the added separator is why the
  // reason is ENOTDIR.
  const struct {
    const char* what;
    std::string folder;
    std::string problem;  // part of the problem's text
  } cases[] = {
      {"a missing folder", temp_.File("absent/"),
       temp_.File("absent/") + " cannot be opened: " + strerror(ENOENT)},
      {"a file for a folder", temp_.File("a file"),
       temp_.File("a file/") + " cannot be opened: " + strerror(ENOTDIR)},
      {"a folder in the lock file's place", taken_by_folder,
       taken_by_folder + FolderPassLock::kLockName},
      {"a link in the lock file's place", taken_by_link,
       taken_by_link + FolderPassLock::kLockName + " is a symbolic link"},
      {"a pipe in the lock file's place", taken_by_pipe,
       taken_by_pipe + FolderPassLock::kLockName + " is not a regular file"},
      {"no folder at all", "", "no data folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PassLock::Claim claim = locks_.TryTake(c.folder);
    EXPECT_EQ(claim.outcome, Outcome::kUnusable);
    EXPECT_EQ(claim.held, nullptr);
    EXPECT_NE(claim.problem.find(c.problem), std::string::npos) << claim.problem;
  }
  EXPECT_FALSE(std::filesystem::exists(temp_.File("elsewhere")));
}

}  // namespace
}  // namespace korvel
