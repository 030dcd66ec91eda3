// KVSdlr's icon and menu as a person meets them: the program running on the
// test binary's X display with a real system tray (trayer) or beside a panel
// watcher the test serves on a private bus, clicked with xdotool and read over
// the bus as a panel reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/linux/tray/TrayBusTypes.h"
#include "support/PrivateBus.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/TestStatusNotifierWatcher.h"
#include "support/XDisplay.h"

namespace korvel {
namespace {

using testing::DockedIcon;
using testing::WindowTree;
using testing::Xdotool;

// The window class by which the tests find both the docked icon and the program's other windows.
constexpr const char* kClass = "KVSdlr";

// Gives the middle of a span as text for xdotool: start 100 and length 24 give "112".
std::string Center(int start, int length) { return std::to_string(start + length / 2); }

// Moves on by one character after each match, so overlapping matches would count separately.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Ends the programs `parent` started, which outlive it otherwise.
void EndChildrenOf(int parent) {
  // Entries of /proc that are not processes have no readable stat line and drop out at the search
  // for the bracket. The directory name is turned into a number only after a parent has matched.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = testing::ReadFileBytesIfAny(entry.path() / "stat");
    // The program name stands in brackets and may itself hold spaces or brackets, so the fields
    // are read from after the last one. In "812 (a) b) S 790" that leaves " S 790": state S,
    // parent 790.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      ::kill(std::stoi(entry.path().filename()), SIGTERM);
    }
  }
}

