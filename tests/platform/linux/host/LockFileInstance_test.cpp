// The locks that keep a second Scheduler out, on temporary folders.
#include "platform/linux/host/LockFileInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace korvel {
namespace {

using Outcome = InstanceClaim::Outcome;
using testing::FilesIn;
// The owner given to a folder in the "another owner" case; its number appears again in the
// expected problem text.
constexpr uid_t kNobody = 65534;
constexpr const char* kProgram = "KVSdlr";

// Ways a lock folder's name can be taken before we come: `make` builds the
// thing at `path`, a link pointing into `elsewhere`.
struct TakenName {
  // `problem` is only the end of the expected message; the test puts the kind of folder and its
  // path in front.
  const char* what;
  std::function<void(const std::string& path, const std::string& elsewhere)> make;
  std::string problem;
};

const std::vector<TakenName> kTakenNames = {
    {"open to others",
     [](const std::string& path, const std::string&) {
       mkdir(path.c_str(), 0755);
       // The umask can take bits away from the mode given to mkdir: under 077 the folder would
       // come out as 0700 and count as private. chmod is not subject to it and sets exactly 0755.
       chmod(path.c_str(), 0755);
     },
     "is open to other users (mode 0755)"},
    {"another owner",
     [](const std::string& path, const std::string&) {
       mkdir(path.c_str(), 0700);
       // Giving a folder to another user takes root rights. A failed assertion here leaves only
       // this lambda, not the test that called it.
       ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
     },
     "belongs to another user (uid 65534)"},
    {"a file",
     [](const std::string& path, const std::string&) { testing::WriteFileBytes(path, ""); },
     "is not a folder"},
    {"a link to a private folder",
     [](const std::string& path, const std::string& elsewhere) {
       // The target is a private folder of our own that would pass every check, so the refusal has
       // to come from the link itself.
       symlink(elsewhere.c_str(), path.c_str());
     },
     "is a symbolic link"},
    {"a link to nothing",
     [](const std::string& path, const std::string& elsewhere) {
       // `elsewhere` ends in "/", so the missing target lies inside it. A folder made through the
       // link would show up there, and the tests check at their end that it is empty.
       symlink((elsewhere + "absent").c_str(), path.c_str());
     },
     "is a symbolic link"},
};

class LockFileInstanceTest : public ::testing::Test {
 protected:
  // A private folder `name` in the test's folder, ending in "/".
  std::string Folder(const std::string& name) {
    const std::string path = temp_.File(name + "/");
    mkdir(path.c_str(), 0700);
    return path;
  }
  static struct stat Status(const std::string& path) {
    struct stat info {};
    // lstat describes a link and not its target, but only while the path has no closing "/", which
    // would make it follow the link. Tests that look at a possible link therefore pass the name
    // without the separator.
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
  }

