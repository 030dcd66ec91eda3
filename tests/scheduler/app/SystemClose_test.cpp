// Close requests from outside the program, offscreen over the real backends:
// the session's request to save its data, the application told to quit, and a
// termination request taken while a handler waits in a loop of its own.
#include "scheduler/app/SystemClose.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSessionManager>
#include <QTest>
#include <QTimer>

#include "platform/linux/dde/QtDbusDde.h"
#include "scheduler/app/frmMain.h"
#include "support/SchedulerBackends.h"

namespace korvel {
namespace {

class SystemCloseTest : public ::testing::Test, protected testing::SchedulerBackends {
 protected:
  SystemCloseTest() { window_.Bind(&scheduler_); }

  bool PlacementSaved() const {
    struct stat info {};
    return stat((data_ + "kv.dat").c_str(), &info) == 0;
  }

  QtDbusDde dde_;
  int ended_ = 0;
  bool quit_on_end_ = true;
  frmMain window_{[this] {
    ++ended_;
    if (quit_on_end_) QCoreApplication::quit();
  }};
  Scheduler scheduler_{Ports(window_, dde_), folder_.File("KVSdlr"), "KVSdlr"};
  SystemClose system_close_{scheduler_};
};

// Ends the main loop should the shut-down never come, which the test then sees.
class HangGuard {
 public:
  HangGuard() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, qApp, [this] {
      fired_ = true;
      QCoreApplication::quit();
    });
    timer_.start(20000);
  }
  bool Fired() const { return fired_; }

 private:
  QTimer timer_;
  bool fired_ = false;
};

TEST_F(SystemCloseTest, TheSessionsRequestToSaveItsDataAloneLeavesItRunning) {
  ASSERT_TRUE(scheduler_.StartUp());
  QSessionManager* session = qApp->findChild<QSessionManager*>();
  ASSERT_NE(session, nullptr);
  Q_EMIT qGuiApp->commitDataRequest(*session);
  QCoreApplication::sendPostedEvents();

  EXPECT_FALSE(scheduler_.ShutDownPending());
  EXPECT_FALSE(scheduler_.ShuttingDown());
  EXPECT_EQ(ended_, 0);
  EXPECT_FALSE(PlacementSaved());
}

TEST_F(SystemCloseTest, TheApplicationToldToQuitRunsTheWholeShutDown) {
  const HangGuard guard;
  bool started = false;
  system_close_.Run([&] {
    started = true;
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  });
  EXPECT_TRUE(started);
  EXPECT_TRUE(scheduler_.ShuttingDown());
  EXPECT_EQ(ended_, 1);
  EXPECT_TRUE(PlacementSaved());
}

TEST_F(SystemCloseTest, ARequestTakenDuringAWaitIsPutOffUntilTheMainLoop) {
  const HangGuard guard;
  bool shut_down_in_the_wait = true;
  system_close_.Run([&] {
    // As start-up or a pass waits for the main program's answer.
    QEventLoop wait;
    QTimer::singleShot(0, &wait, [&] {
      system_close_.Request();
      wait.quit();
    });
    wait.exec();
    shut_down_in_the_wait = scheduler_.ShuttingDown();
  });
  EXPECT_FALSE(shut_down_in_the_wait);
  EXPECT_TRUE(scheduler_.ShuttingDown());
  EXPECT_EQ(ended_, 1);
  EXPECT_TRUE(PlacementSaved());
}

TEST_F(SystemCloseTest, AConfirmedCloseDuringAWaitIsPutOffUntilTheMainLoop) {
  const HangGuard guard;
  bool shut_down_in_the_wait = true;
  system_close_.Run([&] {
    scheduler_.Unloadme();
    ASSERT_NE(window_.Confirmation(), nullptr);
    QEventLoop wait;
    QTimer::singleShot(0, &wait, [&] {
      QTest::mouseClick(window_.Confirmation()->cmdOK(), Qt::LeftButton);
      wait.quit();
    });
    wait.exec();
    shut_down_in_the_wait = scheduler_.ShuttingDown();
  });
  EXPECT_TRUE(scheduler_.CloseConfirmed());
  EXPECT_FALSE(shut_down_in_the_wait);
  EXPECT_TRUE(scheduler_.ShuttingDown());
  EXPECT_EQ(ended_, 1);
  EXPECT_TRUE(PlacementSaved());
}

TEST_F(SystemCloseTest, ARequestAfterTheShutDownEndsTheLoopItself) {
  quit_on_end_ = false;  // as if the shut-down's own quit had gone astray
  const HangGuard guard;
  system_close_.Run([&] {
    system_close_.Request();
    QTimer::singleShot(0, qApp, [&] { system_close_.Request(); });
  });
  EXPECT_FALSE(guard.Fired());
  EXPECT_EQ(ended_, 1);
}

}  // namespace
}  // namespace korvel
