// KVSdlr, the Scheduler: the composition root that picks the Linux backends and
// hands them to the Scheduler's core.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/LockFileInstance.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/dde/QtDbusDde.h"
#include "platform/linux/qt/QtTerminationSignals.h"
#include "platform/linux/host/RunningProgram.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "platform/linux/host/XdgFolders.h"
#include "scheduler/Scheduler.h"
#include "scheduler/app/SystemClose.h"
#include "scheduler/app/frmMain.h"
#include "base/RegistryRootNames.h"
#include "ui/Resources.h"

int main(int argc, char** argv) {
  using namespace korvel;

  // Before anything else: a second copy, in this login or on this data folder,
  // ends here, having touched no setting, no registry value and no bus.
  LockFileInstance instance = LockFileInstance::InRuntimeFolder();
  const InstanceClaim claim =
      instance.ClaimSingleInstance("KVSdlr", LinuxHostEnvironment().DataPath());
  if (claim.outcome == InstanceClaim::Outcome::kHeldByAnother) {
    std::fputs("KVSdlr is already running\n", stderr);
    return 0;
  }
  if (claim.outcome != InstanceClaim::Outcome::kClaimed) {
    std::fprintf(stderr, "KVSdlr cannot start: %s\n", claim.problem.c_str());
    return 1;
  }

  // A background program runs without a display too.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  InitKorvelResources();

  SqliteRegistryStore registry(xdg::RegistryFolder(), xdg::AutostartFolder());
  PosixProfileFiles profiles(xdg::ProfileFolder());
  PosixFileSystem files;
  LinuxHostEnvironment environment;
  QtDbusDde dde;
  frmMain window;
  Scheduler scheduler({registry, profiles, files, environment, instance, window, dde},
                      RunningProgramFile(), RunningProgramName());
  window.Bind(&scheduler);

  SystemClose system_close(scheduler);
  QtTerminationSignals termination([&](int) { system_close.Request(); });

  const int status = system_close.Run([&scheduler] {
    std::printf("KVSdlr started: data folder %s, registry root %s, single instance held\n",
                scheduler.DataPath().empty() ? "(none)" : scheduler.DataPath().c_str(),
                RegistryRootName(scheduler.RegistryRoot()).c_str());
    std::fflush(stdout);
  });
  std::printf("KVSdlr ended\n");
  std::fflush(stdout);
  return status;
}
