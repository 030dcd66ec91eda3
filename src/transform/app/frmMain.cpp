/*
 * Shows the XML Transformer dialog and does what the startup and workflow objects ask of a window:
 * filling path boxes, showing messages, opening file pickers and marking itself busy. Button
 * clicks go the other way, through the pointers Bind stores. While busy, an application-wide event
 * filter drops the user's input to the dialog. Cancel, Escape and the window's close box all meet
 * in cmdClose_Click, and EndProgram hides the dialog and signals the end.
 */
#include "transform/app/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include "transform/TransformStartup.h"
#include "transform/TransformWorkflow.h"
#include "transform/app/PathEdit.h"
#include "ui/Twips.h"
#include "ui/brnHeader.h"

namespace korvel::transform_app {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

QRect Twips(int left, int top, int width, int height) {
  return twips::RectToPixels(left, top, width, height);
}

QLabel* MakeLabel(const char* name, const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QPushButton* MakeButton(const char* name, const char* text, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(name);
  // No button stands for Return (Qt would otherwise make the first one after
  // the focus the dialog's default, so Return in a path box would open a
  // picker); see keyPressEvent.
  button->setAutoDefault(false);
  return button;
}

// "HTML Documents (*.htm *.html)": the form Qt's pickers read.
QStringList NameFilters(const std::vector<FileFilter>& filters) {
  QStringList list;
  for (const FileFilter& filter : filters) {
    QStringList patterns;
    for (const std::string& pattern : filter.patterns) patterns << Text(pattern);
    list << Text(filter.name) + " (" + patterns.join(' ') + ")";
  }
  return list;
}

// The events a busy dialog drops. The two shortcut kinds are here so that access keys are held
// back as well; paint events are left out so the dialog still repaints, and Close because
// closeEvent checks busy_ itself.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

frmMain::frmMain(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("frmMain");
  setWindowTitle(TransformStartup::kTitle);
  QFont font("Tahoma");
  font.setPointSizeF(8.25);
  setFont(font);
  setFixedSize(twips::ToPixels(7245), twips::ToPixels(4905));

  brnHeader2_ = new brnHeader(this);
  brnHeader2_->setObjectName("brnHeader2");
  brnHeader2_->setText(TransformStartup::kTitle);
  // Starting at 120 and 7575 wide, it would reach 7695; the dialog, 7245 wide, cuts it at the
  // right edge.
  brnHeader2_->setGeometry(Twips(120, 120, 7575, 375));

  Label1_ = MakeLabel(
      "Label1", "Transform an XML document using an XSL style sheet to produce a HTML document",
      this);
  Label1_->setGeometry(Twips(120, 480, 6975, 495));

  Label2_ = MakeLabel("Label2", "Select the X&ML Source File / URL for this message:", this);
  Label2_->setGeometry(Twips(360, 1200, 6015, 255));
  txtXML_ = new PathEdit(this);
  txtXML_->setObjectName("txtXML");
  txtXML_->setGeometry(Twips(360, 1440, 5295, 330));
  cmdXML_ = MakeButton("cmdXML", "Sel&ect", this);
  cmdXML_->setGeometry(Twips(5760, 1440, 1095, 375));

  Label3_ = MakeLabel("Label3",
                      "Select the X&SL style sheet you wish to use to do the transformation", this);
  Label3_->setGeometry(Twips(360, 2160, 6495, 255));
  txtXSL_ = new PathEdit(this);
  txtXSL_->setObjectName("txtXSL");
  txtXSL_->setGeometry(Twips(360, 2400, 5295, 330));
  cmdXSL_ = MakeButton("cmdXSL", "Selec&t", this);
  cmdXSL_->setGeometry(Twips(5760, 2400, 1095, 375));

  Label6_ =
      MakeLabel("Label6", "Choose &where to store the transformed HTML document (locally):", this);
  Label6_->setGeometry(Twips(360, 3120, 6015, 255));
  txtHTML_ = new PathEdit(this);
  txtHTML_->setObjectName("txtHTML");
  txtHTML_->setGeometry(Twips(360, 3360, 5295, 330));
  cmdHTML_ = MakeButton("cmdHTML", "Sel&ect", this);
  cmdHTML_->setGeometry(Twips(5760, 3345, 1095, 375));

  brnHeader1_ = new brnHeader(this);
  brnHeader1_->setObjectName("brnHeader1");
  brnHeader1_->setText(QString());
  brnHeader1_->setGeometry(Twips(0, 4200, 7455, 135));

  cmdNext_ = MakeButton("cmdNext", "&Transform", this);
  cmdNext_->setGeometry(Twips(4560, 4440, 1215, 375));
  cmdClose_ = MakeButton("cmdClose", "&Cancel", this);
  cmdClose_->setGeometry(Twips(5880, 4440, 1215, 375));

  // A label's access key moves the focus to the box beside it.
  Label2_->setBuddy(txtXML_);
  Label3_->setBuddy(txtXSL_);
  Label6_->setBuddy(txtHTML_);
  // Each call puts its second widget right after its first, so the chain has to run from the first
  // stop to the last.
  setTabOrder(txtXML_, cmdXML_);
  setTabOrder(cmdXML_, txtXSL_);
  setTabOrder(txtXSL_, cmdXSL_);
  setTabOrder(cmdXSL_, txtHTML_);
  setTabOrder(txtHTML_, cmdHTML_);
  setTabOrder(cmdHTML_, cmdNext_);
  setTabOrder(cmdNext_, cmdClose_);

  // One file system model behind the three boxes' completion; it reads a
  // folder only when something typed reaches into it.
  files_ = new QFileSystemModel(this);
  files_->setRootPath(QString());
  for (PathEdit* box : {txtXML_, txtXSL_, txtHTML_}) {
    auto* completer = new QCompleter(files_, box);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    box->setCompleter(completer);
  }

  // The handlers read workflow_ at the click, not now, so they can be connected before Bind has
  // run; until then a click does nothing.
  connect(cmdXML_, &QPushButton::clicked, this, [this] {
    if (workflow_) workflow_->cmdXML_Click();
  });
  connect(cmdXSL_, &QPushButton::clicked, this, [this] {
    if (workflow_) workflow_->cmdXSL_Click();
  });
  connect(cmdHTML_, &QPushButton::clicked, this, [this] {
    if (workflow_) workflow_->cmdHTML_Click();
  });
  connect(cmdNext_, &QPushButton::clicked, this, [this] {
    if (workflow_) workflow_->cmdNext_Click();
  });
  connect(cmdClose_, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

frmMain::~frmMain() {
  if (busy_) qApp->removeEventFilter(this);
}

// Keeps plain pointers and owns neither object, so both must stay alive while the dialog can still
// be used.
void frmMain::Bind(TransformStartup* startup, TransformWorkflow* workflow) {
  startup_ = startup;
  workflow_ = workflow;
}

TwipsRect frmMain::Placement() const {
  // Before the window system has framed the dialog its frame is the dialog.
  const QRect frame = frameGeometry();
  const QScreen* on = screen();
  return TwipsRect{twips::FromPixels(frame.x(), on), twips::FromPixels(frame.y(), on),
                   twips::FromPixels(frame.width(), on), twips::FromPixels(frame.height(), on)};
}

void frmMain::Move(int left, int top) {
  // A window's position is its frame's, which is what the editor's is too.
  move(twips::ToPixels(left, screen()), twips::ToPixels(top, screen()));
}

void frmMain::ShowRefusal(const std::string& text) {
  ShowMessage(text, MessageIcon::kExclamation, MessageButtons::kOk);
}

// Returns at once instead of running a modal loop; the end is told later by ProgramEnded.
void frmMain::ShowDialog() {
  show();
  raise();
  activateWindow();
}

// The flag goes up before the dialog is hidden and the signal sent, so a close that arrives
// meanwhile is accepted and cmdClose_Click cannot start the ending again.
void frmMain::EndProgram() {
  ended_ = true;
  hide();
  emit ProgramEnded();
}

std::string frmMain::BoxText(PathBox box) const { return Box(box)->text().toStdString(); }

void frmMain::SetBoxText(PathBox box, const std::string& text) { Box(box)->setText(Text(text)); }

void frmMain::FocusBox(PathBox box) { Box(box)->setFocus(Qt::OtherFocusReason); }

// Returns once the user has answered. Escape counts as Cancel where there is one and as OK
// otherwise. The box stays usable while the dialog is busy because it is a window of its own,
// which eventFilter lets through.
MessageAnswer frmMain::ShowMessage(const std::string& text, MessageIcon icon,
                                   MessageButtons buttons) {
  QMessageBox box(this);
  box.setObjectName("MessageBox");
  box.setWindowTitle(TransformStartup::kTitle);
  box.setText(Text(text));
  box.setIcon(icon == MessageIcon::kStop          ? QMessageBox::Critical
              : icon == MessageIcon::kExclamation ? QMessageBox::Warning
                                                  : QMessageBox::NoIcon);
  if (buttons == MessageButtons::kOkCancel) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  box.setDefaultButton(QMessageBox::Ok);
  // The busy cursor belongs to the dialog's work; the box waits for the user.
  if (busy_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  // Override cursors stack: the arrow covers the wait cursor until it is popped below. Push and
  // pop each test busy_, so it must hold the same value before and after exec.
  const int answer = box.exec();
  if (busy_) QApplication::restoreOverrideCursor();
  return answer == QMessageBox::Ok ? MessageAnswer::kOk : MessageAnswer::kCancel;
}

std::string frmMain::PickFileToOpen(const FilePickRequest& request) {
  return PickFile(request, false);
}

std::string frmMain::PickFileToSave(const FilePickRequest& request) {
  return PickFile(request, true);
}

// Saving accepts a name that does not exist yet, opening only an existing file. Both modes choose
// a single file, so the first entry is the whole answer; a cancelled picker gives an empty string.
std::string frmMain::PickFile(const FilePickRequest& request, bool to_save) {
  QFileDialog picker(this);
  picker.setObjectName("CommonDialog1");
  if (!request.title.empty()) picker.setWindowTitle(Text(request.title));
  picker.setDirectory(Text(request.folder));
  picker.setNameFilters(NameFilters(request.filters));
  if (to_save) {
    picker.setAcceptMode(QFileDialog::AcceptSave);
    picker.setFileMode(QFileDialog::AnyFile);
  } else {
    picker.setAcceptMode(QFileDialog::AcceptOpen);
    picker.setFileMode(QFileDialog::ExistingFile);
  }
  // Comes after setDirectory, since a bare name is taken relative to the picker's folder.
  if (!request.file_name.empty()) picker.selectFile(Text(request.file_name));
  if (picker.exec() != QDialog::Accepted) return std::string();
  const QStringList chosen = picker.selectedFiles();
  return chosen.isEmpty() ? std::string() : chosen.first().toStdString();
}

// Not a counter: a call that changes nothing returns early, so one cursor and one filter are added
// for each removal. After two calls with true, a single false ends the busy state.
void frmMain::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Events still run while the work lets them through (the editor's
    // answers, repaints); what the user does to the dialog meanwhile is dropped.
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
  }
}

// Sits on the application, so it sees events for other windows too; returning true swallows one.
// Only input to widgets whose top-level window is this dialog is dropped. The isWidgetType test
// has to come before the cast, because objects that are not widgets pass through here as well.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (busy_ && IsInput(event->type()) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// QDialog calls this on Escape; its own version would hide the dialog without going through the
// startup object.
void frmMain::reject() { cmdClose_Click(); }

void frmMain::keyPressEvent(QKeyEvent* event) {
  // Return presses the button that has the focus, and nothing elsewhere.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // A button that is not auto-default leaves Return unhandled, so the key climbs to the dialog
    // and the click is made here.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Refuses each close request until ended_ is set; the dialog then goes away through EndProgram,
// not through this event.
void frmMain::closeEvent(QCloseEvent* event) {
  if (ended_) {
    event->accept();
    return;
  }
  // The close box while the work runs: the work closes the dialog itself.
  event->ignore();
  if (!busy_) cmdClose_Click();
}

// Does nothing during the work or after the end. A bound startup object is asked to unload;
// without one the dialog ends the program itself.
void frmMain::cmdClose_Click() {
  if (busy_ || ended_) return;
  if (startup_) {
    startup_->UnloadMe();
  } else {
    EndProgram();
  }
}

// Never null once the constructor has run: kHTML, and a value the switch does not list, both fall
// to the output box. A new PathBox value therefore needs its own case, or it would read and write
// that box.
PathEdit* frmMain::Box(PathBox box) const {
  switch (box) {
    case PathBox::kXML:
      return txtXML_;
    case PathBox::kXSL:
      return txtXSL_;
    case PathBox::kHTML:
      break;
  }
  return txtHTML_;
}

}  // namespace korvel::transform_app
