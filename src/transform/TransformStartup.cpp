/*
 * Takes the dialog from its argument text to the end of the program. StartUp registers the add-on,
 * refuses, or shows the dialog, and the server name found in the arguments decides between the
 * last two. That name also addresses the exchanges with the editor and tells Closing whether there
 * is a link to take down. The order matters: the link is initialised before the location is
 * requested, and the folders are read before the dialog can offer a picker. Steps run under
 * Guarded one by one, so a failing one does not hold up the next.
 */
#include "transform/TransformStartup.h"

#include <string_view>
#include <utility>

#include "base/AsciiCase.h"
#include "base/Folders.h"
#include "base/RegistryRootNames.h"
#include "base/Variant.h"
#include "shared/Guarded.h"
#include "shared/cEnvironment.h"
#include "shared/cRegistry.h"
#include "shared/modTools.h"
#include "transform/ScreenLocation.h"

namespace korvel {

namespace {

constexpr char kProgramName[] = "transform";
constexpr char kSettingsSection[] = "XML Transformer";

bool IsInstallCall(std::string_view arguments) { return SameLettersAscii(arguments, "/INSTALL"); }

// The rest of the first blank-separated piece that starts with "/S:" (in
// capitals); empty without one.
std::string ServerNameIn(std::string_view arguments) {
  // "/X /S:Ed1 more" gives "Ed1": the name ends at the next blank, and later pieces are not looked
  // at. A bare "/S:" gives an empty name, which StartUp treats like a missing one.
  constexpr std::string_view kPrefix = "/S:";
  std::size_t start = 0;
  while (start <= arguments.size()) {
    std::size_t blank = arguments.find(' ', start);
    if (blank == std::string_view::npos) blank = arguments.size();
    const std::string_view piece = arguments.substr(start, blank - start);
    if (piece.starts_with(kPrefix)) return std::string(piece.substr(kPrefix.size()));
    start = blank + 1;
  }
  return std::string();
}

}  // namespace

TransformStartup::TransformStartup(TransformPorts ports, std::string program_file)
    : ports_(ports), program_file_(std::move(program_file)), link_(ports.dde) {}

StartOutcome TransformStartup::StartUp(const std::string& arguments) {
  // The dialog's character set and the text boxes' auto-completion have no
  // counterpart here: the window code sets up its own fonts and completers.
  if (arguments.empty()) {
    // A start without arguments registers the add-on and then goes on to the refusal below, since
    // no server name has been set.
    Guarded([&] { InstallAddon(); });
  } else if (IsInstallCall(arguments)) {
    Guarded([&] { InstallAddon(); });
    UnloadMe();
    return StartOutcome::kInstalled;
  } else {
    server_name_ = ServerNameIn(arguments);
  }

  if (server_name_.empty()) {
    Guarded([&] { ports_.window.ShowRefusal(kRefusal); });
    UnloadMe();
    return StartOutcome::kRefused;
  }

  // A failed initialisation reads and drops its error inside the link; every
  // later exchange then fails quietly.
  Guarded([&] { link_.LinkInitialize(); });
  Guarded([&] { SetScreenLocation(); });
  ReadFolders();
  Guarded([&] { ports_.window.ShowDialog(); });
  return StartOutcome::kShown;
}

void TransformStartup::InstallAddon() {
  // This value stands when the environment cannot name a root. It has to be settled before the
  // first write, because the lambda below reads it by reference.
  std::int32_t root = static_cast<std::int32_t>(RegistryRoot::kCurrentUser);
  Guarded([&] { root = cEnvironment(ports_.environment).RegistryRoot(); });
  // Each value on its own: one that cannot be written leaves the others.
  const auto write = [&](const std::string& key, std::uint32_t type, const char* name,
                         const Variant& value) {
    Guarded([&] {
      cRegistry entry(ports_.registry, kProgramName);
      entry.SetClassKey(root);
      entry.SetSectionKey(key);
      entry.SetValueType(type);
      entry.SetValueKey(name);
      entry.SetValue(value);
    });
  };
  // The program's path is a value named kTitle in the shared add-ons key, while the two numbers go
  // into a subkey of the same name.
  const std::string addon_key = std::string(kAddonsKey) + "\\" + kTitle;
  write(
      kAddonsKey, reg::kSz, kTitle,
      Variant(WithTrailingSeparator(FolderOfPath(program_file_)) + ProgramFileName(kProgramName)));
  write(addon_key, reg::kDword, "Editor", Variant(std::int32_t{-1}));
  write(addon_key, reg::kDword, "Main", Variant(std::int32_t{0}));
}

void TransformStartup::SetScreenLocation() {
  const std::optional<std::string> answer = link_.LinkRequest(
      server_name_, dde::kEditorTopic, dde::kLocationItem, dde::kEditorRequestTimeoutMs);
  if (!answer) return;
  // Only the size of the present placement is used; its corner is what gets replaced.
  const TwipsRect placement = ports_.window.Placement();
  const std::optional<TwipsPoint> place =
      CentredLocation(*answer, TwipsSize{placement.width, placement.height});
  if (place) ports_.window.Move(place->left, place->top);
}

void TransformStartup::ReadFolders() {
  const std::pair<const char*, std::optional<std::string>*> folders[] = {
      {"LastXMLDir", &last_xml_dir_},
      {"LastXSLDir", &last_xsl_dir_},
      {"LastXMLHTMLDir", &last_xml_html_dir_}};
  for (const auto& [key, folder] : folders) {
    Guarded([&] {
      // Built inside the guard, so that a failure here or in the read leaves just this folder
      // absent.
      const cEnvironment environment(ports_.environment);
      *folder = modTools::ReadIniValue(ports_.profiles, environment.DataPath() + "kv.dat",
                                       kSettingsSection, key, environment.DocumentsPath());
    });
  }
}

void TransformStartup::UnloadMe() {
  if (closed_) return;
  // Set before the closing sequence, so that a call arriving while it runs returns at once and the
  // program is ended only once.
  closed_ = true;
  Closing();
  ports_.window.EndProgram();
}

void TransformStartup::Closing() {
  // The outer guard covers finding the settings path, without which no folder can be written; the
  // inner one keeps a failed key from stopping the others. The link is taken down outside both,
  // whatever happened here.
  Guarded([&] {
    const std::string settings = cEnvironment(ports_.environment).DataPath() + "kv.dat";
    // Folders never read are absent, and an absent one removes its key.
    const std::pair<const char*, const std::optional<std::string>*> folders[] = {
        {"LastXMLDir", &last_xml_dir_},
        {"LastXSLDir", &last_xsl_dir_},
        {"LastXMLHTMLDir", &last_xml_html_dir_}};
    for (const auto& [key, folder] : folders) {
      Guarded([&] {
        modTools::WriteIniValue(ports_.profiles, settings, kSettingsSection, key, *folder);
      });
    }
  });
  // StartUp initialises the link only after it has a server name, so without one there is nothing
  // to disconnect.
  if (server_name_.empty()) return;
  Guarded([&] { link_.LinkDisconnect(); });
  Guarded([&] { link_.LinkUninitialize(); });
}

}  // namespace korvel
