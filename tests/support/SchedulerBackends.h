#pragma once
// The Scheduler's backends on a temporary folder, built as KVSdlr builds them:
// the registry, settings files, files, the host environment with the data
// folder pointed at data/, the instance locks, the record store and the job
// queue, the processes and the pass lock. A test brings its own window and DDE
// link, the two things it watches; the clock and the pump are the real ones
// unless it brings its own, and the notification icon records what it is asked.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/LockFileInstance.h"
#include "platform/linux/host/FolderPassLock.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/host/SystemClock.h"
#include "platform/linux/host/ThreadPump.h"
#include "platform/linux/processes/ProcProcesses.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "platform/linux/stores/SqliteDataFile.h"
#include "platform/linux/stores/SqliteJobQueue.h"
#include "scheduler/Scheduler.h"
#include "support/RecordingTrayIcon.h"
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
    return {registry_,  profiles_,
            files_,     environment_,
            instance_,  window,
            *tray_,     dde,
            data_files_,
            [this](const std::string& data_folder) {
              return std::make_unique<SqliteJobQueue>(data_folder + "kvqueue.kvs", *clock_);
            },
            *clock_,    *pump_,
            processes_, pass_lock_,
            [this](const std::string& line) { log_.push_back(line); }};
  }

  TempFolder folder_;
  ScopedEnv env_;
  const std::string data_ = folder_.File("data/");
  SqliteRegistryStore registry_{folder_.File("registry/"), folder_.File("autostart/")};
  PosixProfileFiles profiles_{folder_.File("profile/")};
  PosixFileSystem files_;
  LinuxHostEnvironment environment_;
  LockFileInstance instance_{folder_.File("run/")};
  SqliteDataFile data_files_;
  SystemClock system_clock_;
  const Clock* clock_ = &system_clock_;
  ThreadPump thread_pump_;
  Pump* pump_ = &thread_pump_;
  ProcProcesses processes_;
  FolderPassLock pass_lock_;
  std::vector<std::string> log_;
  RecordingTrayIcon recording_tray_;
  TrayIcon* tray_ = &recording_tray_;
};

}  // namespace korvel::testing
