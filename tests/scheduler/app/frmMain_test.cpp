// The status window and the close confirmation, offscreen, over the real
// backends on temporary folders.
#include "scheduler/app/frmMain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "platform/linux/dde/QtDbusDde.h"
#include "support/SchedulerBackends.h"
#include "ui/brnHeader.h"

namespace korvel {
namespace {

// Looks at the top-level widgets of the whole application, so a dialog left open by an earlier
// test would be counted as well.
int VisibleDialogs() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QDialog*>(widget) && widget->isVisible()) ++count;
  }
  return count;
}

// Puts the window and the Scheduler together in one process. The end callback only counts its
// calls and does not quit, so a test can look at both after the shut-down.
class StatusWindowTest : public ::testing::Test, protected testing::SchedulerBackends {
 protected:
  // The window is built before the Scheduler, which takes it as a port, so it can learn of the
  // Scheduler only here. This has to happen before the start-up, which already uses the window.
  StatusWindowTest() {
    window_.Bind(&scheduler_);
    scheduler_.StartUp();
  }
  ~StatusWindowTest() override {
    // Whatever the test left open goes before the next one starts.
    window_.CloseOtherWindows();
    // Objects released with deleteLater go only when this event is delivered. No event loop runs
    // between the tests, so it is sent by hand while the members still exist.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  frmConfirm* Dialog() { return window_.Confirmation(); }

  QtDbusDde dde_;
  int ended_ = 0;
  // The order of these members matters: the Scheduler's ports refer to the window and the DDE
  // object, so both are built before it and destroyed after it.
  frmMain window_{[this] { ++ended_; }};
  Scheduler scheduler_{Ports(window_, dde_), folder_.File("KVSdlr"), "KVSdlr"};
};

TEST_F(StatusWindowTest, IsBuiltAsDesignedAndStaysHidden) {
  EXPECT_EQ(window_.windowTitle(), "Korvel :: Scheduler");
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(window_.findChild<QLabel*>("Label2a")->text(), "Scheduler Status");
  EXPECT_EQ(window_.findChild<QLabel*>("Label1")->text(), "00:00:00");
  EXPECT_EQ(window_.findChild<QLabel*>("Label2")->text(), "Idle");
  // In milliseconds, which is the 20 seconds between the start and the first tick.
  EXPECT_EQ(window_.tmrScheduler().interval(), 20000);
  EXPECT_TRUE(window_.tmrScheduler().isActive()) << "start-up ends by starting it";
  EXPECT_FALSE(frmMain().tmrScheduler().isActive()) << "a new window's timer waits";
  EXPECT_TRUE(window_.windowFlags() & Qt::Tool) << "no taskbar button";
  EXPECT_FALSE(window_.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window_.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window_.windowIcon().isNull());
}

TEST_F(StatusWindowTest, ItsOwnCloseOnlyHidesIt) {
  window_.show();
  ASSERT_TRUE(window_.isVisible());
  // QWidget::close returns false when the close event was ignored, so the window hides itself
  // while refusing the close.
  EXPECT_FALSE(window_.close());
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(ended_, 0);
  EXPECT_FALSE(scheduler_.ShuttingDown());
  EXPECT_EQ(VisibleDialogs(), 0);
}

TEST_F(StatusWindowTest, ExitAsksOnceWithTheDesignedDialog) {
  scheduler_.Unloadme();
  ASSERT_NE(Dialog(), nullptr);
  frmConfirm* first = Dialog();
  EXPECT_TRUE(first->isVisible());
  // Not modal, so the question does not block the rest of the program while it stays open.
  EXPECT_FALSE(first->isModal());
  EXPECT_EQ(first->parentWidget(), &window_);
  EXPECT_EQ(first->windowTitle(), "Confirm");
  EXPECT_EQ(first->findChild<QLabel*>("Label1")->text(),
            "Are you sure you wish to close the Korvel Scheduler?");
  EXPECT_EQ(first->findChild<QLabel*>("Label2")->text(),
            "&Any scheduled events will not take place if the Scheduler is not running.");
  EXPECT_EQ(first->cmdOK()->text(), "&OK");
  EXPECT_EQ(first->cmdCancel()->text(), "&Cancel");
  const auto headers = first->findChildren<brnHeader*>();
  ASSERT_EQ(headers.size(), 2);
  EXPECT_EQ(headers[0]->text(), "Please confirm");
  EXPECT_EQ(headers[1]->text(), "");
  EXPECT_FALSE(first->findChild<QLabel*>("Picture1")->pixmap().isNull());

  // Two kinds of request follow while the question is open. Neither may open a second dialog,
  // replace the first or count as an answer.
  scheduler_.Unloadme();
  scheduler_.CloseRequested(CloseKind::kTaskManager);
  EXPECT_EQ(Dialog(), first) << "a further request shows the same dialog";
  EXPECT_EQ(VisibleDialogs(), 1);
  EXPECT_EQ(ended_, 0);
}

TEST_F(StatusWindowTest, CancelAndEscKeepTheSchedulerRunning) {
  // Both ways run on the same Scheduler, so the second round also shows that the question can be
  // asked again after a refusal.
  for (const bool use_escape : {false, true}) {
    scheduler_.Unloadme();
    ASSERT_NE(Dialog(), nullptr);
    if (use_escape) {
      QTest::keyClick(Dialog(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(Dialog()->cmdCancel(), Qt::LeftButton);
    }
    // Delivers the deletion of the dismissed dialog, so that the next round starts without it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(VisibleDialogs(), 0) << (use_escape ? "Esc" : "Cancel");
    EXPECT_FALSE(scheduler_.CloseConfirmed());
    EXPECT_FALSE(scheduler_.ShuttingDown());
    EXPECT_EQ(ended_, 0);
  }
  struct stat info {};
  // stat fails because the file is absent: neither the start-up nor a refused close writes the
  // placement.
  EXPECT_NE(stat((data_ + "kv.dat").c_str(), &info), 0) << "nothing saved while running";
}

TEST_F(StatusWindowTest, OkEndsTheProgramAfterTheWholeShutDown) {
  scheduler_.Unloadme();
  ASSERT_NE(Dialog(), nullptr);
  QTest::mouseClick(Dialog()->cmdOK(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Exactly one call, so the several steps of the shut-down may not report the end twice.
  EXPECT_EQ(ended_, 1);
  EXPECT_TRUE(scheduler_.ShuttingDown());
  EXPECT_EQ(VisibleDialogs(), 0) << "the shut-down closes the other windows";
  const std::string layout = testing::ReadFileBytes(data_ + "kv.dat");
  // Only the keys are checked, as the numbers depend on the size and place of the window.
  for (const char* key : {"Width=", "Height=", "top=", "Left="}) {
    EXPECT_NE(layout.find(key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace korvel
