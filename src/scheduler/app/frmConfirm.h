#pragma once
// The close confirmation: non-modal, owned by the status window. OK lets the
// close go on; Cancel, Esc or closing the dialog keep the Scheduler running.
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace korvel {

class brnHeader;

class frmConfirm final : public QDialog {
 public:
  frmConfirm(QWidget* owner, std::function<void()> on_ok);

  // Shows the dialog centred on the screen and brings it forward.
  void ShowCentred();

  QPushButton* cmdOK() const { return cmdOK_; }
  QPushButton* cmdCancel() const { return cmdCancel_; }

 private:
  std::function<void()> on_ok_;
  QLabel* Picture1_ = nullptr;
  brnHeader* header_ = nullptr;
  brnHeader* separator_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

}  // namespace korvel
