/*
 * Turns window, tray and timer events into one start-up sequence, repeated passes over the
 * scheduled items and one shut-down. Four flags tie the entry points together: a confirmed close
 * becomes a pending one, a pending close stops further start steps and passes, and the shut-down
 * flag keeps the closing sequence from running twice. Because waits and passes let events in,
 * these methods can be entered again while an earlier call is still on the stack, so a close may
 * be noted in one call and carried out by another.
 */
#include "scheduler/Scheduler.h"

#include <exception>
#include <functional>
#include <utility>

#include "scheduler/Notifications.h"
#include "scheduler/Placement.h"
#include "base/Folders.h"
#include "shared/Guarded.h"
#include "shared/cEnvironment.h"
#include "shared/cRegistry.h"
#include "shared/modTools.h"

namespace korvel {

namespace {

constexpr auto kCurrentUser = static_cast<std::int32_t>(RegistryRoot::kCurrentUser);

}  // namespace

// Holds a plain reference to the Scheduler that owns it. It is declared before pass_ in that
// class, so the pass, which keeps a reference to this listener, is destroyed first.
class Scheduler::PassEvents final : public PassListener {
 public:
  explicit PassEvents(Scheduler& scheduler) : scheduler_(scheduler) {}

  void ShowStatus(const std::string& text) override {
    scheduler_.ports_.window.SetStatusText(text);
  }
  // The korvel:: qualifier is needed: inside the class the bare name finds this member and hides
  // the free function.
  void RefreshKorvel() override { korvel::RefreshKorvel(scheduler_.link_); }
  void PokeStatus(const std::string& text) override {
    korvel::PokeStatus(scheduler_.link_, text);
  }
  void Handled(const DateTime& at, const std::string& item_id, const std::string& what) override {
    Log(at.Text() + " " + item_id + ": " + what);
  }
  void Failed(const DateTime& at, const std::string& status, int step) override {
    Log(at.Text() + " pass failed at step " + std::to_string(step) + ": " + status);
  }
  bool CloseRequested() const override { return scheduler_.ShutDownPending(); }

 private:
  void Log(const std::string& line) {
    // The log port may be empty; calling an empty std::function would throw in the middle of a
    // pass.
    if (scheduler_.ports_.log) scheduler_.ports_.log(line);
  }

