/*
 * Carries out the entries of the tray menu. The start at login lives in one registry value, while
 * the open commands start a program if needed and then leave it a request through the profile
 * files. Work that can throw runs through Ignoring, so a failed step does not keep the next one
 * from running. LoadAtStartup and UpdatePopup share load_at_startup_, which is worked out afresh
 * from the registry value and the file it names.
 */
#include "scheduler/TrayMenu.h"

#include <exception>
#include <optional>

#include "base/Folders.h"
#include "scheduler/Notifications.h"
#include "shared/ProcessLaunch.h"
#include "shared/cEnvironment.h"
#include "shared/cRegistry.h"
#include "shared/modTools.h"

namespace korvel {

namespace {

using Command = TrayMenuEntry::Command;

constexpr const char* kMainProgram = "kvmain";
constexpr const char* kMailerProgram = "kvmailer";

// The registry entry of the start at login, on the environment's root.
cRegistry RunEntry(const TrayMenuPorts& ports, const std::string& program_name) {
  cRegistry entry(ports.registry, program_name);
  entry.SetClassKey(cEnvironment(ports.environment).RegistryRoot());
  entry.SetSectionKey(TrayMenu::kRunKey);
  entry.SetValueKey(TrayMenu::kRunValue);
  entry.SetValueType(reg::kSz);
  return entry;
}

// Runs one step and drops a std::exception it throws. Steps that must not depend on each other go
// into separate calls, because a throw skips the rest of its own step.
template <typename Step>
void Ignoring(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

}  // namespace

const std::vector<TrayMenuEntry>& MainMenu() {
  static const std::vector<TrayMenuEntry> entries = {
      {"Open Korvel", Command::kOpenKorvel},
      {"Open Delivery Console", Command::kOpenDeliveryConsole},
      {"", Command::kNone},
      {"Show Scheduler", Command::kShowScheduler},
      {"", Command::kNone},
      {"Load at Startup", Command::kLoadAtStartup},
      {"", Command::kNone},
      {"Exit", Command::kExit},
  };
  return entries;
}

TrayMenu::TrayMenu(TrayMenuPorts ports, std::string program_name)
    : ports_(ports), program_name_(std::move(program_name)) {}

std::string TrayMenu::RunValue() { return ToText(RunEntry(ports_, program_name_).Value()); }

void TrayMenu::UpdatePopup() {
  Ignoring([&] { load_at_startup_ = modTools::FileExists(ports_.files, RunValue()); });
}

void TrayMenu::LoadAtStartup() {
  const bool on = !load_at_startup_;
  Ignoring([&] {
    cRegistry entry = RunEntry(ports_, program_name_);
    if (on) {
      // The value is the bare path, without quotes or arguments, because UpdatePopup hands the
      // whole value to FileExists. Anything added to it would make the mark go out.
      entry.SetValue(cEnvironment(ports_.environment).ProgramPath() + ProgramFileName("KVSdlr"));
    } else if (!ToText(entry.Value()).empty()) {
      entry.DeleteValue();
    }
  });
  // What the value says now, whatever the write did; by the rule the start-up
  // uses, so the mark means the same thing before and after.
  load_at_startup_ = false;
  // The mark was cleared first because UpdatePopup leaves it alone when the read throws; a value
  // that cannot be read therefore ends up unticked.
  UpdatePopup();
}

void TrayMenu::OpenMainProgram(const std::string& request) {
  std::string data_path;
  Ignoring([&] {
    const cEnvironment environment(ports_.environment);
    // Kept outside the lambda and filled before the process check, so that an early return or a
    // later failure still leaves the folder for the request.
    data_path = environment.DataPath();
    // This return leaves only the lambda; a running program still gets its request below.
    if (IsProgramRunning(ports_.processes, kMainProgram)) return;
    const std::string folder = environment.ProgramPath();
    if (!data_path.empty() &&
        modTools::FileExists(ports_.files, folder + ProgramFileName(kMainProgram))) {
      StartProgramOnce(ports_.processes, folder, ProgramFileName(kMainProgram), "", kShowNormal);
    }
  });
  Ignoring([&] { StatusRequest(ports_.profiles, data_path, request); });
}

void TrayMenu::OpenKorvel() { OpenMainProgram("SHOW"); }

void TrayMenu::ShowScheduler() { OpenMainProgram("SHOWSCH"); }

void TrayMenu::OpenDeliveryConsole() {
  std::string data_path;
  Ignoring([&] {
    const cEnvironment environment(ports_.environment);
    data_path = environment.DataPath();
    if (IsProgramRunning(ports_.processes, kMailerProgram) || data_path.empty()) return;
    const std::string mailer = environment.MailerPath();
    if (modTools::FileExists(ports_.files, mailer)) {
      StartProgramOnce(ports_.processes, modTools::FolderOfPath(mailer),
                       ProgramFileName(kMailerProgram), "", kShowNormal);
    }
  });
  Ignoring([&] {
    modTools::WriteIniValue(ports_.profiles, data_path + "kvmailer.dat", "Delivery Console",
                            "Close", std::string("-1"));
  });
}

}  // namespace korvel