  testing::TempFolder temp_;
};

TEST_F(LockFileInstanceTest, OneCopyHoldsTheClaimUntilItEnds) {
  const std::string run = temp_.File("run/");  // made by the first claim
  auto first = std::make_unique<LockFileInstance>(run);
  EXPECT_EQ(first->ClaimSingleInstance(kProgram, "").outcome, Outcome::kClaimed);
  EXPECT_EQ(first->LockFolder(), run);
  EXPECT_EQ(Status(run).st_mode & 07777, 0700u);

  // The same runtime folder and no data folder, so it is the runtime lock that refuses this copy.
  // Being refused this way is an ordinary answer and carries no problem text.
  LockFileInstance second(run);
  const InstanceClaim refused = second.ClaimSingleInstance(kProgram, "");
  EXPECT_EQ(refused.outcome, Outcome::kHeldByAnother);
  EXPECT_EQ(refused.problem, "");

  // The claim lasts as long as the object, so destroying it is what lets a third copy in.
  first.reset();
  LockFileInstance third(run);
  EXPECT_EQ(third.ClaimSingleInstance(kProgram, "").outcome, Outcome::kClaimed);
}

TEST_F(LockFileInstanceTest, ACopyWithAnotherRuntimeFolderIsKeptOffTheSameDataFolder) {
  const std::string data = Folder("data");
  // Each copy in this test gets a runtime folder of its own, so the runtime locks never collide
  // and a refusal can only come from the lock in the data folder.
  LockFileInstance first(temp_.File("run-a/"));
  ASSERT_EQ(first.ClaimSingleInstance(kProgram, data).outcome, Outcome::kClaimed);
  const struct stat lock = Status(data + "KVSdlr.lock");
  EXPECT_TRUE(S_ISREG(lock.st_mode));
  EXPECT_EQ(lock.st_mode & 07777, 0600u);

  // The host environment answers folders as they were set, separator or not.
  for (const std::string& same : {data, data.substr(0, data.size() - 1)}) {
    LockFileInstance second(temp_.File("run-b/"));
    EXPECT_EQ(second.ClaimSingleInstance(kProgram, same).outcome, Outcome::kHeldByAnother) << same;
  }
  // `first` still holds its claim here; a different data folder is enough for both copies to run
  // side by side.
  LockFileInstance elsewhere(temp_.File("run-c/"));
  EXPECT_EQ(elsewhere.ClaimSingleInstance(kProgram, Folder("other data")).outcome,
            Outcome::kClaimed);
}

TEST_F(LockFileInstanceTest, WhereThereIsNoDataFolderOnlyTheRuntimeLockCounts) {
  testing::WriteFileBytes(temp_.File("a file"), "");
  int number = 0;
  for (const std::string& data : {std::string(), temp_.File("absent/"), temp_.File("a file")}) {
    SCOPED_TRACE(data);
    // The counter rises for each instance, giving run-1 and run-2 in the first turn and run-3 and
    // run-4 in the next. Both claims succeed in one turn although they name the same data folder,
    // which shows that no lock was taken there.
    LockFileInstance first(temp_.File("run-" + std::to_string(++number) + "/"));
    LockFileInstance second(temp_.File("run-" + std::to_string(++number) + "/"));
    EXPECT_EQ(first.ClaimSingleInstance(kProgram, data).outcome, Outcome::kClaimed);
    EXPECT_EQ(second.ClaimSingleInstance(kProgram, data).outcome, Outcome::kClaimed);
  }
  // A claim neither creates a missing data folder nor writes to a file that stands in its place.
  EXPECT_FALSE(std::filesystem::exists(temp_.File("absent")));
  EXPECT_EQ(testing::ReadFileBytes(temp_.File("a file")), "");
}

// A data lock that cannot be taken is no sign of another copy: it is reported.
TEST_F(LockFileInstanceTest, ADataLockFileThatIsNoFileIsReported) {
  // Has contents so that an open through the link that truncated or wrote the file would be
  // noticed at the end.
  const std::string target = temp_.File("target");
  testing::WriteFileBytes(target, "kept");
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string problem;
  } cases[] = {
      {"a link", [&](const std::string& path) { symlink(target.c_str(), path.c_str()); },
       "is a symbolic link"},
      {"a folder", [](const std::string& path) { mkdir(path.c_str(), 0700); },
       "cannot be opened: Is a directory"},
      {"a pipe", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
       "is not a regular file"},
  };
  int number = 0;
  for (const auto& [what, make, problem] : cases) {
    SCOPED_TRACE(what);
    const std::string data = Folder("data-" + std::to_string(++number));
    make(data + "KVSdlr.lock");
    // A runtime folder not used before leaves its lock free, so the failure comes from the data
    // folder alone.
    LockFileInstance instance(temp_.File("run-" + std::to_string(number) + "/"));
    const InstanceClaim claim = instance.ClaimSingleInstance(kProgram, data);
    EXPECT_EQ(claim.outcome, Outcome::kUnusable);
    // Compares the whole message, so the text has to name the exact lock file as well as the
    // reason.
    EXPECT_EQ(claim.problem, "the lock file " + data + "KVSdlr.lock " + problem);
  }
  EXPECT_EQ(testing::ReadFileBytes(target), "kept");
}