// The windows of KVSdlr that are on screen now.
std::set<std::string> VisibleWindows() {
  // xdotool prints one window id per line. With no match the output is empty, and so is the set.
  const testing::ProgramResult found = testing::RunProgram(
      "/usr/bin/xdotool", {"search", "--onlyvisible", "--class", kClass},
      {{"DISPLAY", testing::XDisplay::Name()}});
  std::set<std::string> windows;
  std::size_t start = 0;
  while (start < found.out.size()) {
    // When the last line has no newline, end is npos and the length passed to substr still covers
    // the rest of the text; the loop then stops. With a final newline, start reaches the size and
    // no empty id is added.
    const std::size_t end = found.out.find('\n', start);
    windows.insert(found.out.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return windows;
}

class SchedulerTray : public ::testing::Test {
 protected:
  // Without an X display the tests are skipped, but a private bus that did not start is a failure.
  // The folders must exist before the program starts, as Environment names them.
  void SetUp() override {
    if (!testing::XDisplay::Running()) GTEST_SKIP() << "no X display: " << testing::XDisplay::Missing();
    ASSERT_FALSE(bus_.Address().empty());
    for (const char* sub : {"data", "config", "share", "cache", "run"}) {
      mkdir(home_.File(sub).c_str(), 0700);
    }
  }

  // Home, XDG folders and data path all lie in the temporary folder and the bus is the private
  // one, so settings and autostart entries of the person running the tests are left alone.
  std::map<std::string, std::string> Environment() const {
    return {{"HOME", home_.Path()},
            {"XDG_CONFIG_HOME", home_.File("config")},
            {"XDG_DATA_HOME", home_.File("share")},
            {"XDG_CACHE_HOME", home_.File("cache")},
            {"XDG_RUNTIME_DIR", home_.File("run")},
            {"KORVEL_DATA_PATH", home_.File("data/")},
            {"KORVEL_REGISTRY_DIR", ""},
            {"KORVEL_PROFILE_DIR", ""},
            {"KORVEL_REGISTRY_ROOT", ""},
            {"KORVEL_PROGRAM_PATH", ""},
            {"KORVEL_MAILER_PATH", ""},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.Address()},
            {"DISPLAY", testing::XDisplay::Name()},
            {"QT_QPA_PLATFORM", "xcb"}};
  }

  // Returns once the program has printed that it holds the single instance, or after 20 seconds.
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value, so
  // the caller gets the program even when the wait failed.
  std::unique_ptr<testing::BackgroundProgram> StartScheduler(
      const std::string& program = KORVEL_SCHEDULER_PATH) {
    auto scheduler = std::make_unique<testing::BackgroundProgram>(
        program, std::vector<std::string>{}, Environment());
    EXPECT_TRUE(scheduler->WaitForOutput("single instance held\n", 20000)) << scheduler->Output();
    return scheduler;
  }

  // Each poll overwrites docked, so a timeout returns an empty optional and a success the window
  // just found. qWaitFor keeps the test's event loop running meanwhile.
  std::optional<testing::XWindow> WaitForDock(int timeout_ms) {
    std::optional<testing::XWindow> docked;
    (void)QTest::qWaitFor([&] { return (docked = DockedIcon(WindowTree(), kClass)).has_value(); },
                    timeout_ms);
    return docked;
  }

  // A file that does not exist reads as empty text, so polls can begin before the program has
  // written it.
  std::string File(const std::string& name) { return testing::ReadFileBytesIfAny(home_.File(name)); }

  testing::PrivateBus bus_;
  testing::TempFolder home_;
};

TEST_F(SchedulerTray, TheIconDocksInTheTrayAndComesBackWhenTheTrayRestarts) {
  auto tray = std::make_unique<testing::Tray>();
  auto scheduler = StartScheduler();
  ASSERT_TRUE(WaitForDock(20000)) << "no icon in the tray";

  // The new Tray is constructed before the assignment destroys the old one. Without this Stop both
  // would be up on the display at once.
  tray->Stop();
  tray = std::make_unique<testing::Tray>();
  ASSERT_TRUE(WaitForDock(20000)) << "no icon in the restarted tray";
  // Docking again must not leave a second icon behind.
  EXPECT_EQ(testing::DockedIcons(WindowTree(), kClass), 1);

  // SIGTERM has to lead to an orderly end: exit status 0 and no icon left in the tray.
  scheduler->Signal(SIGTERM);
  EXPECT_EQ(scheduler->Wait(20000), 0);
  EXPECT_FALSE(DockedIcon(WindowTree(), kClass)) << "the icon outlived the program";
}

// Login often starts programs before the panel.
TEST_F(SchedulerTray, TheIconDocksInATrayThatStartsAfterTheScheduler) {
  auto scheduler = StartScheduler();
  // Gives the program a second with no tray on the display, so it has to notice one that arrives
  // later.
  QTest::qWait(1000);
  testing::Tray tray;
  EXPECT_TRUE(WaitForDock(20000)) << "no icon in a tray that started later";
}

TEST_F(SchedulerTray, TheRightButtonsReleaseOpensTheMenuWhoseEntriesRunTheirCommands) {
  testing::Tray tray;
  auto scheduler = StartScheduler();
  const auto docked = WaitForDock(20000);
  ASSERT_TRUE(docked);
  // Windows already on screen are the baseline. The later checks look for one more than these, or
  // for exactly these again.
  const std::set<std::string> before = VisibleWindows();
  // Moves the pointer onto the icon, where it stays for the later clicks, which give no position.
  // The left click is there to show that it opens no window, which the comparison after the press
  // also covers.
  ASSERT_TRUE(Xdotool({"mousemove", Center(docked->x, docked->width),
                       Center(docked->y, docked->height), "click", "1"}));
  ASSERT_TRUE(Xdotool({"mousedown", "3"}));
  // Half a second for a menu that wrongly opens on the press to show itself.
  QTest::qWait(500);
  EXPECT_EQ(VisibleWindows(), before) << "a window opened before the button was released";
  ASSERT_TRUE(Xdotool({"mouseup", "3"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleWindows().size() == before.size() + 1; }, 5000))
      << "the release opened no menu";

  // "Open Korvel", "Open Delivery Console", then past a separator "Show Scheduler".
  ASSERT_TRUE(Xdotool({"key", "--delay", "100", "Down", "Down", "Down", "Return"}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return File("data/kv.status").find("Status=SHOWSCH") != std::string::npos; }, 5000))
      << File("data/kv.status");
  // The menu must be gone before the next right click, or the count of windows would already be
  // one too high.
  EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleWindows() == before; }, 5000));

  // Exit, the last entry, asks first; OK ends the program and takes the icon.
  ASSERT_TRUE(Xdotool({"mouseup", "3"}));
  ASSERT_TRUE(Xdotool({"click", "3"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleWindows().size() == before.size() + 1; }, 5000));
  // Up in a menu that has just opened selects its last entry, so the steps down need not be
  // counted.
  ASSERT_TRUE(Xdotool({"key", "--delay", "100", "Up", "Return"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return TopLevel(WindowTree(), kClass, "Confirm").has_value(); },
                              5000))
      << "Exit did not ask";
  // The dialog may appear while the menu is still closing. Waiting for one extra window makes sure
  // that Return reaches the dialog.
  ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleWindows().size() == before.size() + 1; }, 5000));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_EQ(scheduler->Wait(20000), 0);
  EXPECT_FALSE(DockedIcon(WindowTree(), kClass));
}

