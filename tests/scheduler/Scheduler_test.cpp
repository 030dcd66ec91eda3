// The start-up, close-request and shut-down sequences over the real registry
// and settings files on temporary folders. The window is a recording stand-in:
// the real one is exercised offscreen by the program's own tests.
#include "scheduler/Scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scheduler/ScheduledItem.h"
#include "shared/cRegistry.h"
#include "support/RecordingDde.h"
#include "support/SchedulerBackends.h"

namespace korvel {
namespace {

// Puts the calls that act on the window into one list, so a test can compare their order with a
// single vector. Status text changes are kept in a field but left out of the list, which means the
// expected sequences never mention them.
class RecordingWindow final : public StatusWindow {
 public:
  // The call is written down before the hook runs, so "icons" is in the list even when the hook
  // closes the program at this point.
  void SetWindowIcons() override {
    calls.push_back("icons");
    if (on_icons) on_icons();
  }
  TwipsSize ScreenSize() const override { return {19200, 14400}; }
  TwipsRect Placement() const override { return placement; }
  void Place(const TwipsRect& where) override {
    placement = where;
    calls.push_back("place");
  }
  void Hide() override { calls.push_back("hide"); }
  void EnableSchedulerTimer() override { calls.push_back("timer"); }
  void SetStatusText(const std::string& text) override { status = text; }
  std::string StatusText() const override { return status; }
  // Records only that the question was put. The answer comes separately, when a test calls
  // ConfirmationAccepted, so a test can look at the state while the question is still open.
  bool ShowConfirmation() override {
    calls.push_back("confirm");
    return true;
  }
  void CloseOtherWindows() override { calls.push_back("close others"); }
  void EndProgram() override { calls.push_back("end"); }
  bool InNestedWait() const override { return false; }

  std::vector<std::string> calls;
  std::function<void()> on_icons;  // what else happens while the icons are set
  // Fields run left, top, width, height. A start with no stored layout keeps this size of 4305 by
  // 870 and changes only the position.
  TwipsRect placement{0, 0, 4305, 870};
  std::string status = "Idle";
};

// Stands in for a main program that takes every message, writing down what it
// got and whether the placement was saved by then.
class RecordingDde final : public testing::RecordingDde {
 public:
  explicit RecordingDde(std::string settings_file) : settings_file_(std::move(settings_file)) {}
  // Reads the settings file afresh on every message, so the suffix dates the message against the
  // save: with no kv.dat beforehand, a closing message without "(placement saved)" proves the save
  // had not happened yet. A message without an item handle is written without a name, as in
  // "execute SCHEDULES".
  std::optional<std::string> ClientTransaction(DdeConversationId, DdeTransaction type,
                                               std::string_view data, DdeStringHandle item,
                                               std::uint32_t, std::uint32_t) override {
    const bool saved = testing::ReadFileBytesIfAny(settings_file_).find("Width=") != std::string::npos;
    events.push_back(std::string(type == DdeTransaction::kPoke ? "poke " : "execute ") +
                     (item ? names[item] + " " : "") + std::string(data) +
                     (saved ? " (placement saved)" : ""));
    return std::string();
  }

 private:
  std::string settings_file_;
};

// Each test gets a new fixture. The backends are a base class, so folder_ and data_ exist before
// the members below are built from them.
class SchedulerTest : public ::testing::Test, protected testing::SchedulerBackends {
 protected:
  SchedulerTest() {
    env_.Set("KORVEL_SUBSCRIBER_PROGRAM_PATH", "/opt/korvel/kvsubscribe");
    // The folder has to exist before the empty program file can be written into it.
    mkdir(folder_.File("bin").c_str(), 0700);
    testing::WriteFileBytes(program_, "");
  }

  // Every scheduler made within one test shares the same window, link and files, so tests that
  // make several must clear the recorded calls between them.
  Scheduler MakeScheduler() { return Scheduler(Ports(window_, dde_), program_, "KVSdlr"); }

  // Reads through a new registry object each time, so the result is what was stored and not
  // something an earlier object remembered.
  Variant SchedulerPath() {
    cRegistry entry(registry_, "test");
    entry.SetClassKey(static_cast<std::int32_t>(RegistryRoot::kCurrentUser));
    entry.SetSectionKey("Software\\Brenlo\\Korvel");
    entry.SetValueKey("SchedulerPath");
    return entry.Value();
  }
  void SetSchedulerPath(const std::string& path) {
    cRegistry entry(registry_, "test");
    entry.SetClassKey(static_cast<std::int32_t>(RegistryRoot::kCurrentUser));
    entry.SetSectionKey("Software\\Brenlo\\Korvel");
    entry.SetValueKey("SchedulerPath");
    entry.SetValueType(1);
    entry.SetValue(path);
  }

