#include "shared/ProcessLaunch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/processes/ProcProcesses.h"
#include "programs/TestPrograms.h"
#include "support/RunProgram.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::BackgroundProgram;
using testing::CountRunning;
using testing::StageProgram;
using testing::UniqueTag;
using testing::WaitForEcho;
using testing::WaitUntilGone;

// Stand-ins sleep at most a minute, so a test that dies leaves nothing behind
// for long.
const std::map<std::string, std::string> kSleepAMinute = {{"KORVEL_TEST_SLEEP_MS", "60000"}};

class ProcessLaunchTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  testing::ScopedEnv env_;
  ProcProcesses processes_;
};

struct MatchCase {
  const char* started;  // the stand-in's file name, before the run's own ending
  const char* asked;    // the name asked for, before the same ending
  bool running;
};

// Every name carries this run's ending, so the answers cannot come from
// processes other test runs started.
const MatchCase kMatchCases[] = {
    {"kvmain", "kvmain", true},     // the program file is a full path
    {"kvmain", "/kvmain", true},    // any ending of that path
    {"oldkvmain", "kvmain", true},  // a longer name ending alike
    {"KVMAIN", "kvmain", true},     // the program's name is taken in lower case
    {"KVMAIN", "KVMAIN", false},    // the asked name is not
    {"kvmain", "KVMain", false},
    {"kvmain", "oldkvmain", false},  // longer than the name that runs
    {"kvmailer", "kvmain", false},
};

TEST_F(ProcessLaunchTest, IsProgramRunningComparesTheEndOfTheProgramFileInLowerCase) {
  for (const MatchCase& match : kMatchCases) {
    SCOPED_TRACE(std::string(match.started) + " asked as " + match.asked);
    const std::string tag = UniqueTag();
    BackgroundProgram program(StageProgram(folder_.Path(), match.started, tag), {}, kSleepAMinute);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(IsProgramRunning(processes_, match.asked + tag), match.running);
  }
}

TEST_F(ProcessLaunchTest, IsProgramRunningFollowsTheProgramStartingAndEnding) {
  const std::string ending = UniqueTag();
  const std::string name = "kvmain" + ending;
  const std::string path = StageProgram(folder_.Path(), "kvmain", ending);
  EXPECT_FALSE(IsProgramRunning(processes_, name));
  {
    BackgroundProgram program(path, {}, kSleepAMinute);
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(IsProgramRunning(processes_, name));
    program.Signal(SIGKILL);
    program.Wait(10000);
  }
  EXPECT_FALSE(IsProgramRunning(processes_, name));
}

TEST_F(ProcessLaunchTest, IsProgramRunningFindsTheBuiltProgramByItsFileName) {
  BackgroundProgram program(testing::TestProgram("kvmain"), {}, kSleepAMinute);
  ASSERT_TRUE(program.Started());
  EXPECT_TRUE(IsProgramRunning(processes_, "kvmain"));
  EXPECT_TRUE(IsProgramRunning(processes_, "programs/kvmain"));
}

TEST_F(ProcessLaunchTest, StartProgramOnceStartsNothingWhileTheProgramRuns) {
  const std::string ending = UniqueTag();
  const std::string name = "kvmailer" + ending;
  const std::string path = StageProgram(folder_.Path(), "kvmailer", ending);
  BackgroundProgram running(path, {}, kSleepAMinute);
  ASSERT_TRUE(running.Started());
  ASSERT_EQ(CountRunning(path), 1);

  const std::string echo_file = folder_.File("echo");
  env_.Set("KORVEL_TEST_ECHO_FILE", echo_file);
  env_.Set("KORVEL_TEST_SLEEP_MS", "60000");
  StartProgramOnce(processes_, folder_.Path(), name, "-x", kShowNormal);

  // A start would be complete by now: the spawn returns once the program runs.
  EXPECT_EQ(CountRunning(path), 1);
  EXPECT_FALSE(std::filesystem::exists(echo_file));
}

TEST_F(ProcessLaunchTest, StartProgramOnceStartsTheProgramFromItsFolderWhenItDoesNotRun) {
  const std::string ending = UniqueTag();
  const std::string name = "kvmain" + ending;
  const std::string path = StageProgram(folder_.Path(), "kvmain", ending);
  const std::string echo_file = folder_.File("echo");
  env_.Set("KORVEL_TEST_ECHO_FILE", echo_file);
  env_.Set("KORVEL_TEST_SLEEP_MS", "60000");

  StartProgramOnce(processes_, folder_.Path(), name, "/job \"two words\"", kShowNormal);

  const auto echo = WaitForEcho(echo_file);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->arguments, (std::vector<std::string>{path, "/job", "two words"}));
  EXPECT_EQ(CountRunning(path), 1);
  ::kill(echo->pid, SIGKILL);
  EXPECT_TRUE(WaitUntilGone(echo->pid));
}

TEST_F(ProcessLaunchTest, ShellOpenHandsParametersToTheProgramAsWindowsArgumentsWithoutAShell) {
  const std::string program = StageProgram(folder_.Path(), "kvmain", UniqueTag());
  const std::string echo_file = folder_.File("echo");
  const std::string touched = folder_.File("touched");
  env_.Set("KORVEL_TEST_ECHO_FILE", echo_file);
  env_.Set("KORVEL_TEST_SLEEP_MS", "60000");

  ShellOpen(
      processes_, program,
      "a;b $(touch " + touched + ") \"c d\" | e > f `touch " + touched + "` 'g h' \\\"i\\\" j\\\\k",
      kShowNormal, "", "", 0);

  const auto echo = WaitForEcho(echo_file);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->arguments, (std::vector<std::string>{
                                 program, "a;b", "$(touch", touched + ")", "c d", "|", "e", ">",
                                 "f", "`touch", touched + "`", "'g", "h'", "\"i\"", "j\\\\k"}));
  // A shell would have run the substitutions before the program started.
  EXPECT_FALSE(std::filesystem::exists(touched));
  ::kill(echo->pid, SIGKILL);
  EXPECT_TRUE(WaitUntilGone(echo->pid));
}

TEST_F(ProcessLaunchTest, ShellOpenGivesADocumentToTheDesktopHandler) {
  testing::FakeDesktopHandler handler(folder_.File("handler/"), env_);
  const std::string document = folder_.File("error report.htm");
  testing::WriteFileBytes(document, "<html></html>");

  ShellOpen(processes_, document, "ignored $(parameters)", kShowNormal, "", "", 0);

  EXPECT_EQ(handler.WaitForArguments(), std::vector<std::string>{document});
}

}  // namespace
}  // namespace korvel
