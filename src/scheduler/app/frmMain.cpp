/*
 * Forms the window side of the Scheduler. Timer ticks, close events and the OK of the confirmation
 * go to the bound Scheduler, and its own requests come back through the StatusWindow overrides.
 * Sizes and positions cross that border in twips and are converted to and from pixels here. Until
 * Bind has been called, ticks and confirmations have no effect and a close event is simply
 * accepted.
 */
#include "scheduler/app/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QThread>

#include "scheduler/Scheduler.h"
#include "scheduler/app/frmConfirm.h"
#include "ui/Resources.h"
#include "ui/Twips.h"

namespace korvel {

namespace {

constexpr QRgb kStatusColour = qRgb(0, 128, 128);

// Makes a bold label placed in twips. The given alignment sets only the horizontal side, as
// vertical centring is added to it.
QLabel* MakeLabel(QWidget* parent, const QString& text, double point_size,
                  Qt::Alignment alignment, int left, int top, int width, int height) {
  auto* label = new QLabel(text, parent);
  QFont font("Tahoma");
  font.setPointSizeF(point_size);
  font.setBold(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(kStatusColour));
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setAlignment(alignment | Qt::AlignVCenter);
  label->setGeometry(twips::RectToPixels(left, top, width, height));
  return label;
}

}  // namespace

frmMain::frmMain(std::function<void()> end_program)
    : QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint),
      end_program_(std::move(end_program)) {
  setObjectName("frmMain");
  setWindowTitle("Korvel :: Scheduler");
  QFont font("Tahoma");
  font.setPointSizeF(8.25);
  setFont(font);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setFixedSize(twips::ToPixels(4305), twips::ToPixels(870));

  Label2a_ = MakeLabel(this, "Scheduler Status", 12, Qt::AlignLeft, 120, 120, 2055, 285);
  Label2a_->setObjectName("Label2a");
  // Ends at 3135 + 1080 = 4215 twips, the same right edge as the status line below (120 + 4095).
  Label1_ = MakeLabel(this, "00:00:00", 12, Qt::AlignRight, 3135, 120, 1080, 285);
  Label1_->setObjectName("Label1");
  Label2_ = MakeLabel(this, "Idle", 9.75, Qt::AlignLeft, 120, 480, 4095, 255);
  Label2_->setObjectName("Label2");

  tmrScheduler_.setObjectName("tmrScheduler");
  tmrScheduler_.setInterval(kSchedulerInterval);
  // The connection is made here, but nothing ticks until EnableSchedulerTimer starts the timer.
  connect(&tmrScheduler_, &QTimer::timeout, this, [this] {
    if (scheduler_) scheduler_->tmrScheduler_Timer();
  });
}

// Deletes an open dialog while this object's members still exist; as a child widget it would
// otherwise go only in the QWidget destructor, after them. The QPointer is null when the dialog
// has already deleted itself, so it is never deleted twice.
frmMain::~frmMain() {
  if (confirm_) delete confirm_.data();
}

void frmMain::SetWindowIcons() {
  const QIcon icon = SchedulerIcon();
  // The top-level owner first, then the window itself; a status window has no
  // owner, so both are this window.
  window()->setWindowIcon(icon);
  setWindowIcon(icon);
}

TwipsSize frmMain::ScreenSize() const {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // With no screen at all a size of 1024 by 768 pixels is assumed, so that callers still get a
  // usable area.
  const QSize size = screen ? screen->geometry().size() : QSize(1024, 768);
  return TwipsSize{twips::FromPixels(size.width(), screen), twips::FromPixels(size.height(), screen)};
}

TwipsRect frmMain::Placement() const {
  const QRect area = geometry();
  return TwipsRect{twips::FromPixels(area.x(), screen()), twips::FromPixels(area.y(), screen()),
                   twips::FromPixels(area.width(), screen()),
                   twips::FromPixels(area.height(), screen())};
}

void frmMain::Place(const TwipsRect& placement) {
  // The result may have a negative width or height if the remembered placement does; those are
  // raised to 0 below, while the position is taken as it comes.
  const QRect area = twips::RectToPixels(placement.left, placement.top, placement.width,
                                         placement.height, screen());
  // The designed size is fixed; the remembered one replaces it.
  setFixedSize(std::max(area.width(), 0), std::max(area.height(), 0));
  move(area.topLeft());
}

void frmMain::Hide() { hide(); }

void frmMain::EnableSchedulerTimer() { tmrScheduler_.start(); }

void frmMain::SetStatusText(const std::string& text) {
  Label2_->setText(QString::fromStdString(text));
}

std::string frmMain::StatusText() const { return Label2_->text().toStdString(); }

bool frmMain::ShowConfirmation() {
  // True when no dialog is open, also after an earlier one was closed. The caller learns from it
  // whether a new dialog was made or the open one was only brought forward.
  const bool loaded = !confirm_;
  if (loaded) {
    confirm_ = new frmConfirm(this, [this] {
      if (scheduler_) scheduler_->ConfirmationAccepted();
    });
  }
  confirm_->ShowCentred();
  return loaded;
}

void frmMain::CloseOtherWindows() {
  // The list is a copy, so windows that close during the walk do not disturb the iterators. It is
  // walked from the back, and a window that refuses to close is not asked again.
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    QWidget* other = *it;
    if (other != this && other->objectName() != "frmMain") other->close();
  }
}

void frmMain::EndProgram() {
  // A callback given to the constructor replaces the quit and runs at once, on the caller's stack.
  if (end_program_) {
    end_program_();
    return;
  }
  // Queued, so that the handler that ran the shut-down returns first. A quit
  // is lost when no main loop runs yet, which is why the shut-down only ever
  // runs from the main loop (SystemClose).
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool frmMain::InNestedWait() const {
  // The main loop runs at level 1; with no loop at all nothing waits either.
  return QThread::currentThread()->loopLevel() > 1;
}

void frmMain::closeEvent(QCloseEvent* event) {
  if (scheduler_ == nullptr || scheduler_->ShuttingDown()) {
    event->accept();
    return;
  }
  // The event is refused before the Scheduler is asked, so the window outlives the request. When
  // CloseRequested answers false, nothing more happens here.
  event->ignore();
  if (scheduler_->CloseRequested(CloseKind::kWindowClose)) scheduler_->ShutDown();
}

}  // namespace korvel
