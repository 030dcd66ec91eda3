// `korvel peer` as a separate process, reached through the DDE client link the
// programs use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/linux/dde/DdeBusNames.h"
#include "platform/linux/dde/QtDbusDde.h"
#include "shared/DdeClientLink.h"
#include "support/PrivateBusDaemon.h"
#include "support/RunProgram.h"

namespace korvel {
namespace {

using namespace std::string_literals;

// Uses the path set at build time when there is one. Otherwise it goes from this binary's folder
// to the tool's: /b/peer/peer_test gives /b/peer/../tools/korvel/korvel.
std::string ToolPath() {
#ifdef KORVEL_TOOL_PATH
  return KORVEL_TOOL_PATH;
#else
  // Beside this binary's own build folder.
  char self[4096] = {};
  // readlink writes no terminating zero, so the string takes its length from the return value; a
  // failure (-1) gives an empty path.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, length > 0 ? static_cast<std::size_t>(length) : 0);
  return path.substr(0, path.rfind('/')) + "/../tools/korvel/korvel";
#endif
}

// A session bus of each test's own: `korvel peer main` always serves the same
// name, and tests may run side by side.
class PrivateBus {
 public:
  // Qt keeps bus connections by name, so the counter gives each instance in this process its own.
  // When the daemon has no address, connection_ stays null and Ready answers false.
  PrivateBus() : name_("korvel-peer-test-" + std::to_string(++count_)) {
    if (daemon_.Address().empty()) return;
    connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromStdString(daemon_.Address()), QString::fromStdString(name_)));
  }
  // The handle held here is dropped before Qt is told to forget the named connection. The daemon
  // is a member, so it outlives both steps.
  ~PrivateBus() {
    connection_.reset();
    QDBusConnection::disconnectFromBus(QString::fromStdString(name_));
  }

  bool Ready() const { return connection_ != nullptr && connection_->isConnected(); }
  const QDBusConnection& Connection() const { return *connection_; }
  std::map<std::string, std::string> Environment() const { return daemon_.Environment(); }

  // The peer announces nothing when it is ready; its name on the bus does.
  bool WaitForService(const std::string& service) const {
    // Polls for up to five seconds, handling Qt events and sleeping 20 ms between looks, and
    // answers false when the name never appears. Needs a Ready bus, since connection_ is used
    // unchecked.
    const QString name = QString::fromStdString(dde_bus::BusNameOf(service));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
      if (connection_->interface()->isServiceRegistered(name).value()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      usleep(20000);
    }
    return false;
  }

 private:
  static inline int count_ = 0;
  testing::PrivateBusDaemon daemon_;
  std::string name_;
  std::unique_ptr<QDBusConnection> connection_;
};

// Gives each test its own bus with a DDE client link on it. The members depend on each other in
// declaration order: the link uses dde_, which uses the bus, and they are destroyed in reverse.
class KorvelPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps GoogleTest from running the test body, so no test goes on without
    // a private bus.
    ASSERT_TRUE(bus_.Ready());
    link_.LinkInitialize();
  }

  testing::BackgroundProgram StartPeer(const std::vector<std::string>& arguments) {
    return testing::BackgroundProgram(ToolPath(), arguments, bus_.Environment());
  }
  bool WaitForService(const std::string& service) { return bus_.WaitForService(service); }

  PrivateBus bus_;
  // Connection() dereferences a pointer that may be null, so it is called only on a Ready bus. The
  // session bus merely lets the member be constructed; SetUp then fails the test.
  QtDbusDde dde_{bus_.Ready() ? bus_.Connection() : QDBusConnection::sessionBus()};
  DdeClientLink link_{dde_};
};

TEST_F(KorvelPeer, MainPrintsEachEventWithControlBytesEscaped) {
  testing::BackgroundProgram peer = StartPeer({"peer", "main"});
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(WaitForService(dde::kMainService));

  // A topic in other letter case is the same topic.
  link_.LinkPoke(dde::kMainService, "dde_kv_mtopic", dde::kStatusItem,
                 "Sent 3\r\n\tdone \\ \x01\x7f\0end"s, dde::kStatusTimeoutMs);
  // The topic has its usual spelling here, yet only one CONNECT line is expected below: the
  // conversation opened by the first poke is used again.
  link_.LinkExecute(dde::kMainService, dde::kMainTopic, dde::kSchedulesCommand,
                    dde::kSchedulesTimeoutMs);
  link_.LinkPoke(dde::kMainService, dde::kMainTopic, dde::kStatusItem, "", dde::kStatusTimeoutMs);
  EXPECT_FALSE(link_.LinkRequest(dde::kMainService, dde::kMainTopic, "ISHTML", 2000).has_value());
  link_.LinkDisconnect();

  // The line breaks, tab, backslash and zero byte have short escapes, while 0x01 and 0x7F become
  // \x with two upper-case digits. The s suffix on the poked text keeps what follows its zero
  // byte.
  const std::string expected =
      "CONNECT dde_kv_mtopic\n"
      "POKE STATUS Sent 3\\r\\n\\tdone \\\\ \\x01\\x7F\\0end\n"
      "EXECUTE SCHEDULES\n"
      "POKE STATUS \n"
      "REQUEST ISHTML\n"
      "DISCONNECT\n";
  EXPECT_TRUE(peer.WaitForOutput(expected, 5000)) << peer.Output();
  // The wait above is satisfied once the text appears; equality also rules out extra lines, such
  // as a second CONNECT.
  EXPECT_EQ(peer.Output(), expected);

  peer.Signal(SIGTERM);
  // Status 0 shows that the peer handles SIGTERM and ends in good order.
  EXPECT_EQ(peer.Wait(5000), 0);
}

