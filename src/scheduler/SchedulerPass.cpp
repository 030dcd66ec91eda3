#include "scheduler/SchedulerPass.h"

#include <exception>
#include <optional>
#include <utility>

#include "base/RaisedError.h"
#include "scheduler/ItemFields.h"
#include "scheduler/LoadJob.h"
#include "scheduler/Rescheduling.h"
#include "scheduler/ScheduledItem.h"
#include "scheduler/SubscriberCommandLine.h"
#include "shared/ProcessLaunch.h"
#include "shared/modTools.h"

namespace korvel {

namespace {

namespace f = item_field;
using modTools::ReadIniValue;
using modTools::WriteIniValue;

constexpr std::int32_t kActivateMode = 2;
constexpr std::int32_t kInternalError = 51;

// The new fields of a repeating item that moved to `next`: an hourly step moves
// the time of day too, the others only the date.
void MoveFields(cRecords& records, const DateTime& next, std::int32_t unit) {
  if (unit == static_cast<std::int32_t>(IntervalUnit::kHours)) {
    records.SetValue(f::kTime, DateTime::FromTimeOfDay(next.TimeOfDay()));
  }
  records.SetValue(f::kDate, DateTime::FromDate(next.Date()));
}

std::string Joined(const std::string& first, const std::string& second) {
  return first.empty() ? second : first + ", " + second;
}

}  // namespace

// The record set, the lock and what is known of the record in hand, for the
// length of one pass.
class SchedulerPass::Run {
 public:
  Run(SchedulerPass& pass, std::unique_ptr<PassLock::Held> lock)
      : pass_(pass), ports_(pass.ports_), settings_(pass.settings_), lock_(std::move(lock)) {}

  void Walk();

 private:
  // The record in hand, from its status to its removal.
  void Record();
  // The item's text, shown when `show`, and the moment it stands for (R1
  // and the due test's reading).
  void ReadMoment(bool show);
  void Mailing();
  void Subscriber();
  // Moves a repeating item to `next` (or leaves it where a step does not move
  // it) and stores it, a mailing's job file first; answers what the log says.
  std::string Move(const std::optional<DateTime>& next, bool mailing);

  void Show(const std::string& text) { pass_.listener_.ShowStatus(text); }
  void Step(int step) { pass_.step_ = step; }
  cMailingJob& Job() {
    if (!pass_.job_) pass_.job_ = std::make_unique<cMailingJob>();
    return *pass_.job_;
  }
  cJobQueue& Queue() {
    if (!pass_.queue_) pass_.queue_ = ports_.open_queue();
    return *pass_.queue_;
  }
  // Whether the item's job file is there; raises when that cannot be told, so
  // that no item is removed for a folder that could not be read.
  bool JobFileThere();
  [[noreturn]] void Raise(std::int32_t number, const std::string& description) const {
    throw RaisedError(number, settings_.program_name, description);
  }

  SchedulerPass& pass_;
  PassPorts& ports_;
  const PassSettings& settings_;
  std::unique_ptr<PassLock::Held> lock_;
  std::unique_ptr<cRecords> records_;