// A panel with a watcher: the item is registered, read and used over the bus.
class SchedulerItem : public SchedulerTray {
 protected:
  // Reads one property with a blocking call of at most 5 seconds. An error or a timeout gives an
  // invalid QVariant, which converts to empty text, so a text comparison fails with a message
  // instead of crashing.
  QVariant ItemProperty(const QString& service, const char* name) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
    const QDBusReply<QDBusVariant> reply = bus_.Connection().call(get, QDBus::Block, 5000);
    return reply.isValid() ? reply.value().variant() : QVariant();
  }

  // Fetches the whole menu in one call: from the root, id 0, to any depth, -1, with the empty list
  // asking for every property. The layout is the second value of the reply. A failed call gives an
  // item with no children. RegisterTrayBusTypes has to run first so the reply can be converted.
  BusMenuLayoutItem Layout(const QString& service) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu",
                                                       "GetLayout");
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus_.Connection().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return {};
    return qdbus_cast<BusMenuLayoutItem>(reply.arguments().at(1));
  }

  // Does what a panel does when an entry is chosen. The reply only confirms that the event
  // arrived, so callers poll for the command's effect.
  void Click(const QString& service, int id) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu",
                                                       "Event");
    // The types matter on the bus: the data is wrapped as a variant, and the time is written 0u
    // because the argument is unsigned.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    const QDBusMessage reply = bus_.Connection().call(call, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  // watcher_ is built from connection_ and so must come after it. bus_ belongs to the base class,
  // so it is there before both and outlives them.
  QDBusConnection connection_ = bus_.Connection();
  testing::TestStatusNotifierWatcher watcher_{connection_};
};

TEST_F(SchedulerItem, ItRegistersWithTheWatcherAndAPanelReadsIt) {
  // Needed before the tooltip, the picture and the menu layout can be converted from bus values.
  RegisterTrayBusTypes();
  // A real tray runs as well, so the test can tell that the icon appears in one place at a time.
  testing::Tray tray;
  ASSERT_TRUE(watcher_.Start());
  auto scheduler = StartScheduler();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher_.Registrations().size() == 1; }, 20000));
  const QString service = watcher_.Registrations()[0].service;
  EXPECT_TRUE(service.startsWith("org.kde.StatusNotifierItem-")) << service.toStdString();

  EXPECT_EQ(ItemProperty(service, "Id").toString(), "KVSdlr");
  EXPECT_EQ(ItemProperty(service, "Status").toString(), "Active");
  EXPECT_FALSE(ItemProperty(service, "ItemIsMenu").toBool());
  EXPECT_EQ(qdbus_cast<QDBusObjectPath>(ItemProperty(service, "Menu")).path(), "/MenuBar");
  const auto tip = qdbus_cast<BusToolTip>(ItemProperty(service, "ToolTip"));
  EXPECT_EQ(tip.title, "Korvel :: Scheduler");
  const auto images = qdbus_cast<QList<BusImage>>(ItemProperty(service, "IconPixmap"));
  ASSERT_FALSE(images.isEmpty());
  EXPECT_EQ(images[0].width, 16);
  // Four bytes per pixel: 16 x 16 x 4 makes 1024.
  EXPECT_EQ(images[0].pixels.size(), 16 * 16 * 4);
  EXPECT_NE(images[0].pixels, QByteArray(16 * 16 * 4, '\0')) << "an empty picture";

  // One icon: the X tray beside the panel stays empty.
  QTest::qWait(1000);
  // The second before this gives an icon that wrongly docks as well the time to do so.
  EXPECT_FALSE(DockedIcon(WindowTree(), kClass));

  // A panel that restarts forgets its items; the Scheduler registers again.
  watcher_.Stop();
  // With the watcher gone the icon has to fall back to the X tray.
  ASSERT_TRUE(WaitForDock(20000)) << "no icon anywhere while the watcher was away";
  ASSERT_TRUE(watcher_.Start());
  // The list keeps the registration from before the stop, so the new one makes two. It must carry
  // the same service name.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher_.Registrations().size() == 2; }, 20000));
  EXPECT_EQ(watcher_.Registrations()[1].service, service);
  // Once the item is registered again, the icon must leave the X tray.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !DockedIcon(WindowTree(), kClass); }, 5000));
}

TEST_F(SchedulerItem, AWatcherThatAppearsAfterTheStartGetsTheItem) {
  auto scheduler = StartScheduler();
  // Long enough for the program to have started with no watcher on the bus.
  QTest::qWait(2000);
  ASSERT_TRUE(watcher_.Start());
  EXPECT_TRUE(QTest::qWaitFor([&] { return watcher_.Registrations().size() == 1; }, 20000))
      << "no registration with a watcher that came two seconds late";
}

