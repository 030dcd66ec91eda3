// The subscriber program's stand-in as the Scheduler starts it.
#include <gtest/gtest.h>

#include <string>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Two runs share one log, so the second must add its line after the first and not replace it. The
// date and time fill the first 19 characters; the comparisons skip them because they change with
// each run.
TEST(KorvelSubscriber, EachRunAppendsItsArgumentsAndTheTimeToTheLog) {
  testing::TempFolder folder;
  const std::string log = folder.File("runs.log");
  const auto first =
      testing::RunProgram(KORVEL_SUBSCRIBER_PATH, {"/Account=AllAccounts", "/ShowSession=0"},
                          {{"KORVEL_SUBSCRIBER_LOG", log}});
  const auto second = testing::RunProgram(KORVEL_SUBSCRIBER_PATH, {"/Account=main office"},
                                          {{"KORVEL_SUBSCRIBER_LOG", log}});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  ASSERT_EQ(second.exit_status, 0) << second.err;

  const std::string lines = testing::ReadFileBytes(log);
  const auto end_of_first = lines.find('\n');
  ASSERT_NE(end_of_first, std::string::npos) << lines;
  // "YYYY-MM-DD HH:MM:SS" then the arguments as given, one argument per field.
  EXPECT_EQ(lines.substr(19, end_of_first - 19), "\t/Account=AllAccounts\t/ShowSession=0");
  // Taken to the end of the file, this also proves that there are just two lines, and that an
  // argument with a space stays one field.
  EXPECT_EQ(lines.substr(end_of_first + 1 + 19), "\t/Account=main office\n");
  // Two fixed positions stand for the time's form: in "2026-01-05 09:30:00" index 4 is the first
  // dash and index 13 the first colon.
  EXPECT_EQ(lines[4], '-');
  EXPECT_EQ(lines[13], ':');
}

// An empty log setting counts as none. A log in a folder that does not exist gives exit status 1
// and an error naming the path.
TEST(KorvelSubscriber, WithoutALogTheLineGoesToStandardOutputAndAFailedWriteIsReported) {
  const auto shown =
      testing::RunProgram(KORVEL_SUBSCRIBER_PATH, {"/Account=17"}, {{"KORVEL_SUBSCRIBER_LOG", ""}});
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_EQ(shown.out.substr(19), "\t/Account=17\n");

  const auto failed = testing::RunProgram(KORVEL_SUBSCRIBER_PATH, {"/Account=17"},
                                          {{"KORVEL_SUBSCRIBER_LOG", "/no/such/folder/runs.log"}});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_NE(failed.err.find("cannot write to /no/such/folder/runs.log"), std::string::npos);
}

}  // namespace
}  // namespace korvel
