// The client link against a real server on the (private) session bus. The server
// lives in this process but on its own bus connection, so every call travels
// through the bus daemon as it would between two programs.
#include "shared/DdeClientLink.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/AsciiCase.h"
#include "platform/linux/dde/QtDbusDde.h"
#include "platform/linux/dde/QtDbusDdeServer.h"

namespace korvel {
namespace {

using namespace std::string_literals;

// The server's accept handler compares a topic with this one while ignoring ASCII letter case, so
// the last test can ask for it in lower case and still be accepted.
constexpr char kTopic[] = "DDE_KV_MTopic";

// One event as the server's handlers saw it. Fields an event does not carry stay zero or empty; a
// CONNECT puts its topic in item, since it has no item of its own.
struct Received {
  std::string kind;  // CONNECT, EXECUTE, POKE, REQUEST, DISCONNECT
  std::string item;
  std::uint32_t format = 0;
  std::string data;
};

// Runs events until `done` holds or about two seconds have passed.
bool RunEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before any event runs, so one that already holds returns at once.
  while (!done() && clock.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Asked once more after the loop, so a condition met by the last batch of events counts even if
  // the two seconds ran out meanwhile.
  return done();
}

// Runs a link and a server side by side and compares what the link reports with what the server's
// handlers recorded in received_. Tests start the server themselves, because some need none, a
// slow one or one that refuses.
class DdeClientLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A service name of each test's own, so one test's departing server never
    // meets the next test's client.
    service_ = "KV_"s + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Without an instance every exchange of the link does nothing, so a test that expects silence
    // would pass for the wrong reason; hence the fatal check that follows.
    link_.LinkInitialize();
    ASSERT_NE(link_.Instance(), 0u);
  }

  // Puts a recording server on the bus under service_. With refuse set, accept turns down every
  // topic; delay_ms goes to the server and makes its answers late. The ASSERT at the end leaves
  // only this helper, so the calling test still runs on after a failed registration.
  void StartServer(int delay_ms = 0, bool refuse = false) {
    QtDbusDdeServer::Handlers handlers;
    // refuse is captured by value because the handler is called long after StartServer has
    // returned.
    handlers.accept = [refuse](const std::string& topic) {
      return !refuse && SameLettersAscii(topic, kTopic);
    };
    handlers.connected = [this](std::uint32_t, const std::string& topic) {
      received_.push_back({"CONNECT", topic, 0, ""});
    };
    handlers.execute = [this](std::uint32_t, const std::string& command) {
      received_.push_back({"EXECUTE", "", 0, command});
      return true;
    };
    handlers.poke = [this](std::uint32_t, const std::string& item, std::uint32_t format,
                           const std::string& data) {
      received_.push_back({"POKE", item, format, data});
      return true;
    };
    handlers.request = [this](std::uint32_t, const std::string& item,
                              std::uint32_t format) -> std::optional<std::string> {
      received_.push_back({"REQUEST", item, format, ""});
      // The s suffix keeps the zero byte, so the answer is two bytes long. Built from a plain
      // literal it would end at the zero and be one byte.
      if (SameLettersAscii(item, "ISHTML")) return "1\0"s;
      return std::nullopt;
    };
    handlers.disconnected = [this](std::uint32_t) {
      received_.push_back({"DISCONNECT", "", 0, ""});
    };
    // The new server is constructed before the assignment destroys an old one. A test that
    // restarts the server must therefore reset server_ first, or both would exist under the same
    // service name.
    server_ = std::make_unique<QtDbusDdeServer>(service_, std::move(handlers), delay_ms);
    ASSERT_TRUE(server_->Registered()) << server_->Error();
  }

  int Count(const std::string& kind) const {
    int count = 0;
    for (const Received& event : received_) count += event.kind == kind ? 1 : 0;
    return count;
  }

  // LinkPoke's outcome is not looked at here: tests judge a poke by what arrives in received_ or
  // by the link's state afterwards.
  void Poke(const std::string& text = "x", std::uint32_t timeout_ms = 2000) {
    link_.LinkPoke(service_, kTopic, "STATUS", text, timeout_ms);
  }

  std::string service_;
  std::vector<Received> received_;
  QtDbusDde dde_;
  DdeClientLink link_{dde_};
  // Members are destroyed in reverse order, and that order matters: the server goes first, while
  // received_, which its handlers write to, still exists, and link_ goes before dde_, which it was
  // built on.
  std::unique_ptr<QtDbusDdeServer> server_;
};