TEST_F(SchedulerItem, ThePanelsMenuHasTheEntriesAndEachRunsItsCommand) {
  RegisterTrayBusTypes();
  // No tray is started in this test, so no docked icon adds to the windows counted near its end.
  ASSERT_TRUE(watcher_.Start());
  auto scheduler = StartScheduler();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher_.Registrations().size() == 1; }, 20000));
  const QString service = watcher_.Registrations()[0].service;

  const BusMenuLayoutItem layout = Layout(service);
  std::vector<std::string> entries;
  std::map<std::string, int> ids;
  for (const BusMenuLayoutItem& child : layout.children) {
    // Separators are recorded as "-" so that their places are compared, and they get no id because
    // they have no label to look up.
    const bool separator = child.properties.value("type").toString() == "separator";
    const std::string label = child.properties.value("label").toString().toStdString();
    entries.push_back(separator ? "-" : label);
    if (!separator) ids[label] = child.id;
    if (label == "Load at Startup") {
      EXPECT_EQ(child.properties.value("toggle-type").toString(), "checkmark");
      // Off, because the home folder is new and holds no autostart entry.
      EXPECT_EQ(child.properties.value("toggle-state").toInt(), 0);
    }
  }
  // Stops the test when an entry is missing. Going on, ids[...] would insert 0 for an unknown
  // label and the click would go to the root.
  ASSERT_EQ(entries, (std::vector<std::string>{"Open Korvel", "Open Delivery Console", "-",
                                               "Show Scheduler", "-", "Load at Startup", "-",
                                               "Exit"}));

  // The expected texts include the line end, so "Status=SHOW\r\n" is not satisfied by
  // "Status=SHOWSCH\r\n". Both commands write the same key of the same file, so each text is
  // awaited before the next click.
  const struct {
    const char* entry;
    const char* file;
    std::string holds;
  } commands[] = {
      {"Open Korvel", "data/kv.status", "Status=SHOW\r\n"},
      {"Show Scheduler", "data/kv.status", "Status=SHOWSCH\r\n"},
      {"Open Delivery Console", "data/kvmailer.dat", "Close=-1\r\n"},
      {"Load at Startup", "config/autostart/Korvel Scheduler.desktop",
       std::string("Exec=") + KORVEL_SCHEDULER_PATH + "\n"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.entry);
    Click(service, ids[command.entry]);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return File(command.file).find(command.holds) != std::string::npos; }, 5000))
        << File(command.file);
  }
  // The layout is read anew on each poll, because the mark changes after the click has been
  // answered.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (const BusMenuLayoutItem& child : Layout(service).children) {
          if (child.id == ids["Load at Startup"]) return child.properties.value("toggle-state") == 1;
        }
        return false;
      },
      5000))
      << "the panel's check mark did not follow";

  Click(service, ids["Exit"]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return TopLevel(WindowTree(), kClass, "Confirm").has_value(); },
                              5000))
      << "Exit did not ask";
  // With no tray and the menu shown by the panel, the Confirm dialog is the one window expected,
  // and Return goes to it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleWindows().size() == 1; }, 5000));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_EQ(scheduler->Wait(20000), 0);
  // Passing false waits for the name to disappear from the bus.
  EXPECT_TRUE(bus_.WaitForName(service, 5000, false)) << "the item outlived the program";
}

// KVSdlr run from a product folder beside the stand-ins for the main program
// and the Delivery Console: the menu starts each once and leaves its request,
// which the stand-in prints (on KVSdlr's output, which it shares).
TEST_F(SchedulerItem, TheMenuStartsTheProductsProgramsOnceAndLeavesThemTheirRequests) {
  RegisterTrayBusTypes();
  ASSERT_TRUE(watcher_.Start());
  // Started from the product folder, so that the programs beside it are the ones the menu starts.
  auto scheduler = StartScheduler(std::string(KORVEL_PRODUCT_DIR) + "KVSdlr");
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher_.Registrations().size() == 1; }, 20000));
  const QString service = watcher_.Registrations()[0].service;
  std::map<std::string, int> ids;
  for (const BusMenuLayoutItem& child : Layout(service).children) {
    // Separators have no label and share the empty key, which is not looked up here.
    ids[child.properties.value("label").toString().toStdString()] = child.id;
  }
  const auto printed = [&](const std::string& text) {
    return scheduler->WaitForOutput(text, 10000);
  };

  Click(service, ids["Open Korvel"]);
  EXPECT_TRUE(printed("kv.status [Mailer] Status=SHOW\n")) << scheduler->Output();
  Click(service, ids["Show Scheduler"]);
  EXPECT_TRUE(printed("kv.status [Mailer] Status=SHOWSCH\n")) << scheduler->Output();
  Click(service, ids["Open Delivery Console"]);
  EXPECT_TRUE(printed("kvmailer.dat [Delivery Console] Close=-1\n")) << scheduler->Output();
  // Both programs run by now, so these clicks must leave their requests and start nothing.
  Click(service, ids["Open Delivery Console"]);
  Click(service, ids["Open Korvel"]);
  // The status was SHOWSCH before, so finding SHOW again shows that the last click has been
  // carried out.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Count(File("data/kv.status"), "Status=SHOW\r\n") == 1; }, 5000));
  // A second for a wrong second start to print its line before the lines are counted.
  QTest::qWait(1000);
  (void)scheduler->WaitForOutput("never printed", 0);
  EXPECT_EQ(Count(scheduler->Output(), "kvmain started in "), 1u) << scheduler->Output();
  EXPECT_EQ(Count(scheduler->Output(), "kvmailer started in "), 1u) << scheduler->Output();
  // Has to happen while the Scheduler still runs. Once it ends, its children get another parent
  // and its pid no longer finds them.
  EndChildrenOf(scheduler->Pid());
}

