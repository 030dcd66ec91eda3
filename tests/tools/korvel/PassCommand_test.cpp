// `korvel schedule pass` as a user runs it: a separate process on a private
// data folder, answering with the pass's status lines and its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/host/FolderPassLock.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Each test gets a temporary home of its own. data_ and message_ are built from home_, so home_
// must stay declared first. data_ ends in a slash because file names are appended to it directly.
class KorvelPass : public ::testing::Test {
 protected:
  KorvelPass() {
    std::filesystem::create_directory(data_);
    testing::WriteFileBytes(message_, "the message");
  }
  // Each call is a new process, so only the files in the data folder carry state from one command
  // to the next.
  testing::ProgramResult Run(const std::vector<std::string>& arguments) {
    return testing::RunProgram(KORVEL_TOOL_PATH, arguments,
                               testing::PrivateHomeEnvironment(home_, data_));
  }
  void AddMailing(const std::string& id, const std::string& date) {
    ASSERT_EQ(Run({"schedule", "add", id, date, "09:30", "mailing", "MessageFile=" + message_})
                  .exit_status,
              0);
  }

  testing::TempFolder home_;
  const std::string data_ = home_.File("data/");
  const std::string message_ = home_.File("news.kvd");
};

// The pass runs against the real clock, so one date lies well in the past and the other far in the
// future: the first item is submitted and deleted, the second only checked.
TEST_F(KorvelPass, PrintsEachStatusOfThePassAndSubmitsWhatIsDue) {
  AddMailing("news", "2026-01-05");
  AddMailing("later", "2999-01-05");

  const auto pass = Run({"schedule", "pass"});

  EXPECT_EQ(pass.exit_status, 0) << pass.err;
  EXPECT_EQ(pass.out,
            "Checking Scheduled Queue\n"
            "Checking item scheduled for : 2026-01-05 09:30:00\n"
            "Processing scheduled item (2026-01-05 09:30:00)\n"
            "Item: " + message_ + "\n"
            "Submitting scheduled item\n"
            "Submitted\n"
            "Deleting Scheduled Item\n"
            "\n"
            "Checking item scheduled for : 2999-01-05 09:30:00\n"
            "Idle\n");
  EXPECT_NE(Run({"queue", "list"}).out.find("job 1 submitted"), std::string::npos);
  // rfind with position 0 tests how the text begins. The list now starts with "later", so the
  // submitted item is gone.
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out.rfind("later\t", 0), 0u);

  // Nothing due: nothing happens, and the answer is the same.
  const auto again = Run({"schedule", "pass"});
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_EQ(again.out,
            "Checking Scheduled Queue\nChecking item scheduled for : 2999-01-05 09:30:00\nIdle\n");
}

TEST_F(KorvelPass, AFailedPassEndsWithItsErrorAndExit1) {
  AddMailing("news", "2026-01-05");
  // A folder where the job file should be: it is not missing, and not a job.
  std::filesystem::remove(data_ + "scheduler/news.job");
  std::filesystem::create_directory(data_ + "scheduler/news.job");

  const auto pass = Run({"schedule", "pass"});

  EXPECT_EQ(pass.exit_status, 1) << pass.out;
  // Cuts out the last line: the search starts before the final newline. For "a\nb\n", size 4, it
  // starts at 2, finds the newline at 1 and leaves "b\n".
  const std::string last = pass.out.substr(pass.out.rfind('\n', pass.out.size() - 2) + 1);
  EXPECT_EQ(last.rfind("Error: ", 0), 0u) << pass.out;
  EXPECT_NE(last.find(") :: korvel\n"), std::string::npos) << pass.out;
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out.rfind("news\t", 0), 0u) << "the item stays";
}

// The test process holds the lock on the data folder while the tool runs. The pass then prints no
// status line, reports on standard error, ends with 3 and leaves the item scheduled.
TEST_F(KorvelPass, WaitsForAPassElsewhereAndThenSaysTheSchedulerIsBusy) {
  AddMailing("news", "2026-01-05");
  FolderPassLock other;
  auto held = other.TryTake(data_);
  ASSERT_EQ(held.outcome, PassLock::Claim::Outcome::kTaken);

  const auto pass = Run({"schedule", "pass"});

  EXPECT_EQ(pass.exit_status, 3);
  EXPECT_EQ(pass.out, "");
  EXPECT_NE(pass.err.find("the Scheduler is busy"), std::string::npos) << pass.err;
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out.rfind("news\t", 0), 0u);
  // The lock is still held, so getting 2 and not 3 shows that a wrong argument is refused before
  // the lock matters.
  EXPECT_EQ(Run({"schedule", "pass", "now"}).exit_status, 2);
}

}  // namespace
}  // namespace korvel
