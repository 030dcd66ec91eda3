#pragma once
// The XML Transformer dialog's life apart from its workflow: what runs from the
// program's start until the dialog is on screen (or the program ends without
// it), its registration as an editor add-on, its placement over the editor, and
// its close. The dialog owns one of these; the window code only turns events
// into calls here.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Dde.h"
#include "platform/HostEnvironment.h"
#include "platform/ProfileFiles.h"
#include "platform/RegistryStore.h"
#include "platform/TransformWindow.h"
#include "shared/DdeClientLink.h"

namespace korvel {

struct TransformPorts {
  RegistryStore& registry;
  ProfileFiles& profiles;
  const HostEnvironment& environment;
  Dde& dde;
  TransformWindow& window;
};

// How a start-up ended.
enum class StartOutcome {
  kInstalled,  // registered and closed, nothing shown
  kRefused,    // no editor to work for: the refusal was shown and the dialog closed
  kShown,      // the dialog is on screen for the editor named by ServerName
};

class TransformStartup {
 public:
  // `program_file` is the running program's full path; the registration names
  // the program file in its folder.
  TransformStartup(TransformPorts ports, std::string program_file);

  // The start-up for the argument text `arguments` (the program's arguments
  // joined by one blank each). Every step stands on its own: one that fails is
  // skipped and the next one runs; nothing reaches the user but the refusal.
  StartOutcome StartUp(const std::string& arguments);

  // Registers the program as an editor add-on under the registry root the
  // environment names. Each value on its own; failures are skipped.
  void InstallAddon();

  // Asks the editor for its window's place and centres the dialog on it; without
  // a usable answer the dialog stays where it is.
  void SetScreenLocation();

  // Closes the dialog: the closing sequence, then the program ends. Only the
  // first call does anything.
  void UnloadMe();

  const std::string& ServerName() const { return server_name_; }
  // The pickers' start folders; absent until read at start-up.
  const std::optional<std::string>& LastXMLDir() const { return last_xml_dir_; }
  const std::optional<std::string>& LastXSLDir() const { return last_xsl_dir_; }
  const std::optional<std::string>& LastXMLHTMLDir() const { return last_xml_html_dir_; }
  void SetLastXMLDir(std::string folder) { last_xml_dir_ = std::move(folder); }
  void SetLastXSLDir(std::string folder) { last_xsl_dir_ = std::move(folder); }
  void SetLastXMLHTMLDir(std::string folder) { last_xml_html_dir_ = std::move(folder); }
  bool Closed() const { return closed_; }
  DdeClientLink& Link() { return link_; }

  static constexpr const char* kTitle = "XML Transformer";
  static constexpr const char* kAddonsKey = "Software\\Brenlo\\Korvel\\Add-ons";
  static constexpr const char* kRefusal =
      "XML Transformer Error: This add-on can only be started from the Korvel Message Editor.";

 private:
  void Closing();
  void ReadFolders();

  TransformPorts ports_;
  std::string program_file_;
  std::string server_name_;
  std::optional<std::string> last_xml_dir_;
  std::optional<std::string> last_xsl_dir_;
  std::optional<std::string> last_xml_html_dir_;
  DdeClientLink link_;
  bool closed_ = false;
};

}  // namespace korvel