// The check mark at start says whether the Run value names an existing file;
// the command switches the start at login and the mark follows what it did.
TEST_F(SchedulerItem, LoadAtStartupShowsAndSwitchesTheStartAtLogin) {
  RegisterTrayBusTypes();
  const std::string program = std::string(KORVEL_PRODUCT_DIR) + "KVSdlr";
  const std::string entry = "config/autostart/Korvel Scheduler.desktop";
  // Sets the value through the command line tool, a separate process that shares the Scheduler's
  // environment and so its registry. A failed ASSERT leaves this lambda only, and the test goes
  // on.
  const auto set_run_value = [&](const std::string& value) {
    auto environment = Environment();
    const auto result = testing::RunProgram(
        KORVEL_TOOL_PATH,
        {"registry", "set", "HKCU", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
         "Korvel Scheduler", "1", value},
        environment);
    ASSERT_EQ(result.exit_status, 0) << result.err;
  };
  // Returns -1 when the entry is not in the layout, so a failed read is taken for neither on nor
  // off.
  const auto mark = [&](const QString& service, int id) {
    for (const BusMenuLayoutItem& child : Layout(service).children) {
      if (child.id == id) return child.properties.value("toggle-state").toInt();
    }
    return -1;
  };
  const struct {
    const char* state;
    std::string run_value;  // "" for none
    int mark;
  } cases[] = {
      {"no Run value", "", 0},
      {"a Run value naming a missing file", home_.File("gone/KVSdlr"), 0},
      {"a Run value naming the program", program, 1},
  };
  ASSERT_TRUE(watcher_.Start());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // The first two cases end with the start at login switched on, so its file has to go before
    // the next case sets up its own state.
    std::remove(home_.File(entry).c_str());
    if (!c.run_value.empty()) set_run_value(c.run_value);
    auto scheduler = StartScheduler(program);
    // The watcher's list grows from case to case. The new registration is therefore the one past
    // the count seen here, and the last in the list.
    const std::size_t seen = watcher_.Registrations().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher_.Registrations().size() == seen + 1; }, 20000));
    const QString service = watcher_.Registrations().back().service;
    int id = 0;
    for (const BusMenuLayoutItem& child : Layout(service).children) {
      if (child.properties.value("label") == "Load at Startup") id = child.id;
    }
    EXPECT_EQ(mark(service, id), c.mark);

    Click(service, id);
    // One click reverses the mark. A value naming a missing file counts as off, so the click
    // replaces it with this program's path instead of deleting it.
    if (c.mark == 0) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return mark(service, id) == 1; }, 5000));
      EXPECT_NE(File(entry).find("Exec=" + program + "\n"), std::string::npos) << File(entry);
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return mark(service, id) == 0; }, 5000));
      EXPECT_EQ(File(entry), "") << "the start at login stayed";
      // Checked again, and the value taken away meanwhile by someone else:
      // switching off finds nothing to delete and says nothing.
      Click(service, id);
      ASSERT_TRUE(QTest::qWaitFor([&] { return mark(service, id) == 1; }, 5000));
      std::remove(home_.File(entry).c_str());
      Click(service, id);
      EXPECT_TRUE(QTest::qWaitFor([&] { return mark(service, id) == 0; }, 5000));
    }
    // The program has to be gone before the next case, whose start waits for the single instance
    // to be held.
    scheduler->Signal(SIGTERM);
    EXPECT_EQ(scheduler->Wait(20000), 0);
  }
}

}  // namespace
}  // namespace korvel
