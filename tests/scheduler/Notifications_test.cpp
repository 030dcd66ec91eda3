/*
 * Checks that kv.status holds a single entry with the latest request, however many came before it.
 */
#include "scheduler/Notifications.h"

#include <gtest/gtest.h>

#include "platform/linux/profile/PosixProfileFiles.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

TEST(StatusRequest, ANewRequestReplacesThePreviousOne) {
  testing::TempFolder data;
  PosixProfileFiles profiles(data.File("profile/"));
  StatusRequest(profiles, data.Path(), "SHOW");
  // The same request twice would show a second line if requests were appended instead of replaced.
  StatusRequest(profiles, data.Path(), "SHOW");
  EXPECT_EQ(testing::ReadFileBytes(data.File("kv.status")), "[Mailer]\r\nStatus=SHOW\r\n");
  StatusRequest(profiles, data.Path(), "SHOWSCH");
  EXPECT_EQ(testing::ReadFileBytes(data.File("kv.status")), "[Mailer]\r\nStatus=SHOWSCH\r\n");
}

}  // namespace
}  // namespace korvel