TEST_F(DdeClientLinkTest, EachTransactionCarriesItsBytesAndFormatExactly) {
  StartServer();
  struct Case {
    const char* name;
    std::function<void()> send;
    Received expected;
  };
  // The expected values using the s suffix carry a zero inside: "a\0b"s is three bytes, and a link
  // that measured the text up to its first zero would deliver only "a".
  const std::vector<Case> cases = {
      {"execute: the command without a terminating zero",
       [&] { link_.LinkExecute(service_, kTopic, "SCHEDULES", 2000); },
       {"EXECUTE", "", kDdeFormatNone, "SCHEDULES"}},
      {"poke: text bytes as given, CF_TEXT",
       [&] { Poke("Sent 3\r\n\ttab \\ \x01\xc3\xa9"); },
       {"POKE", "STATUS", kCfText, "Sent 3\r\n\ttab \\ \x01\xc3\xa9"}},
      {"poke: an empty text is a transaction with no data bytes",
       [&] { Poke(""); },
       {"POKE", "STATUS", kCfText, ""}},
      {"poke: a zero inside the text is sent too",
       [&] { Poke("a\0b"s); },
       {"POKE", "STATUS", kCfText, "a\0b"s}},
      {"request: no data, CF_TEXT, the item",
       [&] { link_.LinkRequest(service_, kTopic, "ISHTML", 2000); },
       {"REQUEST", "ISHTML", kCfText, ""}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    received_.clear();
    test.send();
    ASSERT_FALSE(received_.empty());
    // The last event is the transaction itself. In the first case the link also has to open the
    // conversation, so received_ holds CONNECT and then EXECUTE; later cases reuse that
    // conversation.
    const Received& got = received_.back();
    EXPECT_EQ(got.kind, test.expected.kind);
    EXPECT_EQ(got.item, test.expected.item);
    EXPECT_EQ(got.format, test.expected.format);
    EXPECT_EQ(got.data, test.expected.data);
  }
  // Each exchange needs string handles for its names, and they must all be freed again once the
  // exchange is over.
  EXPECT_EQ(dde_.LiveStringHandles(), 0u);
}

TEST_F(DdeClientLinkTest, RequestAnswerKeepsEveryByteTheServerSent) {
  StartServer();
  const std::optional<std::string> answer = link_.LinkRequest(service_, kTopic, "ISHTML", 2000);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "1\0"s);
  EXPECT_EQ(answer->size(), 2u);

  // An item the server has no data for: no answer, and the conversation stays.
  const DdeConversationId conversation = link_.Conversation();
  // The request handler has data only for ISHTML, so LOCATION comes back as an answer without
  // data, which must not be taken for a broken conversation.
  EXPECT_FALSE(link_.LinkRequest(service_, kTopic, "LOCATION", 2000).has_value());
  EXPECT_EQ(link_.Conversation(), conversation);
  EXPECT_EQ(dde_.LiveStringHandles(), 0u);
}

TEST_F(DdeClientLinkTest, ConversationIsKeptBetweenExchanges) {
  StartServer();
  Poke("one");
  const DdeConversationId conversation = link_.Conversation();
  ASSERT_NE(conversation, 0u);
  link_.LinkExecute(service_, kTopic, "SCHEDULES", 2000);
  Poke("two");
  EXPECT_EQ(link_.Conversation(), conversation);
  // The server's view backs up the unchanged id: three exchanges, of two kinds, reached it through
  // a single CONNECT.
  EXPECT_EQ(Count("CONNECT"), 1);
  EXPECT_EQ(Count("POKE"), 2);
  EXPECT_EQ(Count("EXECUTE"), 1);
}

TEST_F(DdeClientLinkTest, ConversationEndedByTheServerIsOpenedAnew) {
  StartServer();
  Poke("before");
  ASSERT_NE(link_.Conversation(), 0u);
  ASSERT_EQ(server_->Conversations().size(), 1u);
  server_->EndConversation(server_->Conversations().front());
  // The server's ending reaches the client as a bus message, so the link still holds the old id
  // until events have run.
  ASSERT_TRUE(RunEventsUntil([&] { return link_.Conversation() == 0; }));
  EXPECT_EQ(dde_.OpenConversations(), 0u);

  Poke("after");
  EXPECT_NE(link_.Conversation(), 0u);
  // One CONNECT for "before" and one for "after"; received_ is not cleared in between.
  EXPECT_EQ(Count("CONNECT"), 2);
  ASSERT_EQ(received_.back().kind, "POKE");
  EXPECT_EQ(received_.back().data, "after");
}