  // The record in hand.
  DateTime now_;
  std::string id_;
  std::string job_file_;  // empty for an identifier that names no file
  DateTime moment_;
  std::string item_text_;
  bool delete_ = false;
  std::string done_;  // for the log
};

SchedulerPass::SchedulerPass(PassPorts ports, PassSettings settings, PassListener& listener)
    : ports_(std::move(ports)), settings_(std::move(settings)), listener_(listener) {}

SchedulerPass::~SchedulerPass() = default;

SchedulerPass::Outcome SchedulerPass::Tick() {
  listener_.ShowStatus(kStatusCheckingQueue);
  step_ = 1;
  if (busy_) {
    listener_.ShowStatus(kStatusIdle);
    return Outcome::kIdle;
  }
  busy_ = true;
  step_ = 2;
  refresh_ = false;
  PassLock::Claim claim = ports_.pass_lock.TryTake(settings_.data_path);
  if (claim.outcome == PassLock::Claim::Outcome::kHeldByAnother) {
    // Another program's pass is on this folder; the next tick tries again.
    busy_ = false;
    listener_.ShowStatus(kStatusIdle);
    return Outcome::kIdle;
  }
  // A folder where no lock can be made holds no items file to walk either.
  try {
    try {
      Run run(*this, std::move(claim.held));
      run.Walk();
    } catch (const RaisedError&) {
      throw;
    } catch (const std::exception& error) {
      throw RaisedError(kInternalError, settings_.program_name, error.what());
    }
  } catch (const RaisedError& error) {
    Fail(error);
    return Outcome::kFailed;
  }
  busy_ = false;
  listener_.ShowStatus(kStatusIdle);
  job_.reset();
  queue_.reset();
  return Outcome::kCompleted;
}

void SchedulerPass::Fail(const RaisedError& error) {
  // The record set and the lock are gone already (the Run ended); the job
  // and the queue go too before the main program is told, since a tick that
  // comes while that waits runs a whole pass of its own.
  job_.reset();
  queue_.reset();
  const std::string status = "Error: " + error.Description() + " (" +
                             std::to_string(error.Number()) + ") :: " + error.Source();
  listener_.ShowStatus(status);
  busy_ = false;
  listener_.Failed(ports_.clock.Now(), status, step_);
  listener_.PokeStatus("Scheduler Status " + status + " - " + std::to_string(step_));
  if (refresh_) listener_.RefreshKorvel();
}

void SchedulerPass::Run::Walk() {
  if (!modTools::FileExists(ports_.files, settings_.data_path + kScheduledItemsFile)) return;
  Step(3);
  records_ = ports_.data_files.Open(settings_.data_path, kScheduledItemsFile,
                                    cDataFile::kOpenExisting, "");
  if (records_->RecordCount() > 0) {
    records_->MoveFirst();
    while (!records_->Eof()) {
      Record();
      // A close waits for the record in hand, never for the rest of the walk.
      if (pass_.listener_.CloseRequested()) break;
      records_->MoveNext();
      if (records_->Eof()) break;
      ports_.pump.ProcessPendingEvents();
      if (pass_.listener_.CloseRequested()) break;
      Show("");
    }
    if (pass_.refresh_) pass_.listener_.RefreshKorvel();
  }
  records_.reset();
}

void SchedulerPass::Run::Record() {
  // R1: the texts first, as the status line shows them; whether they stand
  // for a moment is the due test's question.
  now_ = ports_.clock.Now();
  done_.clear();
  ReadMoment(true);
  delete_ = false;
  if (moment_ <= now_) {
    // The walk may answer from what it read a while ago; what is done now
    // must go by the record as it is stored now.
    if (!records_->Resync()) return;
    ReadMoment(false);
  }
  if (moment_ <= now_) {
    Show("Processing scheduled item (" + item_text_ + ")");
    const std::int32_t kind = FieldNumber(records_->Value(f::kKind), settings_.program_name);
    id_ = FieldText(records_->Value(f::kId));
    job_file_ = IsPlainFileName(id_) ? JobFilePath(settings_.data_path, id_) : std::string();
    if (kind == kMailingItem) {
      Mailing();
    } else if (kind == kSubscriberItem) {
      Subscriber();
    }
  }
  // R5
  Step(9);
  if (delete_) {
    Show("Deleting Scheduled Item");
    if (!job_file_.empty()) modTools::DeleteFileQuietly(ports_.files, ports_.pump, job_file_);
    Step(10);
    records_->Delete();
    done_ = Joined(done_, "removed");
  }
  if (!done_.empty()) pass_.listener_.Handled(now_, id_, done_);
}

void SchedulerPass::Run::ReadMoment(bool show) {
  const FieldValue date = records_->Value(f::kDate);
  const FieldValue time = records_->Value(f::kTime);
  item_text_ = FieldText(date) + " " + FieldText(time);
  if (show) {
    Show("Checking item scheduled for : " + item_text_);
    Step(4);
  }
  const auto* date_value = std::get_if<DateTime>(&date);
  const auto* time_value = std::get_if<DateTime>(&time);
  // Fields stored as a date and a time stand for what their text says; only
  // other values need the text read back.
  moment_ = date_value && time_value && !date_value->HasTime() && !time_value->HasDate()
                ? DateTime::FromDateAndTime(date_value->Date(), time_value->TimeOfDay())
                : ItemMoment(item_text_, settings_.program_name);
}

bool SchedulerPass::Run::JobFileThere() {
  if (job_file_.empty()) return false;
  const FileCheck check = ports_.files.CheckFile(job_file_);
  if (check.answer == FileCheck::Answer::kUnknown) {
    Raise(check.failure.number, check.failure.description);
  }
  return check.answer == FileCheck::Answer::kFile;
}

void SchedulerPass::Run::Mailing() {
  Step(5);
  Show("Item: " + (job_file_.empty() ? std::string()
                                     : ReadIniValue(ports_.profiles, job_file_, kJobSection,
                                                    "MessageFile", "")));
  Step(6);
  const JobLoadPorts load{ports_.profiles, ports_.files, ports_.host, ports_.clock};
  const bool repeats = FieldYesNo(records_->Value(f::kRepeats), settings_.program_name);
  std::optional<DateTime> next;
  if (repeats) {
    next = NextAfter(moment_, now_,
                     FieldNumber(records_->Value(f::kInterval), settings_.program_name),
                     FieldNumber(records_->Value(f::kUnit), settings_.program_name));
  }
  const bool keeps_logs = FieldYesNo(records_->Value(f::kKeepsLogs), settings_.program_name);
  const Occurrence occurrence{id_, moment_};
  // Asked before the job is loaded: loading copies the job's message, and an
  // occurrence sent already needs no copy.
  const bool there = JobFileThere();
  const bool submitted = there && Queue().WasRecorded(occurrence);
  if (!there || (!submitted && !LoadJob(load, job_file_, Job()))) {
    Show("Invalid Job - Deleting Item");
    pass_.refresh_ = true;
    delete_ = true;
    done_ = "invalid job";
    return;
  }
  if (!submitted) {
    cMailingJob& job = Job();
    if (!keeps_logs) {
      job.ClearLogs();
    } else if (job.SentLog().empty()) {
      const std::string log = SentLogPath(settings_.data_path, id_);
      ports_.files.CreateFolder(modTools::FolderOfPath(log));
      if (const auto failure = ports_.files.WriteFile(log, " ")) {
        Raise(failure->number, failure->description);
      }
      job.Set(JobProperty::SentLog, log);
      WriteIniValue(ports_.profiles, job_file_, kJobSection, "SentLog", log);
    }
    Step(7);
    Show("Submitting scheduled item");
    job.SetIsScheduled(false);
    const auto number = Queue().SubmitOnce(job, occurrence);
    Show("Submitted");
    done_ = number ? "submitted as job " + std::to_string(*number) : "already submitted";
  } else {
    Step(7);
    Show("Already submitted");
    done_ = "already submitted";
  }
  // The occurrence is in the queue; only now may the item move on or go.
  if (repeats) {
    done_ = Joined(done_, Move(next, true));
  } else {
    pass_.refresh_ = true;
    delete_ = true;
  }
  // Also for an occurrence an earlier pass submitted: it may have stopped
  // before it got here, and the job would wait in a queue nobody starts.
  Step(8);
  if (!Queue().IsActive()) Queue().Activate(kActivateMode);
  pass_.refresh_ = true;
}

std::string SchedulerPass::Run::Move(const std::optional<DateTime>& next, bool mailing) {
  const std::int32_t unit = FieldNumber(records_->Value(f::kUnit), settings_.program_name);
  if (next) MoveFields(*records_, *next, unit);
  // The job file first: should the program stop before the record is stored,
  // the next pass moves the item again and writes the same keys.
  if (mailing && !job_file_.empty()) {
    WriteIniValue(ports_.profiles, job_file_, kJobSection, "ScheduledForTime",
                  FieldText(records_->Value(f::kTime)));
    WriteIniValue(ports_.profiles, job_file_, kJobSection, "ScheduledForDate",
                  FieldText(records_->Value(f::kDate)));
  }
  records_->Update();
  delete_ = false;
  if (!next) return "kept (its step does not move it)";
  return "moved to " + FieldText(records_->Value(f::kDate)) + " " +
         FieldText(records_->Value(f::kTime));
}

void SchedulerPass::Run::Subscriber() {
  if (!JobFileThere()) {
    pass_.refresh_ = true;
    delete_ = true;
    done_ = "invalid job";
    return;
  }
  Show("Item: " + ReadIniValue(ports_.profiles, job_file_, kSubscriberSection, "Account", ""));
  const std::string command_line = SubscriberCommandLine(ports_.profiles, job_file_);
  const bool repeats = FieldYesNo(records_->Value(f::kRepeats), settings_.program_name);
  std::optional<DateTime> next;
  if (repeats) {
    // A run moves on from now; it keeps its own time of day unless it is hourly.
    const std::int32_t unit = FieldNumber(records_->Value(f::kUnit), settings_.program_name);
    next = StepForward(now_, FieldNumber(records_->Value(f::kInterval), settings_.program_name),
                       unit);
  }
  const Occurrence occurrence{id_, moment_};
  Step(7);
  Show("Executing scheduled item");
  if (Queue().WasRecorded(occurrence)) {
    done_ = "already started";
  } else if (settings_.subscriber_program_path.empty()) {
    Queue().RecordStart(occurrence);
    done_ = "no subscriber program set, not started";
  } else {
    ShellOpen(ports_.processes, settings_.subscriber_program_path, command_line, kShowNormal, "",
              "", 0);
    Queue().RecordStart(occurrence);
    done_ = "started the subscriber program";
  }
  if (repeats) {
    done_ = Joined(done_, Move(next, false));
  } else {
    delete_ = true;
  }
  pass_.refresh_ = true;
}

}  // namespace korvel
