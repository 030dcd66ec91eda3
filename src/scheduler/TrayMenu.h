#pragma once
// The commands of the Scheduler's tray menu "Main" and its "Load at Startup"
// check mark. The icon and the menu itself are the window's; this is what
// their entries do.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/HostEnvironment.h"
#include "platform/Processes.h"
#include "platform/ProfileFiles.h"
#include "platform/RegistryStore.h"

namespace korvel {

struct TrayMenuPorts {
  RegistryStore& registry;
  ProfileFiles& profiles;
  FileSystem& files;
  const HostEnvironment& environment;
  Processes& processes;
};

// An entry of the menu, in order; an empty text is a separator.
struct TrayMenuEntry {
  enum class Command { kNone, kOpenKorvel, kOpenDeliveryConsole, kShowScheduler, kLoadAtStartup, kExit };
  const char* text;
  Command command;
};

// "Main": "Open Korvel" is its default entry, "Load at Startup" carries the
// check mark.
const std::vector<TrayMenuEntry>& MainMenu();

class TrayMenu {
 public:
  TrayMenu(TrayMenuPorts ports, std::string program_name);

  // Whether "Load at Startup" shows its check mark.
  bool LoadAtStartupChecked() const { return load_at_startup_; }

  // Sets the check mark from the Run value: checked when it names an existing
  // file. Failures clear nothing and are not reported.
  void UpdatePopup();

  // Switches the start at login: the Run value "Korvel Scheduler" becomes the
  // product folder's Scheduler, or goes. The mark then follows what the value
  // says, so it never shows a start that a failed write did not make.
  void LoadAtStartup();

  // Starts the main program unless it runs (and there is a data folder and
  // the program file), then asks it to show itself ("SHOW") or its schedule
  // view ("SHOWSCH"). Failures are ignored; the request is left all the same.
  void OpenKorvel();
  void ShowScheduler();

  // Starts the Delivery Console unless it runs, then in every case leaves it
  // Close=-1 in kvmailer.dat.
  void OpenDeliveryConsole();

  static constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr const char* kRunValue = "Korvel Scheduler";

 private:
  void OpenMainProgram(const std::string& request);
  std::string RunValue();

  TrayMenuPorts ports_;
  std::string program_name_;
  bool load_at_startup_ = false;
};

}  // namespace korvel
