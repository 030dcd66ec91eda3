#pragma once
// The Scheduler's process-wide state and its start-up, close-request and
// shut-down sequences. The status window owns one of these; the window code only
// turns events into calls here.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Dde.h"
#include "platform/FileSystem.h"
#include "platform/HostEnvironment.h"
#include "platform/Instance.h"
#include "platform/PassLock.h"
#include "platform/Processes.h"
#include "platform/Pump.h"
#include "platform/ProfileFiles.h"
#include "platform/RegistryStore.h"
#include "platform/StatusWindow.h"
#include "platform/TrayIcon.h"
#include "platform/cDataFile.h"
#include "platform/cJobQueue.h"
#include "scheduler/SchedulerPass.h"
#include "scheduler/TrayMenu.h"
#include "shared/DdeClientLink.h"

namespace korvel {

// Where a request to close the status window comes from.
enum class CloseKind {
  kFromCode,        // Unloadme, the Exit menu entry
  kTaskManager,     // another program asked the Scheduler to end
  kSystemShutdown,  // the session ends or the system shuts down (SIGTERM, SIGINT, SIGHUP)
  kWindowClose,     // the window's own close command, an owner closing, anything else
};

struct SchedulerPorts {
  RegistryStore& registry;
  ProfileFiles& profiles;
  FileSystem& files;
  const HostEnvironment& environment;
  Instance& instance;
  StatusWindow& window;
  // The window's icon in the notification area, and its menu.
  TrayIcon& tray;
  Dde& dde;
  // The pass over the scheduled items.
  cDataFile& data_files;
  // Opens the job queue kept in `data_folder` (which ends in the separator).
  std::function<std::unique_ptr<cJobQueue>(const std::string& data_folder)> open_queue;
  const Clock& clock;
  Pump& pump;
  Processes& processes;
  PassLock& pass_lock;
  // Takes one line of the program's log (handled items, failed passes).
  std::function<void(const std::string& line)> log;
};

class Scheduler {
 public:
  // `program_file` is the running program's full path, `program_name` its file
  // name without extension (it names the program in error sources).
  Scheduler(SchedulerPorts ports, std::string program_file, std::string program_name);
  ~Scheduler();

  // The sequence that runs while the status window loads. Every step stands on
  // its own: one that fails is abandoned and the next one runs. A close that
  // goes on meanwhile (taken while a step waits) ends the sequence before its
  // next step; the answer is then false.
  bool StartUp();

  // Answers a close request: true when the close goes on (the caller then runs
  // ShutDown), false when it is refused. A close that goes on stays pending
  // until ShutDown runs.
  bool CloseRequested(CloseKind kind);

  // A close request from the program's own code, followed through; from inside
  // a nested wait the shut-down stays pending for the main loop to run.
  void Unloadme();

  // The shut-down sequence; ends the program. Never on top of a pass: a
  // shut-down asked for while one lets events run stays pending until it ends.
  void ShutDown();

  // The confirmation dialog's OK.
  void ConfirmationAccepted();

  // An entry of the tray menu "Main" was chosen (its TrayMenuEntry::Command).
  // Failures inside a command are not reported.
  void MenuChosen(int command);
  const TrayMenu& Menu() const { return tray_menu_; }

  // A tick of the scheduler timer: one pass over the scheduled items. A close
  // that came while the pass let events run is followed through afterwards.
  void tmrScheduler_Timer();
  bool PassRunning() const { return pass_ && pass_->Busy(); }

  const std::string& DataPath() const { return data_path_; }
  const std::string& SubscriberProgramPath() const { return subscriber_program_path_; }
  std::int32_t RegistryRoot() const { return registry_root_; }
  bool CloseConfirmed() const { return close_confirmed_; }
  bool ShuttingDown() const { return shutting_down_; }
  // A close went on and the shut-down has not run yet.
  bool ShutDownPending() const { return close_pending_ && !shutting_down_; }
  DdeClientLink& Link() { return link_; }

  static constexpr const char* kMutexName = "Korvel5AppMutex";
  static constexpr const char* kProductKey = "Software\\Brenlo\\Korvel";
  static constexpr const char* kLayoutSection = "Scheduler Layout";
  static constexpr const char* kTrayTip = "Korvel :: Scheduler";

 private:
  void ReadEnvironment();
  void RegisterSchedulerPath();
  void RestorePlacement();
  void SavePlacement();
  void AddTrayIcon();
  void UpdatePopup();
  std::string SettingsFile() const { return data_path_ + "kv.dat"; }

  class PassEvents;  // what the pass shows and tells, as this program does it

  SchedulerPorts ports_;
  std::string program_file_;
  std::string program_name_;

  std::string data_path_;
  std::string subscriber_program_path_;
  std::int32_t registry_root_;
  DdeClientLink link_;
  TrayMenu tray_menu_;
  bool close_confirmed_ = false;
  bool close_pending_ = false;
  bool placement_restored_ = false;
  bool shutting_down_ = false;
  std::unique_ptr<PassEvents> pass_events_;
  std::unique_ptr<SchedulerPass> pass_;
};

}  // namespace korvel
