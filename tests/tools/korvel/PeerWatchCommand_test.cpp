// `korvel peer watch`: what the main program and the Delivery Console would read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Follows one watcher through a series of writes by other processes. Each new value is awaited
// before the next write, so none is overwritten before the watcher has seen it.
TEST(KorvelPeerWatch, PrintsEachShowRequestAsItChanges) {
  testing::TempFolder home;
  const std::string data = home.File("data/");
  mkdir(data.c_str(), 0700);
  // Written before the watcher starts: a request already in the file is reported as well as later
  // changes.
  testing::WriteFileBytes(data + "kv.status", "[Mailer]\r\nStatus=SHOW\r\n");
  const std::map<std::string, std::string> environment = {
      {"HOME", home.Path()}, {"XDG_CONFIG_HOME", home.File("config")}, {"KORVEL_DATA_PATH", data}};

  testing::BackgroundProgram watch(KORVEL_TOOL_PATH, {"peer", "watch"}, environment);
  ASSERT_TRUE(watch.WaitForOutput("kv.status [Mailer] Status=SHOW\n", 5000)) << watch.Output();

  const auto set = [&](const char* file, const char* section, const char* key, const char* value) {
    return testing::RunProgram(KORVEL_TOOL_PATH, {"ini", "set", data + file, section, key, value},
                               environment)
        .exit_status;
  };
  ASSERT_EQ(set("kv.status", "Mailer", "Status", "SHOWSCH"), 0);
  EXPECT_TRUE(watch.WaitForOutput("kv.status [Mailer] Status=SHOWSCH\n", 5000)) << watch.Output();
  ASSERT_EQ(set("kvmailer.dat", "Delivery Console", "Close", "-1"), 0);
  EXPECT_TRUE(watch.WaitForOutput("kvmailer.dat [Delivery Console] Close=-1\n", 5000))
      << watch.Output();
  // The same request again changes nothing the readers would see.
  ASSERT_EQ(set("kv.status", "Mailer", "Status", "SHOWSCH"), 0);
  // Going back to SHOW gives a line to wait for after the silent repeat; had the repeat been
  // printed, a second SHOWSCH line would stand before it.
  ASSERT_EQ(set("kv.status", "Mailer", "Status", "SHOW"), 0);
  const std::string expected =
      "kv.status [Mailer] Status=SHOW\n"
      "kv.status [Mailer] Status=SHOWSCH\n"
      "kvmailer.dat [Delivery Console] Close=-1\n"
      "kv.status [Mailer] Status=SHOW\n";
  // The whole text is awaited because the last line alone also occurs at the start and would match
  // at once.
  EXPECT_TRUE(watch.WaitForOutput(expected, 5000)) << watch.Output();

  watch.Signal(SIGTERM);
  watch.Wait(5000);
  // Compared again once the watcher has been stopped, to catch anything printed after the expected
  // text.
  EXPECT_EQ(watch.Output(), expected);
}

}  // namespace
}  // namespace korvel
