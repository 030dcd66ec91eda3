#pragma once
// The XML Transformer's dialog. It lays out its controls in twips, turns its
// events into calls of the add-on's core (start-up and close, the buttons'
// work) and does what the core asks of a window.
#include <QDialog>
#include <functional>

#include "platform/TransformControls.h"
#include "platform/TransformWindow.h"

class QCompleter;
class QFileSystemModel;
class QLabel;
class QPushButton;

namespace korvel {
class TransformStartup;
class TransformWorkflow;
class brnHeader;
}  // namespace korvel

// Each program has a window the product calls frmMain; this is the add-on's.
namespace korvel::transform_app {

class PathEdit;

class frmMain final : public QDialog, public TransformWindow, public TransformControls {
  Q_OBJECT

 public:
  explicit frmMain(QWidget* parent = nullptr);
  ~frmMain() override;

  void Bind(TransformStartup* startup, TransformWorkflow* workflow);

  // TransformWindow
  TwipsRect Placement() const override;
  void Move(int left, int top) override;
  void ShowRefusal(const std::string& text) override;
  void ShowDialog() override;
  void EndProgram() override;

  // TransformControls
  std::string BoxText(PathBox box) const override;
  void SetBoxText(PathBox box, const std::string& text) override;
  void FocusBox(PathBox box) override;
  MessageAnswer ShowMessage(const std::string& text, MessageIcon icon,
                            MessageButtons buttons) override;
  std::string PickFileToOpen(const FilePickRequest& request) override;
  std::string PickFileToSave(const FilePickRequest& request) override;
  void SetBusy(bool busy) override;

  bool Ended() const { return ended_; }

 signals:
  // The dialog has closed for good: the program may end.
  void ProgramEnded();

 public slots:
  // Esc, as the dialog's cancel button.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PathEdit* Box(PathBox box) const;
  std::string PickFile(const FilePickRequest& request, bool to_save);
  void cmdClose_Click();

  TransformStartup* startup_ = nullptr;
  TransformWorkflow* workflow_ = nullptr;
  bool ended_ = false;
  bool busy_ = false;

  brnHeader* brnHeader2_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  PathEdit* txtXML_ = nullptr;
  QPushButton* cmdXML_ = nullptr;
  QLabel* Label3_ = nullptr;
  PathEdit* txtXSL_ = nullptr;
  QPushButton* cmdXSL_ = nullptr;
  QLabel* Label6_ = nullptr;
  PathEdit* txtHTML_ = nullptr;
  QPushButton* cmdHTML_ = nullptr;
  brnHeader* brnHeader1_ = nullptr;
  QPushButton* cmdNext_ = nullptr;
  QPushButton* cmdClose_ = nullptr;
  QFileSystemModel* files_ = nullptr;
};

}  // namespace korvel::transform_app
