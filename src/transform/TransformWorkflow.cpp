/*
 * Carries out the dialog's buttons. The picker buttons share Pick, which fills a path box and
 * remembers the folder for next time. cmdNext_Click checks the boxes, runs the transformation,
 * saves the result, hands it to the editor and closes the dialog. The steps after it communicate
 * through members: output_in_work_folder_ tells TransformDoc whether to create the output's
 * folders, while transform_failed_ and output_written_ decide what RunTransformAndHandOver sends.
 * Editor exchanges use the link and server name held by TransformStartup, so its start-up has to
 * come first and UnloadMe last.
 */
#include "transform/TransformWorkflow.h"

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "base/AsciiCase.h"
#include "base/RaisedError.h"
#include "shared/DdeClientLink.h"
#include "shared/Guarded.h"
#include "shared/ProcessLaunch.h"
#include "shared/cEnvironment.h"
#include "transform/TruthText.h"
#include "transform/clsTransformation.h"
#include "transform/modGeneral.h"

namespace korvel {

namespace {

// Run-time error numbers for failures that are not raised errors of ours.
constexpr std::int32_t kOutOfMemory = 7;
constexpr std::int32_t kInternalError = 51;

constexpr char kResultFile[] = "result.htm";
constexpr char kErrorFile[] = "error.htm";

// Built on first use and kept until the program ends, so the reference stored in a Picker stays
// valid. The same holds for the two lists below.
const std::vector<FileFilter>& XmlFilters() {
  static const std::vector<FileFilter> filters = {{"XML Documents", {"*.xml"}},
                                                  {"All Files", {"*"}}};
  return filters;
}

const std::vector<FileFilter>& XslFilters() {
  static const std::vector<FileFilter> filters = {{"XSL Stylesheet", {"*.xsl"}},
                                                  {"All Files", {"*"}}};
  return filters;
}

const std::vector<FileFilter>& HtmlFilters() {
  static const std::vector<FileFilter> filters = {{"HTML Documents", {"*.htm", "*.html"}},
                                                  {"All Files", {"*"}}};
  return filters;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool HasHtmlExtension(const std::string& path) {
  // Folding the path first lets an ending in capitals count. Both endings need their own test,
  // since ".html" does not end with ".htm".
  const std::string folded = FoldAscii(path);
  return EndsWith(folded, ".html") || EndsWith(folded, ".htm");
}

std::string WorkPath(const HostEnvironment& environment) {
  return cEnvironment(environment).WorkPath();
}

}  // namespace

// One picker button: where it starts, what it shows, and where a pick goes.
struct TransformWorkflow::Picker {
  PathBox box;
  bool to_save;
  const char* title;
  const std::vector<FileFilter>& filters;
  // The getter and setter are member pointers, which lets one Pick serve three buttons that each
  // remember a different folder.
  const std::optional<std::string>& (TransformStartup::*folder)() const;
  void (TransformStartup::*set_folder)(std::string);
};

void TransformWorkflow::Pick(const Picker& picker) {
  TransformStartup& startup = ports_.startup;
  const std::string start = (startup.*picker.folder)().value_or("");
  const std::string answer = picker.to_save
                                 ? GetSaveFileName(start, picker.filters, picker.title, "")
                                 : GetOpenFileName(start, picker.filters, picker.title, "");
  // Empty stands for a cancelled or failed picker; the box and the remembered folder then keep
  // what they had.
  if (answer.empty()) return;
  (startup.*picker.set_folder)(GetPathName(answer));
  ports_.controls.SetBoxText(picker.box, answer);
}

void TransformWorkflow::cmdXML_Click() {
  Pick({PathBox::kXML, false, "Select source XML Document:", XmlFilters(),
        &TransformStartup::LastXMLDir, &TransformStartup::SetLastXMLDir});
}

void TransformWorkflow::cmdXSL_Click() {
  Pick({PathBox::kXSL, false, "Select XSL Style sheet:", XslFilters(),
        &TransformStartup::LastXSLDir, &TransformStartup::SetLastXSLDir});
}

void TransformWorkflow::cmdHTML_Click() {
  Pick({PathBox::kHTML, true, "Save Transformed HTML Document to:", HtmlFilters(),
        &TransformStartup::LastXMLHTMLDir, &TransformStartup::SetLastXMLHTMLDir});
}

std::string TransformWorkflow::GetOpenFileName(const std::string& default_folder,
                                               const std::vector<FileFilter>& filter,
                                               const std::string& title,
                                               const std::string& file_name) {
  return AskPicker(false, FilePickRequest{title, filter, default_folder, file_name});
}

std::string TransformWorkflow::GetSaveFileName(const std::string& default_folder,
                                               const std::vector<FileFilter>& filter,
                                               const std::string& title,
                                               const std::string& file_name) {
  return AskPicker(true, FilePickRequest{title, filter, default_folder, file_name});
}

std::string TransformWorkflow::AskPicker(bool to_save, const FilePickRequest& request) {
  // A picker that fails answers as a cancelled one.
  std::string answer;
  Guarded([&] {
    answer =
        to_save ? ports_.controls.PickFileToSave(request) : ports_.controls.PickFileToOpen(request);
  });
  return answer;
}

std::string TransformWorkflow::GetPathName(const std::string& full_path) {
  // The slash stays on: "/home/me/a.xml" gives "/home/me/", and a bare file name gives an empty
  // text. EnsureWorkFolder needs that last slash to make the last folder.
  const std::size_t last = full_path.rfind('/');
  return last == std::string::npos ? std::string() : full_path.substr(0, last + 1);
}

void TransformWorkflow::cmdNext_Click() {
  TransformControls& controls = ports_.controls;
  // A missing path returns before anything is changed, so the dialog stays open with the focus on
  // the box to fill.
  if (controls.BoxText(PathBox::kXML).empty()) {
    controls.ShowMessage(kNoSourceMessage, MessageIcon::kExclamation, MessageButtons::kOk);
    controls.FocusBox(PathBox::kXML);
    return;
  }
  if (controls.BoxText(PathBox::kXSL).empty()) {
    controls.ShowMessage(kNoStylesheetMessage, MessageIcon::kExclamation, MessageButtons::kOk);
    controls.FocusBox(PathBox::kXSL);
    return;
  }

  output_in_work_folder_ = false;
  // Without a work folder the box stays empty and the save reports it.
  Guarded([&] {
    const std::string output = controls.BoxText(PathBox::kHTML);
    if (output.empty()) {
      controls.SetBoxText(PathBox::kHTML, WorkPath(ports_.environment) + kResultFile);
      // Set last, so the flag stays false when the work path cannot be had or the box cannot be
      // filled.
      output_in_work_folder_ = true;
    } else if (!HasHtmlExtension(output)) {
      // The ending is added, not exchanged: "report.txt" becomes "report.txt.htm".
      controls.SetBoxText(PathBox::kHTML, output + ".htm");
    }
  });

  controls.SetBusy(true);
  // The dialog closes whatever happened on the way, and never while busy.
  Guarded([&] { RunTransformAndHandOver(); });
  controls.SetBusy(false);
  ports_.startup.UnloadMe();
}

void TransformWorkflow::RunTransformAndHandOver() {
  // This call has to come first, because it resets and sets the two flags tested below.
  result_text_ = TransformDoc();
  // After a failure there is nothing to hand over: an empty message would wipe
  // the one being edited. An empty output of a transformation that worked is a
  // result like any other.
  if (transform_failed_) return;
  // An HTML message takes the result as it is. Any other gets it as plain text, followed by the
  // name of the saved file.
  if (IsHTMLMessage()) {
    PokeMessage(result_text_);
    return;
  }
  PokeMessage(modGeneral::HtmlToText(result_text_, ports_.pump));
  // The editor would link a file that is not there.
  if (output_written_) PokeHTMLFile(ports_.controls.BoxText(PathBox::kHTML));
}

std::string TransformWorkflow::TransformDoc() {
  transform_failed_ = false;
  output_written_ = false;
  try {
    std::string result;
    {
      // The inner block ends the life of the transformation and its documents before anything is
      // saved; only the result text outlives it.
      clsTransformation transformation(ports_.engine);
      iTransDocument& document = transformation.Document();
      document.SetFileName(ports_.controls.BoxText(PathBox::kXML));
      XmlDocument& dom = document.DOM();
      // These options act while a document is parsed, so they have to be in place before Load.
      dom.SetValidateOnParse(false);
      dom.SetPreserveWhiteSpace(true);
      dom.SetAsync(false);
      document.Load("");
      transformation.Stylesheet().SetFileName(ports_.controls.BoxText(PathBox::kXSL));
      transformation.Stylesheet().Load("");
      result = transformation.Transform();
    }
    const std::string output = ports_.controls.BoxText(PathBox::kHTML);
    // Folders are made only for the default output path; one the user chose is taken as it stands.
    if (output_in_work_folder_) EnsureWorkFolder(GetPathName(output));
    // A failed save is not a failed transformation: the result is still returned and reaches the
    // editor, and only the file name is held back.
    output_written_ = SaveTextFile(output, result);
    return result;
  } catch (const RaisedError& error) {
    ReportFailure(error.Number(), error.Description());
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, the base of bad_alloc, or the
    // failure would be reported as 51 instead of 7.
    ReportFailure(kOutOfMemory, "Out of memory");
  } catch (const std::exception& error) {
    ReportFailure(kInternalError, error.what());
  }
  // Reached only after a reported failure. The caller tells this from a genuinely empty result by
  // transform_failed_, not by the text.
  return {};
}

void TransformWorkflow::ReportFailure(std::int32_t number, const std::string& description) {
  // Both flags are set before the message is shown, so nothing is handed over even if showing it
  // fails.
  transform_failed_ = true;
  output_written_ = false;
  const MessageAnswer answer = ports_.controls.ShowMessage(
      "TransformDoc Error: Click OK to view the error detail. (Err:" + std::to_string(number) + ")",
      MessageIcon::kStop, MessageButtons::kOkCancel);
  if (answer != MessageAnswer::kOk) return;
  // Without a work folder to name there is no page to write or open.
  Guarded([&] {
    const std::string work_path = WorkPath(ports_.environment);
    const std::string page = work_path + kErrorFile;
    EnsureWorkFolder(work_path);
    SaveTextFile(page, std::string(kInertPageLine) + "\r\n" + description);
    ShellOpen(ports_.processes, page, "", kShowNormal, "", "", 0);
  });
}

void TransformWorkflow::EnsureWorkFolder(const std::string& work_path) {
  // Each call makes only the last folder of its path, so go down from the top.
  for (std::size_t end = work_path.find('/', 1); end != std::string::npos;
       end = work_path.find('/', end + 1)) {
    // For "/home/me/work/" this asks for "/home/", "/home/me/" and "/home/me/work/" in turn. The
    // search starts at 1 to pass over the root's slash, and text after the last slash is not made
    // into a folder.
    ports_.files.CreateFolder(std::string_view(work_path).substr(0, end + 1));
  }
}

bool TransformWorkflow::SaveTextFile(const std::string& path, const std::string& text) {
  if (path.empty()) {
    ports_.controls.ShowMessage(kUnableToSave, MessageIcon::kNone, MessageButtons::kOk);
    return false;
  }
  // Starts out as a failure, so a WriteFile that throws counts as one; only an empty answer from
  // it clears this.
  std::optional<FileFailure> failure = FileFailure{};
  Guarded([&] { failure = ports_.files.WriteFile(path, text); });
  if (!failure) return true;
  ports_.controls.ShowMessage(kUnableToSave + path, MessageIcon::kNone, MessageButtons::kOk);
  return false;
}

bool TransformWorkflow::IsHTMLMessage() {
  // The message counts as plain text unless the editor clearly says otherwise: no answer, a failed
  // request and a text that is no truth value all leave this false.
  bool is_html = false;
  Guarded([&] {
    TransformStartup& startup = ports_.startup;
    const std::optional<std::string> answer = startup.Link().LinkRequest(
        startup.ServerName(), dde::kEditorTopic, dde::kIsHtmlItem, dde::kEditorRequestTimeoutMs);
    if (!answer) return;
    const std::string_view text(*answer);
    // The answer may carry a zero byte, and only what stands before the first one is read; without
    // one, find gives npos and substr keeps the whole text.
    is_html = TruthFromText(text.substr(0, text.find('\0'))).value_or(false);
  });
  return is_html;
}

void TransformWorkflow::PokeMessage(const std::string& message_text) {
  // A failed poke is dropped here, so cmdNext_Click still goes on to close the dialog.
  Guarded([&] {
    TransformStartup& startup = ports_.startup;
    startup.Link().LinkPoke(startup.ServerName(), dde::kEditorTopic, dde::kMessageItem,
                            message_text, dde::kEditorPokeTimeoutMs);
  });
}

void TransformWorkflow::PokeHTMLFile(const std::string& file_name) {
  Guarded([&] {
    TransformStartup& startup = ports_.startup;
    startup.Link().LinkPoke(startup.ServerName(), dde::kEditorTopic, dde::kHtmlFileItem, file_name,
                            dde::kEditorPokeTimeoutMs);
  });
}

}  // namespace korvel
