// The notification icon in this process, on the test binary's own X display:
// docked in a real system tray (trayer) when no panel watcher is on the bus,
// served as a notification item when one is, and the mouse and the menu as a
// person uses them (xdotool).
#include "platform/linux/tray/QtTrayIcon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "support/PrivateBus.h"
#include "support/TestStatusNotifierWatcher.h"
#include "support/XDisplay.h"
#include "ui/Resources.h"

namespace korvel {
namespace {

using testing::DockedIcon;
using testing::WindowTree;
using testing::Xdotool;

// The class X gives this program's windows: the binary's name.
std::string OwnClass() { return QCoreApplication::applicationName().toStdString(); }

std::vector<TrayMenuItem> Items() {
  return {{1, "Open Korvel", true, false, false},
          {2, "Open Delivery Console", false, false, false},
          {0, "", false, false, false},
          {3, "Show Scheduler", false, false, false},
          {0, "", false, false, false},
          {4, "Load at Startup", false, true, false},
          {0, "", false, false, false},
          {5, "Exit", false, false, false}};
}

std::string Center(int start, int length) { return std::to_string(start + length / 2); }

class QtTrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::XDisplay::Running()) GTEST_SKIP() << "no X display: " << testing::XDisplay::Missing();
    ASSERT_FALSE(bus_.Address().empty());
  }

  std::unique_ptr<QtTrayIcon> MakeIcon() {
    auto icon = std::make_unique<QtTrayIcon>(QStringLiteral("korvel-test"),
                                             SchedulerIcon(), bus_.Connection());
    icon->SetMenu(Items(), [this](int id) { chosen_.push_back(id); });
    return icon;
  }

  std::optional<testing::XWindow> WaitForDock(int timeout_ms) {
    std::optional<testing::XWindow> docked;
    (void)QTest::qWaitFor([&] { return (docked = DockedIcon(WindowTree(), OwnClass())).has_value(); },
                    timeout_ms);
    return docked;
  }

  testing::PrivateBus bus_;
  std::vector<int> chosen_;
};

TEST_F(QtTrayIconTest, TheMenuOpensOnTheRightButtonsReleaseAndNothingElse) {
  testing::Tray tray;
  auto icon = MakeIcon();
  icon->SetChecked(4, true);
  icon->AddTrayIcon("Korvel :: Scheduler");
  icon->WatchTrayRestarts(true);
  const auto docked = WaitForDock(20000);
  ASSERT_TRUE(docked) << "the icon never docked in the tray";
  EXPECT_EQ(icon->CurrentHost(), QtTrayIcon::Host::kXEmbed);
  const std::string x = Center(docked->x, docked->width);
  const std::string y = Center(docked->y, docked->height);
  QMenu* menu = icon->Menu();

  // Left clicks, a double click and the right button's press open nothing.
  ASSERT_TRUE(Xdotool({"mousemove", x, y, "click", "1"}));
  ASSERT_TRUE(Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(Xdotool({"mousedown", "3"}));
  QTest::qWait(400);
  EXPECT_FALSE(menu->isVisible());
  ASSERT_TRUE(Xdotool({"mouseup", "3"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000))
      << "the release opened no menu";
  EXPECT_TRUE(chosen_.empty());

  std::vector<std::string> entries;
  for (QAction* action : menu->actions()) {
    entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"Open Korvel", "Open Delivery Console", "-",
                                               "Show Scheduler", "-", "Load at Startup", "-",
                                               "Exit"}));
  ASSERT_NE(menu->defaultAction(), nullptr);
  EXPECT_EQ(menu->defaultAction()->text(), "Open Korvel");
  QAction* load = menu->actions().at(5);
  EXPECT_TRUE(load->isCheckable());
  EXPECT_TRUE(load->isChecked());

  // The program's timer goes on while the menu is open.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ticks += menu->isVisible() ? 1 : 0; });
  timer.start(50);
  QTest::qWait(400);
  EXPECT_GE(ticks, 3);

  // Choosing an entry runs its command once the menu has closed.
  const QRect shown = menu->actionGeometry(menu->actions().at(3));
  const QPoint at = menu->mapToGlobal(shown.center());
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen_.empty(); }, 5000));
  EXPECT_EQ(chosen_, (std::vector<int>{3}));
  EXPECT_FALSE(menu->isVisible());
}

// A panel restarting is a tray going away and another coming: the icon goes
// into the new one without the program doing anything. A tray that first
// starts after the icon was added gets it too.
TEST_F(QtTrayIconTest, TheIconDocksInATrayThatStartsLaterOrAgain) {
  auto icon = MakeIcon();
  icon->AddTrayIcon("Korvel :: Scheduler");
  icon->WatchTrayRestarts(true);
  QTest::qWait(500);
  EXPECT_FALSE(DockedIcon(WindowTree(), OwnClass()));

  auto tray = std::make_unique<testing::Tray>();
  ASSERT_TRUE(WaitForDock(20000)) << "no icon in a tray that started later";
  tray->Stop();
  tray = std::make_unique<testing::Tray>();
  ASSERT_TRUE(WaitForDock(20000)) << "no icon in the restarted tray";
  EXPECT_EQ(testing::DockedIcons(WindowTree(), OwnClass()), 1);

  icon->RemoveTrayIcon();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !DockedIcon(WindowTree(), OwnClass()); }, 5000));
}

// Whatever a desktop offers, there is one icon: a panel with a watcher gets the
// notification item and the X tray nothing; when the watcher goes, the X tray
// gets the icon; when it comes back, the item again, and the X tray nothing.
TEST_F(QtTrayIconTest, OneIconWhateverThePanelHosts) {
  testing::Tray tray;
  QDBusConnection bus = bus_.Connection();
  testing::TestStatusNotifierWatcher watcher(bus);
  ASSERT_TRUE(watcher.Start());
  auto icon = MakeIcon();
  icon->AddTrayIcon("Korvel :: Scheduler");
  icon->WatchTrayRestarts(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.Registrations().size() == 1; }, 10000));
  EXPECT_EQ(icon->CurrentHost(), QtTrayIcon::Host::kStatusNotifier);
  QTest::qWait(1000);
  EXPECT_FALSE(DockedIcon(WindowTree(), OwnClass())) << "an X tray icon beside the item";

  watcher.Stop();
  ASSERT_TRUE(WaitForDock(20000)) << "no icon in the X tray once the watcher went";
  EXPECT_EQ(icon->CurrentHost(), QtTrayIcon::Host::kXEmbed);
  const QString item_name = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(getpid());
  EXPECT_FALSE(bus.interface()->isServiceRegistered(item_name)) << "the item stayed on the bus";

  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.Registrations().size() == 2; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !DockedIcon(WindowTree(), OwnClass()); }, 5000))
      << "the X tray kept its icon beside the item";
  EXPECT_EQ(watcher.Registrations().back().service, item_name);
}

// A panel's click on the item does nothing; a panel that asks the item to show
// its menu itself gets the program's menu at the point it names.
TEST_F(QtTrayIconTest, APanelsActivationDoesNothingAndItsMenuRequestShowsTheMenu) {
  QDBusConnection bus = bus_.Connection();
  testing::TestStatusNotifierWatcher watcher(bus);
  ASSERT_TRUE(watcher.Start());
  auto icon = MakeIcon();
  icon->AddTrayIcon("Korvel :: Scheduler");
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.Registrations().size() == 1; }, 10000));
  const QString item = watcher.Registrations()[0].service;
  const auto call = [&](const char* method) {
    QDBusMessage message = QDBusMessage::createMethodCall(item, "/StatusNotifierItem",
                                                         "org.kde.StatusNotifierItem", method);
    message << 300 << 200;
    // Asynchronously: the item lives in this very process and answers from its loop.
    bus.asyncCall(message);
  };
  call("Activate");
  call("SecondaryActivate");
  QTest::qWait(500);
  EXPECT_FALSE(icon->Menu()->isVisible());
  EXPECT_TRUE(chosen_.empty());

  call("ContextMenu");
  ASSERT_TRUE(QTest::qWaitFor([&] { return icon->Menu()->isVisible(); }, 5000));
  EXPECT_EQ(icon->Menu()->geometry().topLeft(), QPoint(300, 200));
  icon->Menu()->hide();
}

// A watcher without a host (no panel shows its items) is no place for the icon;
// the X tray is.
TEST_F(QtTrayIconTest, AWatcherWithoutAHostLeavesTheIconInTheXTray) {
  testing::Tray tray;
  testing::TestStatusNotifierWatcher watcher(bus_.Connection());
  watcher.SetHostRegistered(false);
  ASSERT_TRUE(watcher.Start());
  auto icon = MakeIcon();
  icon->AddTrayIcon("Korvel :: Scheduler");
  ASSERT_TRUE(WaitForDock(20000));
  EXPECT_TRUE(watcher.Registrations().empty());
}

}  // namespace
}  // namespace korvel
