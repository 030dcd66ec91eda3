#pragma once
// Port: the XML Transformer dialog's controls as its buttons' work drives them:
// the three path boxes, its message boxes, the file pickers and the busy state.
// Each call runs on the user-interface thread and returns when it is done; a
// modal box or picker lets the program's events run until the user answers.
#include <string>
#include <vector>

namespace korvel {

// The dialog's three path boxes.
enum class PathBox {
  kXML,   // the XML source: a path or URL
  kXSL,   // the style sheet: a path or URL
  kHTML,  // where the output goes: a local path
};

enum class MessageIcon { kNone, kExclamation, kStop };
enum class MessageButtons { kOk, kOkCancel };
enum class MessageAnswer { kOk, kCancel };

// One entry of a picker's type list: a name shown to the user and the file
// name patterns it stands for ("*" for every file).
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// What a picker starts with. `folder` may be empty or name a folder that does
// not exist; the picker then starts where the system chooses.
struct FilePickRequest {
  std::string title;
  std::vector<FileFilter> filters;  // the first one is selected
  std::string folder;
  std::string file_name;
};

class TransformControls {
 public:
  virtual ~TransformControls() = default;

  // The box's text as it stands (UTF-8), and replacing it.
  virtual std::string BoxText(PathBox box) const = 0;
  virtual void SetBoxText(PathBox box, const std::string& text) = 0;

  // Puts the keyboard focus into the box.
  virtual void FocusBox(PathBox box) = 0;

  // A modal message box titled with the program's title; the answer is the
  // button chosen (closing the box counts as Cancel where it has one, as OK
  // otherwise).
  virtual MessageAnswer ShowMessage(const std::string& text, MessageIcon icon,
                                    MessageButtons buttons) = 0;

  // The file pickers: the chosen full path, or empty when the user cancelled.
  // The open picker takes only a file that exists; the save picker asks before
  // it names a file that exists, and its folder must exist.
  virtual std::string PickFileToOpen(const FilePickRequest& request) = 0;
  virtual std::string PickFileToSave(const FilePickRequest& request) = 0;

  // While busy the dialog takes no input and shows the busy cursor (a message
  // box shown meanwhile still takes its answer, with the normal cursor). Calls
  // pair up: busy, then not busy.
  virtual void SetBusy(bool busy) = 0;
};

}  // namespace korvel
