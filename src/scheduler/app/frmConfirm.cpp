/*
 * Builds and shows the small dialog that asks before the Scheduler is closed. The constructor lays
 * out fixed controls from twips and wires the buttons: OK calls the function handed in, Cancel
 * rejects the dialog. ShowCentred can be called again on a dialog that is already open. Rejecting
 * counts as closing, so the dialog then deletes itself and its owner must not keep a plain pointer
 * to it.
 */
#include "scheduler/app/frmConfirm.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "ui/Twips.h"
#include "ui/brnHeader.h"

namespace korvel {

namespace {
QRect Twips(int left, int top, int width, int height) {
  return twips::RectToPixels(left, top, width, height);
}
}  // namespace

frmConfirm::frmConfirm(QWidget* owner, std::function<void()> on_ok)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint),
      on_ok_(std::move(on_ok)) {
  setObjectName("frmConfirm");
  setWindowTitle("Confirm");
  setModal(false);
  // Closed means unloaded: the next request loads a fresh dialog.
  setAttribute(Qt::WA_DeleteOnClose);
  QFont font("Tahoma");
  font.setPointSizeF(8.25);
  setFont(font);
  // At 96 dpi a pixel is 15 twips, so 4080 by 2625 becomes 272 by 175 pixels.
  setFixedSize(twips::ToPixels(4080), twips::ToPixels(2625));

  Picture1_ = new QLabel(this);
  Picture1_->setObjectName("Picture1");
  // Only the position is converted from twips; the size stays at 32 pixels to match the pixmap.
  Picture1_->setGeometry(Twips(240, 480, 0, 0).x(), Twips(240, 480, 0, 0).y(), 32, 32);
  Picture1_->setPixmap(QIcon(":/icons/confirm.svg").pixmap(32, 32));

  header_ = new brnHeader(this);
  header_->setText("Please confirm");
  header_->setGeometry(Twips(120, 120, 4575, 255));
  separator_ = new brnHeader(this);
  separator_->setText(QString());
  // Runs from -120 to 4575 twips, past both edges of the 4080 wide dialog.
  separator_->setGeometry(Twips(-120, 1920, 4695, 135));

  Label1_ = new QLabel("Are you sure you wish to close the Korvel Scheduler?", this);
  Label1_->setObjectName("Label1");
  Label1_->setWordWrap(true);
  Label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1_->setGeometry(Twips(840, 480, 3135, 615));
  Label2_ = new QLabel(
      "&Any scheduled events will not take place if the Scheduler is not running.", this);
  Label2_->setObjectName("Label2");
  Label2_->setWordWrap(true);
  Label2_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label2_->setGeometry(Twips(840, 1200, 3135, 615));

  cmdOK_ = new QPushButton("&OK", this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setGeometry(Twips(1680, 2160, 1095, 375));
  cmdCancel_ = new QPushButton("&Cancel", this);
  cmdCancel_->setObjectName("cmdCancel");
  cmdCancel_->setGeometry(Twips(2880, 2160, 1095, 375));
  // The label's access key moves on to the next control, as it does beside a button.
  Label2_->setBuddy(cmdOK_);
  cmdOK_->setDefault(true);

  // OK does not close the dialog itself; that is left to whatever the callback sets going.
  connect(cmdOK_, &QPushButton::clicked, this, [this] {
    if (on_ok_) on_ok_();
  });
  // Esc rejects a dialog, which is what Cancel does.
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void frmConfirm::ShowCentred() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->geometry();
    // Adding the screen's origin matters when the primary screen does not start at 0. A 272 pixel
    // dialog on a 1920 pixel screen goes to (1920 - 272) / 2 = 824 from its left edge.
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  show();
  raise();
  activateWindow();
}

}  // namespace korvel