TEST_F(DdeClientLinkTest, ConversationWithAServerThatLeftTheBusIsOpenedAnew) {
  StartServer();
  Poke("before");
  ASSERT_NE(link_.Conversation(), 0u);
  server_.reset();
  // The next server takes the same service name, so the test first waits until the link has
  // dropped the conversation with the old one.
  ASSERT_TRUE(RunEventsUntil([&] { return link_.Conversation() == 0; }));

  // Drops the first server's events, so that index 0 and 1 below are the new server's CONNECT and
  // POKE.
  received_.clear();
  StartServer();
  Poke("after");
  EXPECT_NE(link_.Conversation(), 0u);
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0].kind, "CONNECT");
  EXPECT_EQ(received_[1].data, "after");
}

TEST_F(DdeClientLinkTest, WithoutAServerEveryExchangeReturnsQuietly) {
  link_.LinkExecute(service_, kTopic, "SCHEDULES", 2000);
  Poke("status");
  EXPECT_FALSE(link_.LinkRequest(service_, kTopic, "ISHTML", 2000).has_value());
  // Each of the three exchanges had to try a connection of its own, and none may leave a half-open
  // conversation or a string handle behind.
  EXPECT_EQ(link_.Conversation(), 0u);
  EXPECT_EQ(dde_.LiveStringHandles(), 0u);
  EXPECT_EQ(dde_.OpenConversations(), 0u);
  // The link read each failure, which left nothing behind.
  EXPECT_EQ(link_.LinkReadLastError(), kDmlErrNoError);
}

TEST_F(DdeClientLinkTest, WithoutAnInstanceEveryExchangeDoesNothing) {
  // A willing server is running, so an empty received_ at the end shows that the link itself held
  // back, not that nobody was listening.
  StartServer();
  link_.LinkUninitialize();
  ASSERT_EQ(link_.Instance(), 0u);
  link_.LinkExecute(service_, kTopic, "SCHEDULES", 2000);
  Poke("status");
  EXPECT_FALSE(link_.LinkRequest(service_, kTopic, "ISHTML", 2000).has_value());
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(dde_.LiveStringHandles(), 0u);
}

TEST_F(DdeClientLinkTest, RefusedConnectLeavesNoConversation) {
  StartServer(0, /*refuse=*/true);
  Poke("status");
  EXPECT_FALSE(link_.LinkRequest(service_, kTopic, "ISHTML", 2000).has_value());
  EXPECT_EQ(link_.Conversation(), 0u);
  // Not even a CONNECT is recorded, because the connected handler is called only for an accepted
  // topic.
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(dde_.LiveStringHandles(), 0u);
}

TEST_F(DdeClientLinkTest, ReadingTheLastErrorResetsIt) {
  StartServer(0, /*refuse=*/true);
  // A failure the link has not read yet: a refused conversation, made directly.
  const DdeStringHandle service = dde_.CreateStringHandle(link_.Instance(), service_);
  const DdeStringHandle topic = dde_.CreateStringHandle(link_.Instance(), kTopic);
  // The connection is made with the link's own instance, since that is the instance whose error
  // LinkReadLastError reads. Going through the link would not do: it reads its failures itself and
  // would leave none to find.
  EXPECT_EQ(dde_.Connect(link_.Instance(), service, topic), 0u);
  EXPECT_EQ(link_.LinkReadLastError(), kDmlErrNoConvEstablished);
  EXPECT_EQ(link_.LinkReadLastError(), kDmlErrNoError);
  // These two handles were created by hand, outside the link, and so have to be freed by hand.
  dde_.FreeStringHandle(link_.Instance(), service);
  dde_.FreeStringHandle(link_.Instance(), topic);
}

TEST_F(DdeClientLinkTest, SlowServerGivesNoAnswerAfterTheTimeOut) {
  constexpr std::uint32_t kTimeoutMs = 200;
  StartServer(/*delay_ms=*/3000);
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(link_.LinkRequest(service_, kTopic, "ISHTML", kTimeoutMs).has_value());
  // Far below the server's delay: the link gave up instead of waiting it out.
  EXPECT_LT(clock.elapsed(), 5 * kTimeoutMs);
  // A time-out leaves the conversation open.
  EXPECT_NE(link_.Conversation(), 0u);
  EXPECT_EQ(dde_.LiveStringHandles(), 0u);
}