TEST_F(LockFileInstanceTest, AnOwnLockFolderThatIsNotPrivateIsReportedAndLeftAlone) {
  const std::string elsewhere = Folder("elsewhere");
  int number = 0;
  for (const TakenName& taken : kTakenNames) {
    SCOPED_TRACE(taken.what);
    // Kept without a closing separator, because symlink and lstat need the bare name; the
    // separator is added only where the instance is given the folder.
    const std::string path = Folder("runtime-" + std::to_string(++number)) + "korvel";
    taken.make(path, elsewhere);
    LockFileInstance instance(path + "/");

    const InstanceClaim claim = instance.ClaimSingleInstance(kProgram, "");
    EXPECT_EQ(claim.outcome, Outcome::kUnusable);
    EXPECT_EQ(claim.problem, "the lock folder " + path + "/ " + taken.problem);
    // After a claim that failed over its folder, the object has nowhere to put a lock: further
    // locks are refused and LockFolder() is empty.
    EXPECT_FALSE(instance.CreateProductMutex("Korvel5AppMutex"));
    EXPECT_EQ(instance.LockFolder(), "");
    // Status does not follow links, so only the two entries that are real folders get here. They
    // have to be as empty as they were made.
    if (S_ISDIR(Status(path).st_mode)) {
      EXPECT_EQ(FilesIn(path), std::vector<std::string>{});
    }
  }
  EXPECT_EQ(FilesIn(elsewhere), std::vector<std::string>{});
}

TEST_F(LockFileInstanceTest, AFreeSharedNameIsMadePrivateAndUsed) {
  // The parent exists but the name itself is free, so the instance makes the folder under exactly
  // this name, without a suffix.
  const std::string name = Folder("tmp") + "korvel-0/";
  LockFileInstance instance(name, LockFileInstance::Folder::kShared);
  EXPECT_EQ(instance.ClaimSingleInstance(kProgram, "").outcome, Outcome::kClaimed);
  EXPECT_EQ(instance.LockFolder(), name);
  EXPECT_EQ(Status(name).st_mode & 07777, 0700u);
  EXPECT_EQ(FilesIn(name), std::vector<std::string>{"KVSdlr.lock"});
}

// Anyone may make the shared name first; it must not keep the Scheduler from
// starting, nor be used.
TEST_F(LockFileInstanceTest, ASharedNameTakenByAnotherGivesWayToAFreshPrivateFolder) {
  const std::string elsewhere = Folder("elsewhere");
  int number = 0;
  for (const TakenName& taken : kTakenNames) {
    SCOPED_TRACE(taken.what);
    const std::string shared = Folder("tmp-" + std::to_string(++number));  // stands for /tmp
    const std::string name = shared + "korvel-0";
    const std::string data = Folder("data-" + std::to_string(number));
    taken.make(name, elsewhere);
    // Taken before the instance runs, to show afterwards that the occupied name was left as it
    // was.
    const struct stat before = Status(name);

    std::string fresh;
    {
      // The inner block ends both instances before the checks that follow it, since the fresh
      // folder goes away only with its instance. `fresh` is declared outside so that its name
      // outlives them.
      LockFileInstance instance(name + "/", LockFileInstance::Folder::kShared);
      EXPECT_EQ(instance.ClaimSingleInstance(kProgram, data).outcome, Outcome::kClaimed);
      EXPECT_TRUE(instance.CreateProductMutex("Korvel5AppMutex"));
      fresh = instance.LockFolder();
      // For "korvel-0" the replacement has to begin with "korvel-0-". An assertion is used because
      // the checks after it mean nothing without such a folder.
      ASSERT_TRUE(fresh.starts_with(name + "-")) << fresh;
      const struct stat folder = Status(fresh);
      EXPECT_TRUE(S_ISDIR(folder.st_mode));
      EXPECT_EQ(folder.st_uid, geteuid());
      EXPECT_EQ(folder.st_mode & 07777, 0700u);
      EXPECT_EQ(FilesIn(fresh), (std::vector<std::string>{"KVSdlr.lock", "Korvel5AppMutex.lock"}));

      // Another copy gets a fresh folder of its own, and the data folder's lock
      // is what keeps it out.
      LockFileInstance second(name + "/", LockFileInstance::Folder::kShared);
      // Its own runtime lock was free, yet the copy is refused; without the data folder passed to
      // both claims, nothing would connect the two.
      EXPECT_EQ(second.ClaimSingleInstance(kProgram, data).outcome, Outcome::kHeldByAnother);
    }
    const struct stat after = Status(name);
    // st_mode holds the file type as well as the permissions, so this also notices a link or file
    // that was replaced by a folder.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    if (S_ISDIR(after.st_mode)) {
      EXPECT_EQ(FilesIn(name), std::vector<std::string>{});
    }
    // A folder only this copy knew of would be left behind for good.
    EXPECT_FALSE(std::filesystem::exists(fresh)) << fresh;
  }
  EXPECT_EQ(FilesIn(elsewhere), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvel
