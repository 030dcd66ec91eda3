// The notification icon where there is no X display (the offscreen platform,
// as on a headless machine): no X11 tray to dock in, but a panel watcher on
// the bus still gets the item.
#include <gtest/gtest.h>

#include <QTest>

#include "platform/linux/tray/QtTrayIcon.h"
#include "support/PrivateBus.h"
#include "support/TestStatusNotifierWatcher.h"
#include "ui/Resources.h"

namespace korvel {
namespace {

TEST(QtTrayIconOffscreen, WithoutADisplayThereIsNoIconUntilAWatcherAppears) {
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.Address().empty());
  QtTrayIcon icon(QStringLiteral("korvel-test"), SchedulerIcon(), bus.Connection());
  icon.SetMenu({{1, "Open Korvel", true, false, false}}, [](int) {});
  icon.AddTrayIcon("Korvel :: Scheduler");
  icon.WatchTrayRestarts(true);
  QTest::qWait(500);
  EXPECT_EQ(icon.CurrentHost(), QtTrayIcon::Host::kNone);

  testing::TestStatusNotifierWatcher watcher(bus.Connection());
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.Registrations().size() == 1; }, 10000));
  EXPECT_EQ(icon.CurrentHost(), QtTrayIcon::Host::kStatusNotifier);

  watcher.Stop();
  EXPECT_TRUE(QTest::qWaitFor([&] { return icon.CurrentHost() == QtTrayIcon::Host::kNone; }, 5000));
}

}  // namespace
}  // namespace korvel
