#pragma once
// What the XML Transformer dialog's buttons do: the three pickers, and the
// "Transform" button that transforms the chosen source with the chosen style
// sheet, writes the output and hands the result to the editor, then closes the
// dialog. The window only turns its button clicks into calls here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/HostEnvironment.h"
#include "platform/Processes.h"
#include "platform/Pump.h"
#include "platform/TransformControls.h"
#include "platform/XmlEngine.h"
#include "transform/TransformStartup.h"

namespace korvel {

struct TransformWorkflowPorts {
  TransformStartup& startup;
  TransformControls& controls;
  XmlEngine& engine;
  FileSystem& files;
  Processes& processes;
  const HostEnvironment& environment;
  Pump& pump;
};

class TransformWorkflow {
 public:
  explicit TransformWorkflow(TransformWorkflowPorts ports) : ports_(ports) {}

  // The pickers: each starts in its remembered folder, and a pick remembers the
  // chosen file's folder and fills its box. A cancelled picker changes nothing.
  void cmdXML_Click();
  void cmdXSL_Click();
  void cmdHTML_Click();

  // "Transform": checks the two boxes (the dialog stays open when one is
  // empty), settles the output name, transforms, hands the result to the
  // editor and closes the dialog.
  void cmdNext_Click();

  // The chosen path, or empty when the user cancelled or the picker failed.
  std::string GetOpenFileName(const std::string& default_folder,
                              const std::vector<FileFilter>& filter, const std::string& title,
                              const std::string& file_name);
  std::string GetSaveFileName(const std::string& default_folder,
                              const std::vector<FileFilter>& filter, const std::string& title,
                              const std::string& file_name);

  // The folder part of `full_path`, up to and including its last "/"; empty
  // when it has none.
  static std::string GetPathName(const std::string& full_path);

  // The output of transforming the source box's document with the style sheet
  // box's, written to the output box's path; empty after a failure, which has
  // been reported to the user (and, on request, shown as an error page).
  std::string TransformDoc();

  // Whether the editor says its message is an HTML message; false whenever it
  // cannot tell us. Shows nothing.
  bool IsHTMLMessage();

  // Hand the editor the new message text and the output file's path. A poke
  // the editor does not take is not reported.
  void PokeMessage(const std::string& message_text);
  void PokeHTMLFile(const std::string& file_name);

  // Replaces the file at `path` with `text` as it is. A failure is shown to the
  // user; the answer says whether the file was written.
  bool SaveTextFile(const std::string& path, const std::string& text);

  // The output of the last transformation; empty after a failure.
  const std::string& ResultText() const { return result_text_; }

  static constexpr const char* kNoSourceMessage = "Please select a valid XML Document first.";
  static constexpr const char* kNoStylesheetMessage =
      "Please select a valid XSL Style sheet first.";
  static constexpr const char* kUnableToSave = "Unable to save file:";
  // The error page shows the failing document's text as it is; this first line
  // keeps the browser from running or fetching anything that text holds.
  static constexpr const char* kInertPageLine =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">";

 private:
  struct Picker;
  void Pick(const Picker& picker);
  std::string AskPicker(bool to_save, const FilePickRequest& request);
  void RunTransformAndHandOver();
  void ReportFailure(std::int32_t number, const std::string& description);
  // Makes the work folder, and any folder above it that is missing.
  void EnsureWorkFolder(const std::string& work_path);

  TransformWorkflowPorts ports_;
  std::string result_text_;
  // Whether the output box was filled with the work folder's result file, the
  // one output path this class may make folders for.
  bool output_in_work_folder_ = false;
  bool transform_failed_ = false;
  bool output_written_ = false;
};

}  // namespace korvel
