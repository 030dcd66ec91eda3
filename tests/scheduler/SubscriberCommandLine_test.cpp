/*
 * Checks the argument text that SubscriberCommandLine builds from a job file. Each case is written
 * to disk as its own file, read back through PosixProfileFiles and compared as a whole string,
 * leading space included, so the spacing and order of the two switches count as well.
 */
#include "scheduler/SubscriberCommandLine.h"

#include <gtest/gtest.h>

#include "platform/linux/profile/PosixProfileFiles.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Both switches are expected in every case, so a missing section or key shows as its default.
// ShowSession turns on for 1, spaces around it allowed, while "yes" gives 0.
TEST(SubscriberCommandLine, AccountAndShowSessionFromTheJobFile) {
  testing::TempFolder folder;
  PosixProfileFiles profiles(folder.Path());
  const struct {
    const char* job_file;
    const char* line;
  } cases[] = {
      {"[Subscriber]\r\n", " /Account=AllAccounts /ShowSession=0"},
      {"[Subscriber]\r\nAccount=\r\n", " /Account=AllAccounts /ShowSession=0"},
      {"[Subscriber]\r\nAccount=allaccounts\r\n", " /Account=AllAccounts /ShowSession=0"},
      {"[Subscriber]\r\nAccount=ALLACCOUNTS\r\nShowSession=1\r\n",
       " /Account=AllAccounts /ShowSession=1"},
      {"[Subscriber]\r\nAccount=17\r\nShowSession=1\r\n", " /Account=17 /ShowSession=1"},
      {"[Subscriber]\r\nAccount= main office \r\n", " /Account=main office /ShowSession=0"},
      {"[Subscriber]\r\nShowSession=yes\r\n", " /Account=AllAccounts /ShowSession=0"},
      {"[Subscriber]\r\nShowSession=\r\n", " /Account=AllAccounts /ShowSession=0"},
      {"[Subscriber]\r\nShowSession= 1 \r\n", " /Account=AllAccounts /ShowSession=1"},
      {"[Job]\r\nAccount=17\r\nShowSession=1\r\n", " /Account=AllAccounts /ShowSession=0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each case a new file, s1.job first.
    const std::string job_file = folder.File("s" + std::to_string(++n) + ".job");
    testing::WriteFileBytes(job_file, c.job_file);
    EXPECT_EQ(SubscriberCommandLine(profiles, job_file), c.line) << c.job_file;
  }
}

}  // namespace
}  // namespace korvel