TEST_F(DdeClientLinkTest, EventsRunWhileATransactionWaits) {
  StartServer(/*delay_ms=*/300);
  bool timer_fired = false;
  // The test runs no events itself, so the timer can fire only if LinkRequest runs them while it
  // waits. At 20 ms it falls well inside the server's 300 ms delay.
  QTimer::singleShot(20, [&] { timer_fired = true; });
  const std::optional<std::string> answer = link_.LinkRequest(service_, kTopic, "ISHTML", 5000);
  EXPECT_TRUE(timer_fired);
  EXPECT_EQ(answer, "1\0"s);
}

TEST_F(DdeClientLinkTest, TransactionStartedInsideTheWaitIsRefused) {
  StartServer(/*delay_ms=*/300);
  Poke("open");  // the conversation the inner calls will use
  const DdeConversationId conversation = link_.Conversation();
  ASSERT_NE(conversation, 0u);
  received_.clear();

  // Starts with a value on purpose: if the timer never fired, the check for an empty answer below
  // would fail instead of passing unnoticed.
  std::optional<std::string> inner_answer = "not run";
  std::uint32_t inner_error = 0;
  // Shares dde_ with link_, so its poke shows that the refusal covers the whole port and not just
  // the link that is waiting.
  DdeClientLink other_link(dde_);
  other_link.LinkInitialize();
  // Capturing locals by reference works here because the timer fires inside the LinkRequest below,
  // while they are all still alive.
  QTimer::singleShot(20, [&] {
    // Straight through the port, and through a second link and this link.
    const DdeStringHandle item = dde_.CreateStringHandle(link_.Instance(), "STATUS");
    inner_answer =
        dde_.ClientTransaction(conversation, DdeTransaction::kPoke, "inner", item, kCfText, 2000);
    // Read straight after the refused transaction, before the pokes below can change the last
    // error.
    inner_error = dde_.GetLastError(link_.Instance());
    dde_.FreeStringHandle(link_.Instance(), item);
    other_link.LinkPoke(service_, kTopic, "STATUS", "other link", 2000);
    Poke("same link");
  });
  const std::optional<std::string> answer = link_.LinkRequest(service_, kTopic, "ISHTML", 5000);

  EXPECT_EQ(answer, "1\0"s);
  EXPECT_FALSE(inner_answer.has_value());
  EXPECT_EQ(inner_error, kDmlErrReentrancy);
  EXPECT_EQ(Count("POKE"), 0);
  // other_link has no conversation yet, so its poke would first have to connect; no CONNECT means
  // that step was held back during the wait as well.
  EXPECT_EQ(Count("CONNECT"), 0);
  EXPECT_EQ(dde_.LiveStringHandles(), 0u);
  // The refused exchanges left the links able to exchange again.
  other_link.LinkPoke(service_, kTopic, "STATUS", "later", 2000);
  EXPECT_EQ(Count("POKE"), 1);
}

TEST_F(DdeClientLinkTest, DisconnectAndUninitializeEndTheServersConversation) {
  StartServer();
  Poke("open");
  link_.LinkDisconnect();
  EXPECT_EQ(link_.Conversation(), 0u);
  // The link forgets its conversation at once, but the server learns of it over the bus, so its
  // DISCONNECT shows up only after events have run.
  ASSERT_TRUE(RunEventsUntil([&] { return Count("DISCONNECT") == 1; }));

  Poke("again");
  EXPECT_EQ(Count("CONNECT"), 2);
  // Called with the conversation from "again" still open, so it is uninitializing itself that has
  // to end it.
  link_.LinkUninitialize();
  EXPECT_EQ(link_.Instance(), 0u);
  ASSERT_TRUE(RunEventsUntil([&] { return Count("DISCONNECT") == 2; }));
  EXPECT_EQ(dde_.OpenConversations(), 0u);
}

TEST_F(DdeClientLinkTest, ServiceAndTopicNamesIgnoreLetterCase) {
  StartServer();
  std::string folded = service_;
  for (char& c : folded) c = LowerAscii(c);
  // The server is registered under the mixed-case name and is asked for with every letter of
  // service and topic in lower case.
  link_.LinkPoke(folded, "dde_kv_mtopic", "STATUS", "x", 2000);
  EXPECT_EQ(Count("POKE"), 1);
}

}  // namespace
}  // namespace korvel
