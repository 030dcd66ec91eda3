#pragma once
// The Scheduler's status window: hidden for the program's whole life, owner of
// its timer and its other windows. It turns window events into calls of the
// Scheduler and does what the Scheduler asks of a window.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/StatusWindow.h"
#include "scheduler/app/frmConfirm.h"

class QLabel;

namespace korvel {

class Scheduler;

class frmMain final : public QWidget, public StatusWindow {
 public:
  // `end_program` ends the event loop; by default the application quits once
  // control returns to it.
  explicit frmMain(std::function<void()> end_program = {});
  ~frmMain() override;

  void Bind(Scheduler* scheduler) { scheduler_ = scheduler; }

  QTimer& tmrScheduler() { return tmrScheduler_; }
  QLabel* Label2() const { return Label2_; }
  frmConfirm* Confirmation() const { return confirm_; }

  // StatusWindow
  void SetWindowIcons() override;
  TwipsSize ScreenSize() const override;
  TwipsRect Placement() const override;
  void Place(const TwipsRect& placement) override;
  void Hide() override;
  void EnableSchedulerTimer() override;
  void SetStatusText(const std::string& text) override;
  std::string StatusText() const override;
  bool ShowConfirmation() override;
  void CloseOtherWindows() override;
  void EndProgram() override;
  bool InNestedWait() const override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Scheduler* scheduler_ = nullptr;
  std::function<void()> end_program_;
  QLabel* Label2a_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QTimer tmrScheduler_;
  QPointer<frmConfirm> confirm_;
};

}  // namespace korvel
