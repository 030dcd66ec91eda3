#pragma once
// The Scheduler's backends on a temporary folder, built as KVSdlr builds them:
// the registry, settings files, files, the host environment with the data
// folder pointed at data/, and the instance locks. A test brings its own window
// and DDE link, the two things it watches.
#include <sys/stat.h>

#include <string>

#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/LockFileInstance.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "scheduler/Scheduler.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel::testing {

class SchedulerBackends {
 protected:
  SchedulerBackends() {
    env_.Set("KORVEL_DATA_PATH", data_);
    env_.Set("KORVEL_REGISTRY_ROOT", std::nullopt);
    mkdir(data_.c_str(), 0700);
  }

  SchedulerPorts Ports(StatusWindow& window, Dde& dde) {
    return {registry_, profiles_, files_, environment_, instance_, window, dde};
  }

  TempFolder folder_;
  ScopedEnv env_;
  const std::string data_ = folder_.File("data/");
  SqliteRegistryStore registry_{folder_.File("registry/"), folder_.File("autostart/")};
  PosixProfileFiles profiles_{folder_.File("profile/")};
  PosixFileSystem files_;
  LinuxHostEnvironment environment_;
  LockFileInstance instance_{folder_.File("run/")};
};

}  // namespace korvel::testing
