#include "platform/linux/processes/ProcProcesses.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/host/RunningProgram.h"
#include "programs/TestPrograms.h"
#include "support/RunProgram.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::StageProgram;
using testing::UniqueTag;
using testing::WaitForEcho;
using testing::WaitUntilGone;
using testing::WriteFileBytes;

std::vector<std::string> AllProgramFiles(ProcProcesses& processes) {
  std::vector<std::string> names;
  processes.FindProgramFile([&](std::string_view name) {
    names.emplace_back(name);
    return false;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// A process folder of the test's own making, with entries the real one shows
// only under conditions a test cannot set up (another user's processes, kernel
// threads, processes ending while they are read).
class FakeProcTest : public ::testing::Test {
 protected:
  std::string Entry(const std::string& name) {
    const std::string path = root_.File(name + "/");
    fs::create_directories(path);
    return path;
  }
  void Link(const std::string& entry, const std::string& target) {
    fs::create_symlink(target, Entry(entry) + "exe");
  }

  testing::TempFolder root_;
  ProcProcesses processes_{root_.Path()};
};

TEST_F(FakeProcTest, TakesTheProgramLinkElseTheCommandNameAndPassesOverTheRest) {
  Link("101", "/opt/korvel/kvmain");
  Link("102", "/opt/korvel/kvmailer (deleted)");      // replaced while it runs
  Link("103", "/gone/oldkvmain");                     // the link need not lead anywhere
  WriteFileBytes(Entry("2") + "comm", "kthreadd\n");  // no program link at all
  WriteFileBytes(Entry("104") + "exe", "");           // not a link: the name stands in
  WriteFileBytes(Entry("104") + "comm", "KVMAIN\n");
  // Entries with neither, spread around the readable ones, must not end the walk.
  for (const char* id : {"1", "100", "105", "99999"}) Entry(id);
  Entry("106/comm");                      // a name that cannot be read
  WriteFileBytes(root_.File("107"), "");  // not a folder
  Link("self", "/usr/bin/kvmain");        // not a process id
  Link("12a", "/usr/bin/kvmain");
  Link("123456789012345678901234", "/usr/bin/kvmain");  // longer than any id

  EXPECT_EQ(AllProgramFiles(processes_),
            (std::vector<std::string>{"/gone/oldkvmain", "/opt/korvel/kvmailer",
                                      "/opt/korvel/kvmain", "KVMAIN", "kthreadd"}));
}

TEST_F(FakeProcTest, StopsAtTheFirstNameTheVisitorAccepts) {
  for (const char* id : {"10", "11", "12", "13"}) Link(id, std::string("/bin/p") + id);
  int visits = 0;
  EXPECT_TRUE(processes_.FindProgramFile([&](std::string_view) { return ++visits == 2; }));
  EXPECT_EQ(visits, 2);
  visits = 0;
  EXPECT_FALSE(processes_.FindProgramFile([&](std::string_view) { return ++visits == 9; }));
  EXPECT_EQ(visits, 4);
}

TEST(ProcProcessesTest, AMissingProcessFolderListsNothing) {
  testing::TempFolder folder;
  ProcProcesses processes(folder.File("absent/"));
  bool visited = false;
  EXPECT_FALSE(processes.FindProgramFile([&](std::string_view) { return visited = true; }));
  EXPECT_FALSE(visited);
}

TEST(ProcProcessesTest, TheRealProcessFolderShowsThisProgramAndAStartedOne) {
  ProcProcesses processes;
  const std::vector<std::string> before = AllProgramFiles(processes);
  EXPECT_NE(std::find(before.begin(), before.end(), RunningProgramFile()), before.end());

  const std::string program = testing::TestProgram("kvmain");
  const auto count = [&] {
    const auto names = AllProgramFiles(processes);
    return std::count(names.begin(), names.end(), program);
  };
  const auto count_before = count();
  testing::BackgroundProgram running(program, {}, {{"KORVEL_TEST_SLEEP_MS", "60000"}});
  ASSERT_TRUE(running.Started());
  EXPECT_EQ(count(), count_before + 1);
}

constexpr uid_t kNobody = 65534;

// For a forked child only: becomes user nobody for good, or ends the child.
void BecomeNobodyOrExit() {
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0) {
    _exit(2);
  }
}

// The program files user nobody finds. The search runs in a child that has
// become nobody, since this test's own user (root) may read every process; the
// names come back through a pipe, each ended by a NUL. Nothing when the child
// failed.
std::optional<std::vector<std::string>> ProgramFilesSeenByNobody() {
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  ProcProcesses processes;
  const std::function<bool(std::string_view)> send = [&channel](std::string_view name) {
    const char end = '\0';
    if (::write(channel[1], name.data(), name.size()) < 0 || ::write(channel[1], &end, 1) < 0) {
      _exit(3);
    }
    return false;
  };
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    BecomeNobodyOrExit();
    processes.FindProgramFile(send);
    _exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char chunk[4096];
  ssize_t count;
  while ((count = ::read(channel[0], chunk, sizeof chunk)) > 0) text.append(chunk, count);
  ::close(channel[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Another user's process tells its program only by the command name it chose
// for itself, which anyone can fake: it must not count as the product's program.
TEST(ProcProcessesTest, AnotherUsersProcessIsPassedOverAndTheUsersOwnIsFound) {
  testing::TempFolder folder;
  fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  const std::string notes = folder.File("notes/");
  fs::create_directory(notes);
  ASSERT_EQ(::chown(notes.c_str(), kNobody, kNobody), 0);
  const auto staged = [&](const std::string& tag) {
    const std::string path = StageProgram(folder.Path(), "kvmain", tag);
    fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    return path;
  };
  const std::string others = staged(UniqueTag());
  const std::string own = staged(UniqueTag());

  // Root's copy is the other user's from nobody's side.
  testing::BackgroundProgram other_process(others, {},
                                           {{"KORVEL_TEST_ECHO_FILE", notes + "other"}});
  ASSERT_TRUE(WaitForEcho(notes + "other").has_value());
  const std::string echo_setting = "KORVEL_TEST_ECHO_FILE=" + notes + "own";
  char* const own_argv[] = {const_cast<char*>(own.c_str()), nullptr};
  char* const own_environment[] = {const_cast<char*>(echo_setting.c_str()), nullptr};
  const pid_t own_pid = ::fork();
  if (own_pid == 0) {
    BecomeNobodyOrExit();
    ::execve(own.c_str(), own_argv, own_environment);
    _exit(4);
  }
  ASSERT_GT(own_pid, 0);
  const bool own_started = WaitForEcho(notes + "own").has_value();

  const auto seen = ProgramFilesSeenByNobody();
  ::kill(own_pid, SIGKILL);
  ::waitpid(own_pid, nullptr, 0);
  ASSERT_TRUE(own_started);
  ASSERT_TRUE(seen.has_value());
  // The kernel keeps the first 15 bytes of a program's name as its command name.
  const std::string others_command = fs::path(others).filename().string().substr(0, 15);
  for (const std::string& name : {others, others_command}) {
    EXPECT_EQ(std::count(seen->begin(), seen->end(), name), 0) << name;
  }
  EXPECT_EQ(std::count(seen->begin(), seen->end(), own), 1);
}

class ShellOpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("KORVEL_TEST_ECHO_FILE", echo_file_);
    env_.Set("KORVEL_TEST_SLEEP_MS", "60000");
  }
  void TearDown() override {
    if (started_pid_ > 0) {
      ::kill(started_pid_, SIGKILL);
      EXPECT_TRUE(WaitUntilGone(started_pid_)) << "the started program was left a zombie";
    }
  }
  // The started stand-in's report; it is killed when the test ends.
  std::optional<testing::Echo> Started() {
    auto echo = WaitForEcho(echo_file_);
    if (echo) started_pid_ = echo->pid;
    return echo;
  }

  testing::TempFolder folder_;
  testing::ScopedEnv env_;
  std::string echo_file_ = folder_.File("echo");
  int started_pid_ = 0;
  ProcProcesses processes_;
};

TEST_F(ShellOpenFileTest, AProgramRunsInTheGivenFolderDetachedFromTheCaller) {
  const std::string program = StageProgram(folder_.Path(), "kvmain", UniqueTag());
  const std::string work = folder_.File("work folder/");
  fs::create_directory(work);

  // Our own input is a pipe for the call, so the program's input tells whether
  // it was given its own.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const int our_input = ::dup(0);
  ::dup2(input[0], 0);
  processes_.ShellOpenFile(program, "", 1, work, "");
  ::dup2(our_input, 0);
  for (const int fd : {our_input, input[0], input[1]}) ::close(fd);

  const auto echo = Started();
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->arguments, std::vector<std::string>{program});
  EXPECT_EQ(echo->working_folder + "/", work);
  // Its own session: closing our terminal or session does not end it.
  std::ifstream stat("/proc/" + std::to_string(echo->pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state, parent, group, session;
  fields >> state >> parent >> group >> session;
  EXPECT_EQ(session, std::to_string(echo->pid));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(echo->pid) + "/fd/0"),
            fs::path("/dev/null"));
}

TEST_F(ShellOpenFileTest, WithoutAFolderTheProgramStartsInTheCallersFolder) {
  const std::string program = StageProgram(folder_.Path(), "kvmain", UniqueTag());
  processes_.ShellOpenFile(program, "one", 1, "", "open");
  const auto echo = Started();
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->arguments, (std::vector<std::string>{program, "one"}));
  EXPECT_EQ(fs::path(echo->working_folder), fs::current_path());
}

TEST_F(ShellOpenFileTest, OnlyTheDefaultActionStartsAnything) {
  const std::string program = StageProgram(folder_.Path(), "kvmain", UniqueTag());
  for (const char* verb : {"print", "edit", "runas"}) {
    processes_.ShellOpenFile(program, "", 1, "", verb);
    EXPECT_EQ(testing::CountRunning(program), 0) << verb;
  }
  processes_.ShellOpenFile(program, "", 1, "", "OPEN");
  EXPECT_TRUE(Started().has_value());
}

TEST_F(ShellOpenFileTest, WhatIsNoExecutableFileGoesToTheDesktopHandlerAlone) {
  testing::FakeDesktopHandler handler(folder_.File("handler/"), env_);
  const std::string not_executable = StageProgram(folder_.Path(), "kvmain", UniqueTag());
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const std::string document = folder_.File("result.htm");
  WriteFileBytes(document, "<html></html>");
  const std::string subfolder = folder_.File("reports");
  fs::create_directory(subfolder);

  for (const std::string& file :
       {document, not_executable, subfolder, std::string("https://example.com/a?b=c&d")}) {
    SCOPED_TRACE(file);
    fs::remove(folder_.File("handler/opened"));
    processes_.ShellOpenFile(file, "-x \"y z\"", 1, "", "");
    EXPECT_EQ(handler.WaitForArguments(), std::vector<std::string>{file});
  }
  EXPECT_EQ(testing::CountRunning(not_executable), 0);
}

}  // namespace
}  // namespace korvel
