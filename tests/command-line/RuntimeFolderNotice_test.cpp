// Without XDG_RUNTIME_DIR the programs say once, in their own words, what they
// use instead, and Qt's own warning about it does not reach the user.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void ExpectOurLineOnly(const std::string& err, const std::string& program) {
  EXPECT_EQ(Count(err, program + ": XDG_RUNTIME_DIR is not set; "), 1u) << err;
  EXPECT_EQ(Count(err, "Qt's runtime files in /"), 1u) << err;
  EXPECT_EQ(err.find("QStandardPaths"), std::string::npos) << err;
}

TEST(RuntimeFolderNotice, TransformSaysItOnceInItsOwnWords) {
  testing::TempFolder home;
  auto environment = testing::PrivateHomeEnvironment(home, "");
  environment["XDG_RUNTIME_DIR"] = "";
  environment["QT_QPA_PLATFORM"] = "offscreen";
  const auto installed = testing::RunProgram(KORVEL_TRANSFORM_PATH, {"/INSTALL"}, environment);
  EXPECT_EQ(installed.exit_status, 0) << installed.err;
  ExpectOurLineOnly(installed.err, "transform");
}

TEST(RuntimeFolderNotice, KVSdlrNamesItsLockFolderToo) {
  testing::TempFolder home;
  auto environment = testing::PrivateHomeEnvironment(home, home.File("data/"));
  environment["XDG_RUNTIME_DIR"] = "";
  environment["QT_QPA_PLATFORM"] = "offscreen";
  // Standard error joins standard output, which is what a running program is read by.
  testing::BackgroundProgram scheduler("/bin/sh", {"-c", "exec \"$0\" 2>&1", KORVEL_SCHEDULER_PATH},
                                       environment);
  const bool started = scheduler.WaitForOutput("KVSdlr started", 30000);
  // Without XDG_RUNTIME_DIR every KVSdlr of this user takes its lock in the one
  // /tmp/korvel-UID/; the same notice is seen on transform above.
  if (!started && scheduler.Output().find("KVSdlr is already running") != std::string::npos) {
    GTEST_SKIP() << "another KVSdlr of this user runs without XDG_RUNTIME_DIR and holds its lock";
  }
  ASSERT_TRUE(started) << scheduler.Output();
  scheduler.Signal(SIGTERM);
  ASSERT_TRUE(scheduler.WaitForOutput("KVSdlr ended", 30000)) << scheduler.Output();
  EXPECT_EQ(scheduler.Wait(30000), 0);
  ExpectOurLineOnly(scheduler.Output(), "KVSdlr");
  EXPECT_NE(scheduler.Output().find("its locks in /tmp/korvel-"), std::string::npos)
      << scheduler.Output();
}

}  // namespace
}  // namespace korvel