  const std::string program_ = folder_.File("bin/KVSdlr");
  RecordingWindow window_;
  // Watches the same kv.dat that the shut-down writes the placement to.
  RecordingDde dde_{data_ + "kv.dat"};
};

TEST_F(SchedulerTest, StartUpLearnsTheFoldersRegistersItselfAndPlacesTheWindow) {
  Scheduler scheduler = MakeScheduler();
  scheduler.StartUp();

  EXPECT_EQ(scheduler.DataPath(), data_);
  EXPECT_EQ(scheduler.SubscriberProgramPath(), "/opt/korvel/kvsubscribe");
  // -2147483647 is 0x80000001 read as a signed 32-bit number, the current user root that
  // SchedulerPath also reads from.
  EXPECT_EQ(scheduler.RegistryRoot(), -2147483647);
  EXPECT_EQ(SchedulerPath(), Variant(program_));
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"icons", "place", "timer"}));
  // No kv.dat exists here, so the position is worked out by the start-up while the size stays as
  // the window had it.
  EXPECT_EQ(window_.placement, (TwipsRect{5700, 3900, 4305, 870}));
  struct stat info {};
  EXPECT_EQ(stat(folder_.File("run/Korvel5AppMutex.lock").c_str(), &info), 0);
}

TEST_F(SchedulerTest, TheMainProgramHearsOfTheStartAndOfTheCloseBeforeThePlacementIsSaved) {
  Scheduler scheduler = MakeScheduler();
  scheduler.StartUp();
  EXPECT_EQ(dde_.events, (std::vector<std::string>{
                             "initialize", "connect DDE_KV_Main DDE_KV_MTopic",
                             "poke STATUS Scheduler Status :: Scheduler Started"}));
  dde_.events.clear();

  ASSERT_TRUE(scheduler.CloseRequested(CloseKind::kSystemShutdown));
  scheduler.ShutDown();
  // The closing message carries no "(placement saved)", which is what shows that it goes out
  // before the file is written.
  EXPECT_EQ(dde_.events,
            (std::vector<std::string>{"poke STATUS Scheduler Status :: Scheduler Closing",
                                      "disconnect", "uninitialize"}));
  EXPECT_TRUE(dde_.names.empty()) << "every string handle freed";
  EXPECT_EQ(scheduler.Link().Instance(), 0u);
}

TEST_F(SchedulerTest, ARegisteredPathIsKeptOnlyWhileItNamesAFile) {
  const std::string other = folder_.File("other-copy");
  testing::WriteFileBytes(other, "");
  SetSchedulerPath(other);
  // The temporary scheduler is destroyed at the end of the statement, so the second start-up
  // further down never runs beside this one.
  MakeScheduler().StartUp();
  EXPECT_EQ(SchedulerPath(), Variant(other)) << "an existing file stays, even another copy";

  SetSchedulerPath(folder_.File("gone/KVSdlr"));
  MakeScheduler().StartUp();
  EXPECT_EQ(SchedulerPath(), Variant(program_)) << "a missing file is replaced";
}

TEST_F(SchedulerTest, TheRegisteredPathJoinsFolderAndNameWithOneSeparator) {
  // The folder part is "/" and already ends in a separator, so a plain join would give "//KVSdlr".
  Scheduler at_root(Ports(window_, dde_), "/KVSdlr", "KVSdlr");
  at_root.StartUp();
  EXPECT_EQ(SchedulerPath(), Variant(std::string("/KVSdlr")));
}

TEST_F(SchedulerTest, AFailingEnvironmentValueKeepsItsDefaultAndStartUpGoesOn) {
  env_.Set("KORVEL_REGISTRY_ROOT", "HKEY_NOWHERE");
  Scheduler scheduler = MakeScheduler();
  scheduler.StartUp();
  // The unknown root name is dropped in favour of the default, and the path below is still
  // registered under it.
  EXPECT_EQ(scheduler.RegistryRoot(), -2147483647);
  EXPECT_EQ(scheduler.DataPath(), data_);
  EXPECT_EQ(SchedulerPath(), Variant(program_));
  EXPECT_EQ(window_.calls.back(), "timer");
}