  Scheduler& scheduler_;
};

Scheduler::Scheduler(SchedulerPorts ports, std::string program_file, std::string program_name)
    : ports_(ports),
      program_file_(std::move(program_file)),
      program_name_(std::move(program_name)),
      registry_root_(kCurrentUser),
      link_(ports.dde),
      tray_menu_(TrayMenuPorts{ports.registry, ports.profiles, ports.files, ports.environment,
                               ports.processes},
                 program_name_),
      pass_events_(std::make_unique<PassEvents>(*this)) {}

// Defined here because the header only declares PassEvents, and its unique_ptr needs the complete
// type to destroy it.
Scheduler::~Scheduler() = default;

bool Scheduler::StartUp() {
  // The order matters: the environment gives the registry root and data folder that the next two
  // steps use, the menu exists before its check mark is set, and the timer starts only after the
  // paths are read.
  const std::function<void()> steps[] = {
      [&] { ports_.window.SetWindowIcons(); },
      [&] { ports_.instance.CreateProductMutex(kMutexName); },
      [&] { registry_root_ = kCurrentUser; },
      [&] { ReadEnvironment(); },
      [&] { RegisterSchedulerPath(); },
      [&] { RestorePlacement(); },
      [&] { AddTrayIcon(); },
      [&] { ports_.tray.WatchTrayRestarts(true); },
      [&] { UpdatePopup(); },
      // A failed initialisation reads and drops its error inside the link.
      [&] { link_.LinkInitialize(); },
      [&] { ports_.window.EnableSchedulerTimer(); },
      [&] { PokeStatus(link_, kStatusStarted); },
  };
  for (const auto& step : steps) {
    // A step that waits (for the main program's answer) lets a close request
    // in; the program is ending then, and the rest of its start is not wanted.
    if (close_pending_ || shutting_down_) return false;
    Guarded(step);
  }
  // Asked once more because a close taken during the last step comes after the loop's own check.
  return !close_pending_ && !shutting_down_;
}

void Scheduler::ReadEnvironment() {
  const cEnvironment environment(ports_.environment);
  // Each value on its own: one that cannot be read keeps the previous value.
  Guarded([&] { data_path_ = environment.DataPath(); });
  Guarded([&] { subscriber_program_path_ = environment.SubscriberProgramPath(); });
  // On failure the root stays at the current user, which the start sequence set two steps before
  // the path is registered.
  Guarded([&] { registry_root_ = environment.RegistryRoot(); });
}

void Scheduler::RegisterSchedulerPath() {
  cRegistry entry(ports_.registry, program_name_);
  entry.SetClassKey(registry_root_);
  entry.SetSectionKey(kProductKey);
  entry.SetValueKey("SchedulerPath");
  entry.SetValueType(reg::kSz);
  const Variant current = entry.Value();
  // A value naming an existing file stays, even when it names another copy.
  if (modTools::FileExists(ports_.files, ToText(current))) return;
  // Only the folder comes from the running program; the file name is fixed, whatever the running
  // file is called.
  entry.SetValue(WithTrailingSeparator(modTools::FolderOfPath(program_file_)) +
                 ProgramFileName("KVSdlr"));
}

void Scheduler::RestorePlacement() {
  const std::string file = SettingsFile();
  const auto read = [&](const char* key, const char* fallback) {
    return modTools::ReadIniValue(ports_.profiles, file, kLayoutSection, key, fallback);
  };
  const StoredPlacement stored{read("Width", "7800"), read("Height", "6600"), read("top", "0"),
                               read("Left", "0")};
  ports_.window.Place(
      RestoredPlacement(stored, ports_.window.ScreenSize(), ports_.window.Placement()));
  // Reached only when nothing above threw, so a failed restore also keeps SavePlacement from
  // overwriting the stored values.
  placement_restored_ = true;
}

void Scheduler::SavePlacement() {
  // A start cut short before the window was placed leaves its designed place,
  // which is not what the user left; the remembered one stays.
  if (!placement_restored_) return;
  const std::string file = SettingsFile();
  const TwipsRect placement = ports_.window.Placement();
  modTools::WriteIniValue(ports_.profiles, file, kLayoutSection, "Width",
                          std::to_string(placement.width));
  modTools::WriteIniValue(ports_.profiles, file, kLayoutSection, "Height",
                          std::to_string(placement.height));
  modTools::WriteIniValue(ports_.profiles, file, kLayoutSection, "top",
                          std::to_string(placement.top));
  modTools::WriteIniValue(ports_.profiles, file, kLayoutSection, "Left",
                          std::to_string(placement.left));
}

// Only code and task manager requests need the confirmation. The first one shows the dialog and
// answers false; its OK sets close_confirmed_ and asks again through Unloadme, which then gets
// true. A system shutdown skips the question, and the window's own close just hides it.
bool Scheduler::CloseRequested(CloseKind kind) {
  if (shutting_down_) return true;
  switch (kind) {
    case CloseKind::kFromCode:
    case CloseKind::kTaskManager:
      if (close_confirmed_) {
        close_pending_ = true;
        return true;
      }
      // A newly loaded dialog starts unconfirmed.
      if (ports_.window.ShowConfirmation()) close_confirmed_ = false;
      return false;
    case CloseKind::kSystemShutdown:
      close_pending_ = true;
      return true;
    case CloseKind::kWindowClose:
      ports_.window.Hide();
      return false;
  }
  return false;
}

void Scheduler::Unloadme() {
  // CloseRequested must stand first: it marks the close as pending even when a nested wait then
  // holds ShutDown back.
  if (CloseRequested(CloseKind::kFromCode) && !ports_.window.InNestedWait()) ShutDown();
}

void Scheduler::ConfirmationAccepted() {
  close_confirmed_ = true;
  Unloadme();
}

void Scheduler::AddTrayIcon() {
  std::vector<TrayMenuItem> items;
  for (const TrayMenuEntry& entry : MainMenu()) {
    // The command's enum value serves as the item's number, and MenuChosen casts it back.
    items.push_back({static_cast<int>(entry.command), entry.text,
                     entry.command == TrayMenuEntry::Command::kOpenKorvel,
                     entry.command == TrayMenuEntry::Command::kLoadAtStartup, false});
  }
  ports_.tray.SetMenu(std::move(items), [this](int command) { MenuChosen(command); });
  ports_.tray.AddTrayIcon(kTrayTip);
}

void Scheduler::UpdatePopup() {
  tray_menu_.UpdatePopup();
  ports_.tray.SetChecked(static_cast<int>(TrayMenuEntry::Command::kLoadAtStartup),
                         tray_menu_.LoadAtStartupChecked());
}

void Scheduler::MenuChosen(int command) {
  // The icon can outlive the close by a moment; a program on its way out
  // takes no more commands.
  if (shutting_down_) return;
  using Command = TrayMenuEntry::Command;
  Guarded([&] {
    switch (static_cast<Command>(command)) {
      case Command::kOpenKorvel:
        tray_menu_.OpenKorvel();
        break;
      case Command::kOpenDeliveryConsole:
        tray_menu_.OpenDeliveryConsole();
        break;
      case Command::kShowScheduler:
        tray_menu_.ShowScheduler();
        break;
      case Command::kLoadAtStartup:
        tray_menu_.LoadAtStartup();
        // Read back after the toggle, so the mark follows the menu's state; if the toggle throws,
        // the mark stays as it was.
        ports_.tray.SetChecked(command, tray_menu_.LoadAtStartupChecked());
        break;
      case Command::kExit:
        Unloadme();
        break;
      case Command::kNone:
        break;
    }
  });
}

void Scheduler::tmrScheduler_Timer() {
  // A program on its way out starts no pass.
  if (shutting_down_ || close_pending_) return;
  if (!pass_) {
    // Made at the first tick, when start-up has read where the data are.
    PassPorts ports{ports_.data_files,
                    [this] { return ports_.open_queue(data_path_); },
                    ports_.profiles,
                    ports_.files,
                    ports_.environment,
                    ports_.clock,
                    ports_.pump,
                    ports_.processes,
                    ports_.pass_lock};
    // The settings are copied here and the pass is kept for later ticks, so its busy flag is seen
    // by a tick that arrives inside a running one.
    pass_ = std::make_unique<SchedulerPass>(
        std::move(ports), PassSettings{data_path_, subscriber_program_path_, program_name_},
        *pass_events_);
  }
  // Read before Tick, which clears the flag when it ends. Say a close is confirmed between two
  // records: ShutDown returns at once because the pass is running, the pass stops, and this outer
  // call, with nested false, runs ShutDown.
  const bool nested = pass_->Busy();
  pass_->Tick();
  // The outer pass is the one to follow a close through, once it is over.
  if (!nested && ShutDownPending() && !ports_.window.InNestedWait()) ShutDown();
}

void Scheduler::ShutDown() {
  // Returning for a running pass leaves close_pending_ set, so the request is not lost.
  if (shutting_down_ || PassRunning()) return;
  // Set before the steps, so an event that gets in during one of them cannot start the sequence
  // again.
  shutting_down_ = true;
  // Stopped before the icon is removed, so a tray restart in between does not bring it back.
  Guarded([&] { ports_.tray.WatchTrayRestarts(false); });
  Guarded([&] { ports_.tray.RemoveTrayIcon(); });
  // Sent while the link is still up; the conversation ends next, then the instance it belongs to.
  Guarded([&] { PokeStatus(link_, kStatusClosing); });
  Guarded([&] { SavePlacement(); });
  Guarded([&] { ports_.window.CloseOtherWindows(); });
  Guarded([&] {
    if (link_.Conversation() != 0) link_.LinkDisconnect();
  });
  Guarded([&] {
    if (link_.Instance() != 0) link_.LinkUninitialize();
  });
  // Each step above is guarded on its own, so a failing one does not keep the program from ending.
  ports_.window.EndProgram();
}

}  // namespace korvel
