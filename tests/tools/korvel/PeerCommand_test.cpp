// How `korvel peer main|editor` reaches korvel-peer: the tool, copied into a
// folder of the test's own, becomes whatever korvel-peer is there, or fails
// plainly when there is none it can run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

class KorvelPeerStart : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(KORVEL_TOOL_PATH, Tool());
    ASSERT_EQ(chmod(Tool().c_str(), 0755), 0);
  }
  std::string Tool() const { return folder_.File("korvel"); }
  std::string Peer() const { return folder_.File("korvel-peer"); }
  void WritePeer(const std::string& script, mode_t mode = 0755) {
    testing::WriteFileBytes(Peer(), script);
    ASSERT_EQ(chmod(Peer().c_str(), mode), 0);
  }

  testing::TempFolder folder_;
};

TEST_F(KorvelPeerStart, PassesTheWordsAfterPeerUnchangedAndItsExitStatusBack) {
  WritePeer("#!/bin/sh\nprintf '[%s]\\n' \"$@\"\nexit 7\n");
  const testing::ProgramResult result = testing::RunProgram(
      Tool(), {"peer", "editor", "--service", "A B", "--location", "", "--ishtml", "1"});
  EXPECT_EQ(result.exit_status, 7) << result.err;
  EXPECT_EQ(result.out, "[editor]\n[--service]\n[A B]\n[--location]\n[]\n[--ishtml]\n[1]\n");
  EXPECT_EQ(result.err, "");
}

// Whoever started `korvel peer` stops the stand-in by signalling that process,
// so the tool must have become korvel-peer rather than be waiting for it.
TEST_F(KorvelPeerStart, SignalsToTheStartedProcessReachThePeer) {
  WritePeer(
      "#!/bin/sh\n"
      "trap 'echo TERM; exit 5' TERM\n"
      "echo ready\n"
      "while :; do sleep 0.1; done\n");
  testing::BackgroundProgram peer(Tool(), {"peer", "main"});
  ASSERT_TRUE(peer.WaitForOutput("ready\n", 5000)) << peer.Output();
  peer.Signal(SIGTERM);
  EXPECT_EQ(peer.Wait(5000), 5);
  EXPECT_EQ(peer.Output(), "ready\nTERM\n");
}

TEST_F(KorvelPeerStart, APeerThatCannotRunIsAFailureNamingIt) {
  const struct {
    const char* what;
    bool present;
    mode_t mode;
  } peers[] = {{"missing", false, 0}, {"not executable", true, 0644}};
  for (const auto& peer : peers) {
    std::filesystem::remove(Peer());
    if (peer.present) WritePeer("#!/bin/sh\nexit 0\n", peer.mode);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"peer", "main"},
          std::vector<std::string>{"peer", "editor", "--service", "X"}}) {
      const testing::ProgramResult result = testing::RunProgram(Tool(), arguments);
      EXPECT_EQ(result.exit_status, 1) << peer.what << ", " << arguments[1];
      EXPECT_EQ(result.out, "") << peer.what;
      EXPECT_NE(result.err.find("korvel: cannot start " + Peer() + ": "), std::string::npos)
          << peer.what << ": " << result.err;
    }
  }
}

// Which stand-in is asked for is the tool's own check: it holds without korvel-peer.
TEST_F(KorvelPeerStart, NoStandInNamedIsAUsageErrorEvenWithoutThePeer) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"peer"}, {"peer", "other"}, {"peer", "Main"}}) {
    const testing::ProgramResult result = testing::RunProgram(Tool(), arguments);
    EXPECT_EQ(result.exit_status, 2) << arguments.back();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("usage: korvel peer main", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("\n       korvel peer watch\n"), std::string::npos) << result.err;
  }
}

// Every start of the tool would load Qt if it linked it; only korvel-peer may.
TEST(KorvelToolLibraries, IncludeNoQt) {
  const testing::ProgramResult ldd = testing::RunProgram("/usr/bin/ldd", {KORVEL_TOOL_PATH});
  ASSERT_EQ(ldd.exit_status, 0) << ldd.err;
  ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
  EXPECT_EQ(ldd.out.find("libQt"), std::string::npos) << ldd.out;
}

}  // namespace
}  // namespace korvel