TEST_F(SchedulerTest, ThePlacementComesFromKvDatAndGoesBackOnShutDown) {
  testing::WriteFileBytes(data_ + "kv.dat",
                          "[Scheduler Layout]\r\nWidth=5000\r\nHeight=1200\r\ntop=900\r\nLeft=1000\r\n");
  Scheduler scheduler = MakeScheduler();
  scheduler.StartUp();
  // The file's order is width, height, top, left, while the rectangle's is left, top, width,
  // height: 5000, 1200, 900, 1000 becomes {1000, 900, 5000, 1200}.
  EXPECT_EQ(window_.placement, (TwipsRect{1000, 900, 5000, 1200}));

  window_.placement = TwipsRect{1500, 2500, 4305, 870};
  EXPECT_TRUE(scheduler.CloseRequested(CloseKind::kSystemShutdown));
  scheduler.ShutDown();
  // Compares whole bytes, so key order, the lower-case "top" and the CRLF line ends must survive
  // the rewrite.
  EXPECT_EQ(testing::ReadFileBytes(data_ + "kv.dat"),
            "[Scheduler Layout]\r\nWidth=4305\r\nHeight=870\r\ntop=2500\r\nLeft=1500\r\n");
  EXPECT_EQ(window_.calls.back(), "end");
  EXPECT_EQ(window_.calls[window_.calls.size() - 2], "close others");
}

TEST_F(SchedulerTest, CloseRequestsAreAnsweredByTheirKind) {
  Scheduler scheduler = MakeScheduler();
  scheduler.StartUp();
  window_.calls.clear();

  EXPECT_FALSE(scheduler.CloseRequested(CloseKind::kWindowClose));
  EXPECT_FALSE(scheduler.CloseRequested(CloseKind::kFromCode));
  EXPECT_FALSE(scheduler.CloseRequested(CloseKind::kTaskManager));
  // One entry per request: closing the window only hides it, while a close from code and one from
  // the task manager each ask.
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"hide", "confirm", "confirm"}));

  // Cancel leaves CloseConfirmed false: the next request asks again.
  scheduler.Unloadme();
  EXPECT_EQ(window_.calls.back(), "confirm");
  EXPECT_FALSE(scheduler.ShuttingDown());

  // OK lets the close from code go on: the whole shut-down runs.
  scheduler.ConfirmationAccepted();
  EXPECT_TRUE(scheduler.CloseConfirmed());
  EXPECT_TRUE(scheduler.ShuttingDown());
  EXPECT_EQ(window_.calls.back(), "end");
  EXPECT_TRUE(testing::ReadFileBytes(data_ + "kv.dat").find("Width=4305") != std::string::npos);
}

// The icon and its menu come between the placement and the timer, and go first
// on the way out: a user never finds an icon of a program that has ended.
TEST_F(SchedulerTest, TheTrayIconLivesFromThePlacementToTheStartOfTheShutDown) {
  // Pointing the tray's log at the window's list merges both into one sequence. It must be set
  // before StartUp, or the icon's first calls are missed.
  recording_tray_.log = &window_.calls;
  Scheduler scheduler = MakeScheduler();
  scheduler.StartUp();
  EXPECT_EQ(window_.calls,
            (std::vector<std::string>{"icons", "place", "add", "watch", "check off", "timer"}));
  EXPECT_EQ(recording_tray_.tip, "Korvel :: Scheduler");

  std::vector<std::string> menu;
  // Renders each entry as one string so that text, order and flags are compared together. An entry
  // with empty text is a separator and becomes "-".
  for (const TrayMenuItem& item : recording_tray_.items) {
    menu.push_back((item.text.empty() ? std::string("-") : item.text) +
                   (item.is_default ? " (default)" : "") + (item.checkable ? " (check)" : ""));
  }
  EXPECT_EQ(menu, (std::vector<std::string>{"Open Korvel (default)", "Open Delivery Console", "-",
                                            "Show Scheduler", "-", "Load at Startup (check)", "-",
                                            "Exit"}));

  window_.calls.clear();
  ASSERT_TRUE(scheduler.CloseRequested(CloseKind::kSystemShutdown));
  scheduler.ShutDown();
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"unwatch", "remove", "close others", "end"}));
  // The last three events are the closing message, the disconnect and the uninitialize, so the
  // message sits third from the end.
  EXPECT_EQ(dde_.events[dde_.events.size() - 3],
            "poke STATUS Scheduler Status :: Scheduler Closing");
}