// The expected answers are s literals because a plain C string would lose the final zero: the
// location is 12 characters and arrives as 13 bytes.
TEST_F(KorvelPeer, EditorAnswersItsItemsWithATerminatingZero) {
  const std::string service = "KV_Editor_Peer";
  testing::BackgroundProgram peer = StartPeer(
      {"peer", "editor", "--service", service, "--location", "/tmp/a b.htm", "--ishtml", "1"});
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(WaitForService(service));

  EXPECT_EQ(link_.LinkRequest(service, dde::kEditorTopic, dde::kLocationItem,
                              dde::kEditorRequestTimeoutMs),
            "/tmp/a b.htm\0"s);
  EXPECT_EQ(
      link_.LinkRequest(service, dde::kEditorTopic, dde::kIsHtmlItem, dde::kEditorRequestTimeoutMs),
      "1\0"s);
  link_.LinkPoke(service, dde::kEditorTopic, dde::kMessageItem, "<p>Hi</p>\r\n",
                 dde::kEditorPokeTimeoutMs);
  EXPECT_TRUE(peer.WaitForOutput("POKE MESSAGE <p>Hi</p>\\r\\n\n", 5000)) << peer.Output();
  EXPECT_EQ(peer.Output(),
            "CONNECT DDE_KV_ETopic\nREQUEST LOCATION\nREQUEST ISHTML\n"
            "POKE MESSAGE <p>Hi</p>\\r\\n\n");
  peer.Signal(SIGINT);
  EXPECT_EQ(peer.Wait(5000), 0);
}

// Started without --location, the editor prints the request but the client receives no value.
TEST_F(KorvelPeer, EditorWithoutAnAnswerForAnItemGivesNone) {
  const std::string service = "KV_Editor_Quiet";
  testing::BackgroundProgram peer = StartPeer({"peer", "editor", "--service", service});
  ASSERT_TRUE(WaitForService(service));
  EXPECT_FALSE(link_.LinkRequest(service, dde::kEditorTopic, dde::kLocationItem, 2000));
  EXPECT_TRUE(peer.WaitForOutput("REQUEST LOCATION\n", 5000)) << peer.Output();
}

TEST_F(KorvelPeer, RefusingPeerOpensNoConversationAndPrintsNothing) {
  testing::BackgroundProgram peer = StartPeer({"peer", "main", "--refuse"});
  ASSERT_TRUE(WaitForService(dde::kMainService));
  link_.LinkPoke(dde::kMainService, dde::kMainTopic, dde::kStatusItem, "x", 500);
  EXPECT_EQ(link_.Conversation(), 0u);
  // The output is compared after the peer has exited, so a line printed late would be caught too.
  peer.Signal(SIGTERM);
  EXPECT_EQ(peer.Wait(5000), 0);
  EXPECT_EQ(peer.Output(), "");
}

// The answer takes 3000 ms and the client waits 300, so the poke must return before the delay is
// over, while the event still reaches the output.
TEST_F(KorvelPeer, DelayedPeerIsTooSlowForAShortTimeOut) {
  testing::BackgroundProgram peer = StartPeer({"peer", "main", "--delay", "3000"});
  ASSERT_TRUE(WaitForService(dde::kMainService));
  QElapsedTimer clock;
  clock.start();
  // The peer prints the event on arrival; only its answer is late.
  link_.LinkPoke(dde::kMainService, dde::kMainTopic, dde::kStatusItem, "late", 300);
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_TRUE(peer.WaitForOutput("POKE STATUS late\n", 5000)) << peer.Output();
}

TEST_F(KorvelPeer, SecondPeerForTheSameServiceFails) {
  testing::BackgroundProgram first = StartPeer({"peer", "main"});
  // The first peer must own the bus name before the second starts; otherwise either of them could
  // be the one that is refused.
  ASSERT_TRUE(WaitForService(dde::kMainService));
  const testing::ProgramResult second =
      testing::RunProgram(ToolPath(), {"peer", "main"}, bus_.Environment());
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_NE(second.err.find("already offered"), std::string::npos) << second.err;
}

// Usage errors end with 2, apart from the 1 of a peer that could not take its name. No bus is
// passed in here. The cases include an editor without --service, a delay that is no number, and
// --service given to main.
TEST_F(KorvelPeer, WrongArgumentsAreAUsageError) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"peer"},
                                             {"peer", "other"},
                                             {"peer", "editor"},
                                             {"peer", "main", "--delay"},
                                             {"peer", "main", "--delay", "soon"},
                                             {"peer", "main", "--service", "X"}}) {
    const testing::ProgramResult result = testing::RunProgram(ToolPath(), arguments);
    EXPECT_EQ(result.exit_status, 2) << arguments.back();
    EXPECT_NE(result.err.find("usage: korvel peer"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvel
