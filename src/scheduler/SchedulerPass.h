#pragma once
// One pass over the scheduled items: due mailings go to the job queue, due
// subscriber runs are started, repeating items move on to their next occurrence
// and the others are removed with their job files. KVSdlr runs a pass on every
// tick of its timer; `korvel schedule pass` runs one on request.
//
// Each occurrence of a mailing (item + the moment it was due) is submitted once
// whatever stops a pass: the queue records the occurrence in the job's own
// transaction, the pass asks it before loading the job, and the record moves on
// or goes only after that. A subscriber run is started at least once per
// occurrence (a start cannot share a transaction), and not again for an
// occurrence that its step did not move.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "base/cMailingJob.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/HostEnvironment.h"
#include "platform/PassLock.h"
#include "platform/Processes.h"
#include "platform/ProfileFiles.h"
#include "platform/Pump.h"
#include "platform/cDataFile.h"
#include "platform/cJobQueue.h"

namespace korvel {

class RaisedError;

inline constexpr char kStatusCheckingQueue[] = "Checking Scheduled Queue";
inline constexpr char kStatusIdle[] = "Idle";
inline constexpr int kSchedulerInterval = 20000;  // ms between passes

struct PassPorts {
  cDataFile& data_files;
  // Opens the job queue of the data folder; called when a pass first needs it.
  std::function<std::unique_ptr<cJobQueue>()> open_queue;
  ProfileFiles& profiles;
  FileSystem& files;
  const HostEnvironment& host;  // where job messages are copied
  const Clock& clock;
  Pump& pump;
  Processes& processes;
  PassLock& pass_lock;
};

struct PassSettings {
  std::string data_path;                // ends in the separator
  std::string subscriber_program_path;  // empty: runs are not started
  std::string program_name;             // the source of the errors the pass raises
};

// What a pass shows and tells while it runs.
class PassListener {
 public:
  virtual ~PassListener() = default;
  // The status line's new text.
  virtual void ShowStatus(const std::string& text) = 0;
  // The main program is to reload its schedules.
  virtual void RefreshKorvel() = 0;
  // The main program is to show `text` as the Scheduler's status.
  virtual void PokeStatus(const std::string& text) = 0;
  // A due item was dealt with: `what` says how ("submitted as job 4, moved to
  // 2026-12-24 09:30:00").
  virtual void Handled(const DateTime& at, const std::string& item_id, const std::string& what) = 0;
  // The pass failed with the status line `status` at step `step`.
  virtual void Failed(const DateTime& at, const std::string& status, int step) = 0;
  // Asked between records: the program is closing, so the pass ends after the
  // record in hand.
  virtual bool CloseRequested() const { return false; }
};

class SchedulerPass {
 public:
  enum class Outcome {
    kIdle,       // a pass was running already (in this program, or another on the folder)
    kCompleted,  // went through every record, or up to a close request
    kFailed,     // ended by an error, shown in the status line
  };

  SchedulerPass(PassPorts ports, PassSettings settings, PassListener& listener);
  ~SchedulerPass();
  SchedulerPass(const SchedulerPass&) = delete;
  SchedulerPass& operator=(const SchedulerPass&) = delete;

  // One tick of the timer. Lets events run between records; a tick among them
  // finds the pass busy and only shows "Idle".
  Outcome Tick();

  bool Busy() const { return busy_; }
  // How far the last pass got (1 to 10); told with a failure.
  int Step() const { return step_; }
  void SetSubscriberProgramPath(std::string path) {
    settings_.subscriber_program_path = std::move(path);
  }

 private:
  class Run;  // the state of one pass
  friend class Run;

  void Fail(const RaisedError& error);

  PassPorts ports_;
  PassSettings settings_;
  PassListener& listener_;
  bool busy_ = false;
  int step_ = 0;
  bool refresh_ = false;
  std::unique_ptr<cMailingJob> job_;
  std::unique_ptr<cJobQueue> queue_;
};

}  // namespace korvel