TEST_F(SchedulerTest, EachMenuEntryRunsItsCommand) {
  Scheduler scheduler = MakeScheduler();
  scheduler.StartUp();
  // Each case names a menu entry, the file its command writes and a text that file must then hold.
  // The CRLF matters: without it "Status=SHOW" would also match "Status=SHOWSCH".
  const struct {
    const char* entry;
    std::string file;
    std::string holds;
  } cases[] = {
      {"Open Korvel", data_ + "kv.status", "Status=SHOW\r\n"},
      {"Show Scheduler", data_ + "kv.status", "Status=SHOWSCH\r\n"},
      {"Open Delivery Console", data_ + "kvmailer.dat", "Close=-1\r\n"},
      {"Load at Startup", folder_.File("autostart/Korvel Scheduler.desktop"),
       "Exec=" + folder_.File("bin/KVSdlr") + "\n"},
  };
  env_.Set("KORVEL_PROGRAM_PATH", folder_.File("bin"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    recording_tray_.Choose(c.entry);
    EXPECT_NE(testing::ReadFileBytesIfAny(c.file).find(c.holds), std::string::npos);
  }
  // The mark follows the command, and choosing it again takes the start away.
  EXPECT_TRUE(recording_tray_.Item("Load at Startup")->checked);
  recording_tray_.Choose("Load at Startup");
  EXPECT_FALSE(recording_tray_.Item("Load at Startup")->checked);
  EXPECT_EQ(testing::ReadFileBytesIfAny(folder_.File("autostart/Korvel Scheduler.desktop")), "");

  window_.calls.clear();
  recording_tray_.Choose("Exit");
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"confirm"})) << "Exit asks first";
  scheduler.ConfirmationAccepted();
  ASSERT_TRUE(scheduler.ShuttingDown());

  // An entry chosen while the program ends does nothing more.
  std::remove((data_ + "kv.status").c_str());
  // The earlier choices left a kv.status behind. It is removed first, so an empty read here means
  // that this choice wrote nothing.
  recording_tray_.Choose("Open Korvel");
  EXPECT_EQ(testing::ReadFileBytesIfAny(data_ + "kv.status"), "");
}

TEST_F(SchedulerTest, ASystemShutdownNeedsNoConfirmation) {
  Scheduler scheduler = MakeScheduler();
  scheduler.StartUp();
  window_.calls.clear();
  EXPECT_TRUE(scheduler.CloseRequested(CloseKind::kSystemShutdown));
  scheduler.ShutDown();
  scheduler.ShutDown();  // a second request while ending changes nothing
  // No "confirm" appears, and "end" appears once although ShutDown ran twice.
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"close others", "end"}));
}

TEST_F(SchedulerTest, AMissingDataFolderIsNotCreatedByTheShutDown) {
  // Unsetting the data path makes the scheduler fall back to XDG_DATA_HOME with "korvel/" added.
  env_.Set("KORVEL_DATA_PATH", std::nullopt);
  env_.Set("XDG_DATA_HOME", folder_.File("nowhere"));
  Scheduler scheduler(Ports(window_, dde_), program_, "KVSdlr");
  scheduler.StartUp();
  ASSERT_EQ(scheduler.DataPath(), folder_.File("nowhere/korvel/"));
  scheduler.ShutDown();
  // The data folder does not exist, so the write fails quietly and creates nothing.
  struct stat info {};
  EXPECT_NE(stat(folder_.File("nowhere").c_str(), &info), 0);
}

