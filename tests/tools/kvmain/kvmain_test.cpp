// kvmain on the session bus: the main program's DDE topic, served as
// `korvel peer main` serves it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "support/PrivateBusDaemon.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

TEST(Kvmain, AnswersTheMainTopicAsKorvelPeerMainAndServesItAlone) {
  testing::PrivateBusDaemon bus;
  ASSERT_FALSE(bus.Address().empty());
  testing::TempFolder home;
  mkdir(home.File("data").c_str(), 0700);
  std::map<std::string, std::string> environment =
      testing::PrivateHomeEnvironment(home, home.File("data/"));
  environment.merge(bus.Environment());

  testing::BackgroundProgram kvmain(KORVEL_KVMAIN_PATH, {}, environment);
  // Printed once the topic is served.
  ASSERT_TRUE(kvmain.WaitForOutput(" with no arguments\n", 10000)) << kvmain.Output();
  const std::string start = kvmain.Output();

  // What a pass run by `korvel schedule pass` tells the main program.
  const testing::ProgramResult told = testing::RunProgram(
      KORVEL_PEER_PATH, {"tell", "refresh", "status", "Sent 3\r\n"}, environment);
  EXPECT_EQ(told.exit_status, 0) << told.err;
  const std::string expected = start +
                               "CONNECT DDE_KV_MTopic\n"
                               "EXECUTE SCHEDULES\n"
                               "POKE STATUS Sent 3\\r\\n\n"
                               "DISCONNECT\n";
  EXPECT_TRUE(kvmain.WaitForOutput(expected, 5000)) << kvmain.Output();

  const testing::ProgramResult second = testing::RunProgram(KORVEL_KVMAIN_PATH, {}, environment);
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err.rfind("kvmain: ", 0), 0u) << second.err;
  EXPECT_NE(second.err.find("already offered"), std::string::npos) << second.err;

  kvmain.Signal(SIGINT);
  EXPECT_EQ(kvmain.Wait(5000), 0);
  EXPECT_EQ(kvmain.Output(), expected);
}

}  // namespace
}  // namespace korvel
