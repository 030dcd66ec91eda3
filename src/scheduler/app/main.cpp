// KVSdlr, the Scheduler: the composition root that picks the Linux backends and
// hands them to the Scheduler's core.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ProductVersion.h"
#include "base/ProgramInfoRequest.h"
#include "base/RegistryRootNames.h"
#include "platform/linux/dde/QtDbusDde.h"
#include "platform/linux/host/FolderPassLock.h"
#include "platform/linux/host/LineLog.h"
#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/LockFileInstance.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/host/RunningProgram.h"
#include "platform/linux/host/SystemClock.h"
#include "platform/linux/host/XdgFolders.h"
#include "platform/linux/processes/ProcProcesses.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/qt/QtPump.h"
#include "platform/linux/qt/QtTerminationSignals.h"
#include "platform/linux/qt/RuntimeFolderNotice.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "platform/linux/stores/SqliteDataFile.h"
#include "platform/linux/stores/SqliteJobQueue.h"
#include "platform/linux/tray/QtTrayIcon.h"
#include "scheduler/Scheduler.h"
#include "scheduler/app/SystemClose.h"
#include "scheduler/app/frmMain.h"
#include "ui/Resources.h"

namespace {

// Printed as it stands, so line breaks and indents show up in the terminal. It repeats facts held
// elsewhere, such as the interval, file names and environment variables, and has to be changed by
// hand along with them.
constexpr char kUsage[] = R"(Usage: KVSdlr [--help | --version]
The Scheduler of the Korvel mailing product: runs in the background with an
icon in the notification area and, every 20 seconds, submits the mailings that
are due to the job queue, starts the subscriber runs that are due and moves
repeating items on. It is started without arguments, by hand or at login when
"Load at Startup" is ticked in its menu. One copy runs per login and per data
folder; a second one ends at once.

Options:
  --help     print this text and exit
  --version  print the version and exit

Environment:
  KORVEL_DATA_PATH
      the data folder: the scheduled items (kvschd.kvs), their job files
      (scheduler/), the job queue and kv.dat
  KORVEL_PROGRAM_PATH
      the product folder the main program is started from
  KORVEL_SUBSCRIBER_PROGRAM_PATH
      the program that a subscriber run starts
  KORVEL_REGISTRY_ROOT, KORVEL_REGISTRY_DIR, KORVEL_PROFILE_DIR
      where the product's settings are kept
  XDG_RUNTIME_DIR
      the folder of the single-instance locks (/tmp/korvel-UID/ when unset)
  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM
      without a display it runs with no window and no icon

Its log lines go to standard output.
)";

}  // namespace

// Goes through fixed stages: answer --help or --version, claim the single instance, prepare the Qt
// platform, build the backends, then run the loop. Each early return comes before the QApplication
// exists, so those paths need no display. The objects are locals destroyed in reverse order, which
// is why whatever is passed by reference is declared before the object that uses it.
int main(int argc, char** argv) {
  using namespace korvel;
  // Answered before anything is claimed or opened: asking must not count as a start.
  std::string arguments;
  // Joins the arguments with single spaces and none in front: "--help" and "x" become "--help x".
  for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);
  switch (ProgramInfoRequestIn(arguments)) {
    case ProgramInfoRequest::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case ProgramInfoRequest::kVersion:
      std::printf("KVSdlr %s\n", product::kVersion);
      return 0;
    case ProgramInfoRequest::kNone:
      break;
  }
  // Started from a desktop session this ends up in the session's journal, from
  // a terminal on screen; a reader that goes away never stops the program.
  LineLog log(STDOUT_FILENO);

  // Before anything else: a second copy, in this login or on this data folder,
  // ends here, having touched no setting, no registry value and no bus.
  LockFileInstance instance = LockFileInstance::InRuntimeFolder();
  // The claim belongs to instance, which stays in scope until main returns and so outlives the
  // Scheduler it is handed to.
  const InstanceClaim claim =
      instance.ClaimSingleInstance("KVSdlr", LinuxHostEnvironment().DataPath());
  // A copy that is already running is no error, so the status is 0; a claim that failed for
  // another reason gives 1 and prints the problem.
  if (claim.outcome == InstanceClaim::Outcome::kHeldByAnother) {
    std::fputs("KVSdlr is already running\n", stderr);
    return 0;
  }
  if (claim.outcome != InstanceClaim::Outcome::kClaimed) {
    std::fprintf(stderr, "KVSdlr cannot start: %s\n", claim.problem.c_str());
    return 1;
  }

  // A background program runs without a display too.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("QT_QPA_PLATFORM")) {
    // Has to happen before the QApplication is constructed, because Qt chooses its platform plugin
    // there. A QT_QPA_PLATFORM set by the user is left alone, and a variable that is set but empty
    // counts as set.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  ExplainMissingRuntimeFolder("KVSdlr", "its locks in " + instance.LockFolder());
  QApplication app(argc, argv);
  // The program lives on with no window showing, so closing the last one must not end the main
  // loop.
  QApplication::setQuitOnLastWindowClosed(false);
  InitKorvelResources();

  SqliteRegistryStore registry(xdg::RegistryFolder(), xdg::AutostartFolder());
  PosixProfileFiles profiles(xdg::ProfileFolder());
  PosixFileSystem files;
  LinuxHostEnvironment environment;
  QtDbusDde dde;
  SqliteDataFile data_files;
  SystemClock clock;
  QtPump pump;
  ProcProcesses processes;
  FolderPassLock pass_lock;
  frmMain window;
  QtTrayIcon tray(QStringLiteral("KVSdlr"), SchedulerIcon());
  // The ports are given by position. The two lambdas hold clock and log by reference, so both must
  // be declared earlier and outlive the Scheduler.
  Scheduler scheduler(
      {registry, profiles, files, environment, instance, window, tray, dde, data_files,
       [&clock](const std::string& data_folder) {
         return std::make_unique<SqliteJobQueue>(data_folder + "kvqueue.kvs", clock);
       },
       clock, pump, processes, pass_lock, [&log](const std::string& line) { log.Write(line); }},
      RunningProgramFile(), RunningProgramName());
  // Window and Scheduler need each other: the window is built first, handed over, and only then
  // told its Scheduler. This must come before Run, whose loop delivers the timer and close events.
  window.Bind(&scheduler);

  SystemClose system_close(scheduler);
  // The signal number is ignored, as each signal asks for the same close. Declared after
  // system_close, so it is destroyed first and cannot call into a dead object.
  QtTerminationSignals termination([&](int) { system_close.Request(); });

  // Called only when start-up ran to its end; a start-up that stopped early leaves just the
  // closing line in the log.
  const int status = system_close.Run([&scheduler, &log] {
    log.Write("KVSdlr started: data folder " +
              (scheduler.DataPath().empty() ? std::string("(none)") : scheduler.DataPath()) +
              ", registry root " + RegistryRootName(scheduler.RegistryRoot()) +
              ", single instance held");
  });
  log.Write("KVSdlr ended");
  return status;
}