// A close that goes on while a start-up step runs (a termination signal taken
// while start-up waits for the main program) stops the start-up before its next
// step. The shut-down that follows keeps the remembered placement: a window that
// was never placed has nothing to save over it.
TEST_F(SchedulerTest, ACloseThatGoesOnDuringStartUpStopsItAtTheNextStep) {
  // Differs from the window's own 4305 by 870 at 0, 0, so saving a window that was never placed
  // would change these bytes.
  const std::string stored =
      "[Scheduler Layout]\r\nWidth=5000\r\nHeight=1200\r\ntop=900\r\nLeft=1000\r\n";
  // The order of cases matters, as window_ keeps its placement between rounds: the icons case must
  // run while the window is still unplaced. In the second case "(placement saved)" comes from the
  // layout stored beforehand, not from a shut-down. That message still goes out because the step
  // in hand is finished before the start-up stops.
  const struct {
    const char* name;
    bool during_connect;
    std::vector<std::string> window_calls;
    std::vector<std::string> dde_events;
    bool registered;
  } cases[] = {
      {"while the window gets its icons", false, {"icons"}, {}, false},
      {"while the main program is reached",
       true,
       {"icons", "place", "timer"},
       {"initialize", "connect DDE_KV_Main DDE_KV_MTopic",
        "poke STATUS Scheduler Status :: Scheduler Started (placement saved)"},
       true},
  };
  for (const auto& c : cases) {
    testing::WriteFileBytes(data_ + "kv.dat", stored);
    // A path to a missing file is one the start-up replaces, so whether it is still there tells if
    // the registration step was reached.
    SetSchedulerPath(folder_.File("gone/KVSdlr"));
    window_.calls.clear();
    dde_.events.clear();
    Scheduler scheduler = MakeScheduler();
    const auto close = [&] {
      EXPECT_TRUE(scheduler.CloseRequested(CloseKind::kSystemShutdown)) << c.name;
    };
    // Both hooks are set anew each round before StartUp, since the previous round's closure refers
    // to a scheduler that no longer exists.
    window_.on_icons = c.during_connect ? std::function<void()>() : close;
    dde_.on_connect = c.during_connect ? close : std::function<void()>();

    EXPECT_FALSE(scheduler.StartUp()) << c.name;
    EXPECT_EQ(window_.calls, c.window_calls) << c.name;
    EXPECT_EQ(dde_.events, c.dde_events) << c.name;
    EXPECT_EQ(SchedulerPath() == Variant(program_), c.registered) << c.name;
    // The hook only had the close agreed to and did not call ShutDown, so the shut-down stays
    // pending until the call below.
    EXPECT_TRUE(scheduler.ShutDownPending()) << c.name;

    scheduler.ShutDown();
    EXPECT_FALSE(scheduler.ShutDownPending()) << c.name;
    EXPECT_EQ(window_.calls.back(), "end") << c.name;
    EXPECT_EQ(testing::ReadFileBytes(data_ + "kv.dat"), stored) << c.name;
  }
}

// Events let through between records can bring a termination signal: the pass
// finishes the record in hand, tells the main program to reload, lets go of the
// items file, and only then does the shut-down run.
TEST_F(SchedulerTest, ACloseDuringAPassWaitsForTheRecordInHand) {
  class ClosingPump final : public Pump {
   public:
    void Sleep(std::chrono::milliseconds) override {}
    void ProcessPendingEvents() override {
      if (on_events) on_events();
    }
    std::function<void()> on_events;
  } pump;
  // Set before MakeScheduler builds its ports. The pump is declared ahead of the scheduler and so
  // outlives it.
  pump_ = &pump;
  auto items = data_files_.Open(data_, kScheduledItemsFile, cDataFile::kCreateIfMissing, "");
  // Two records are needed: the first is the one in hand when the close arrives, the second shows
  // that the pass went no further.
  for (const char* id : {"first", "second"}) {
    ScheduledItem item;
    item.id = id;
    item.date = *DateTime::Parse("2026-01-05");
    item.time = *DateTime::Parse("09:30:00");
    item.kind = kMailingItem;
    items->AddNew(item.Fields());
    mkdir((data_ + "scheduler").c_str(), 0700);
    testing::WriteFileBytes(JobFilePath(data_, id), "[Job]\r\nSendProfile=x\r\n");
  }
  // Lets go of the items file before the scheduler works on it.
  items.reset();
  Scheduler scheduler = MakeScheduler();
  ASSERT_TRUE(scheduler.StartUp());
  bool shut_down_during_pass = false;
  // Acts like a termination signal arriving between records: it asks to close, shuts down if
  // allowed, and notes whether the shut-down really began while the pass was running.
  pump.on_events = [&] {
    if (scheduler.CloseRequested(CloseKind::kSystemShutdown)) scheduler.ShutDown();
    shut_down_during_pass = scheduler.ShuttingDown();
  };
  dde_.events.clear();

  scheduler.tmrScheduler_Timer();

  EXPECT_FALSE(shut_down_during_pass);
  EXPECT_TRUE(scheduler.ShuttingDown());
  EXPECT_EQ(window_.calls.back(), "end");
  ASSERT_GE(dde_.events.size(), 2u);
  EXPECT_EQ(dde_.events[0], "execute SCHEDULES");
  // rfind with position 0 tests for a prefix, so a "(placement saved)" suffix would not matter
  // here.
  EXPECT_EQ(dde_.events[1].rfind("poke STATUS Scheduler Status :: Scheduler Closing", 0), 0u);
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_NE(log_.at(0).find(" first: submitted as job 1, removed"), std::string::npos);
  auto left = data_files_.Open(data_, kScheduledItemsFile, cDataFile::kOpenExisting, "");
  // Of the two records only "second" is left, since "first" was submitted and removed.
  EXPECT_EQ(left->RecordCount(), 1);
}

}  // namespace
}  // namespace korvel
