// Passes over real items files, job files and job queues in temporary folders.
// Only what a test must control stands in: the clock (stepped, never waited
// for), the pump (whose pending events a test supplies), the program starts
// (written down instead of made) and what the pass tells its window.
#include "scheduler/SchedulerPass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/host/FolderPassLock.h"
#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/stores/SqliteDataFile.h"
#include "platform/linux/stores/SqliteJobQueue.h"
#include "scheduler/ScheduledItem.h"
#include "shared/modTools.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using namespace std::chrono;
using testing::FilesIn;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

DateTime At(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
  return DateTime::FromDateAndTime(year{y} / month{mo} / day{d},
                                   hours{h} + minutes{mi} + seconds{s});
}

// Time stands still until the test sets `now`, so all readings within one pass agree and expected
// moments can be written out exactly.
class SetClock final : public Clock {
 public:
  DateTime Now() const override { return now; }
  DateTime now = At(2026, 12, 17, 9, 0);
};

// Pending events are whatever the test puts there.
class ScriptedPump final : public Pump {
 public:
  // Returns at once, so a pause in the pass costs the test no time.
  void Sleep(std::chrono::milliseconds) override {}
  // Runs the test's callback in the middle of a pass, on the same call stack; the callback may
  // call Tick() again or ask for a close.
  void ProcessPendingEvents() override {
    ++runs;
    if (events) events();
  }
  std::function<void()> events;
  int runs = 0;
};

// The comparison covers all three fields, so whole lists of starts can be compared at once.
struct Start {
  std::string file;
  std::string parameters;
  int show_mode;
  bool operator==(const Start&) const = default;
};

class RecordingProcesses final : public Processes {
 public:
  bool IsNtFamily() override { return true; }
  bool FindProgramFile(const std::function<bool(std::string_view)>&) override { return false; }
  // The views are copied into strings because they need not outlive the call. The last two
  // arguments are dropped, so no test here says anything about them.
  void ShellOpenFile(std::string_view file, std::string_view parameters, int show_mode,
                     std::string_view, std::string_view) override {
    starts.push_back({std::string(file), std::string(parameters), show_mode});
  }
  std::vector<Start> starts;
};

// Writes down what the pass reports, in order. Assigning a new Listener() to the fixture's member
// clears the lists and the close flag while the pass goes on using the same object.
class Listener final : public PassListener {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void RefreshKorvel() override { ++refreshes; }
  void PokeStatus(const std::string& text) override { pokes.push_back(text); }
  void Handled(const DateTime&, const std::string& id, const std::string& what) override {
    handled.push_back(id + ": " + what);
  }
  void Failed(const DateTime&, const std::string& status, int step) override {
    // Joins status and step in one text, so a test can check with a single comparison where the
    // pass failed.
    failures.push_back(status + " - " + std::to_string(step));
  }
  // The pass asks for this; a test sets the flag from a pump callback to imitate a close in
  // mid-pass.
  bool CloseRequested() const override { return close; }

  std::vector<std::string> statuses;
  std::vector<std::string> pokes;
  std::vector<std::string> handled;
  std::vector<std::string> failures;
  int refreshes = 0;
  bool close = false;
};

// Every pass may run: for running two at once on purpose.
class NoLock final : public PassLock {
 public:
  // Every caller gets a taken claim and nothing is remembered, so no claim can shut out another.
  Claim TryTake(std::string_view) override {
    Claim claim;
    claim.outcome = Claim::Outcome::kTaken;
    claim.held = std::make_unique<Held>();
    return claim;
  }
};

// The real files, except that checking the job files can be made to fail as
// an unreadable folder makes it fail.
class CheckableFiles final : public FileSystem {
 public:
  std::optional<std::uint64_t> FileSize(std::string_view path) const override {
    return real.FileSize(path);
  }
  bool RemoveFile(std::string_view path) override { return real.RemoveFile(path); }
  bool CopyFileExclusive(std::string_view source, std::string_view target) override {
    return real.CopyFileExclusive(source, target);
  }
  bool CreateFolder(std::string_view path) override { return real.CreateFolder(path); }
  FileCheck CheckFile(std::string_view path) const override {
    // The check for an empty name is needed because an empty prefix matches every path, which
    // would make all files unreadable by default.
    if (!unreadable.empty() && path.substr(0, unreadable.size()) == unreadable) {
      // "Unknown" is a different answer from "not there": an item whose job file is absent gets
      // removed, while one whose job file cannot be checked must stay.
      return {FileCheck::Answer::kUnknown, {70, "Permission denied: '" + std::string(path) + "'"}};
    }
    return real.CheckFile(path);
  }
  std::optional<FileFailure> WriteFile(std::string_view path, std::string_view content) override {
    return real.WriteFile(path, content);
  }
  std::string TemporaryFolder() const override { return real.TemporaryFolder(); }

  PosixFileSystem real;
  std::string unreadable;  // a folder whose files cannot be checked
};

// A queue that stops the program right after a submission was stored.
class StoppingQueue final : public cJobQueue {
 public:
  // Owns the real queue and hands every call on to it; only SubmitOnce ends differently.
  explicit StoppingQueue(std::unique_ptr<cJobQueue> real) : real_(std::move(real)) {}
  std::int32_t Submit(const cMailingJob& job) override { return real_->Submit(job); }
  bool WasRecorded(const Occurrence& occurrence) override { return real_->WasRecorded(occurrence); }
  std::optional<std::int32_t> SubmitOnce(const cMailingJob& job,
                                         const Occurrence& occurrence) override {
    // The real queue stores the job first and the throw comes after, so the caller fails without
    // learning that the submission went through.
    real_->SubmitOnce(job, occurrence);
    throw std::runtime_error("stopped after the submission");
  }
  bool RecordStart(const Occurrence& occurrence) override { return real_->RecordStart(occurrence); }
  bool IsActive() override { return real_->IsActive(); }
  bool Activate(std::int32_t mode) override { return real_->Activate(mode); }

 private:
  std::unique_ptr<cJobQueue> real_;
};

// Splits one moment into the two fields an item keeps, a time without a date and a date without a
// time. The repeat fields stay at their defaults, which makes it a one-time item.
ScheduledItem Item(std::string id, DateTime moment, std::int32_t kind = kMailingItem) {
  ScheduledItem item;
  item.id = std::move(id);
  item.time = DateTime::FromTimeOfDay(moment.TimeOfDay());
  item.date = DateTime::FromDate(moment.Date());
  item.kind = kind;
  return item;
}

// Works on its own copy and returns it, so it can wrap Item(...) directly inside a call to Add.
ScheduledItem Repeating(ScheduledItem item, std::int32_t count, IntervalUnit unit) {
  item.repeats = true;
  item.interval = count;
  item.unit = static_cast<std::int32_t>(unit);
  return item;
}

class SchedulerPassTest : public ::testing::Test {
 protected:
  SchedulerPassTest() {
    env_.Set("KORVEL_DATA_PATH", data_);
    env_.Set("KORVEL_JOB_MESSAGE_PATH", data_ + "messages/");
    mkdir(data_.c_str(), 0700);
    // The logs folder is left out on purpose of the sent-log tests, which check that the pass
    // makes it.
    mkdir((data_ + "scheduler").c_str(), 0700);
    mkdir((data_ + "messages").c_str(), 0700);
    WriteFileBytes(message_, "the message");
  }

  // The queue goes in as a function that looks up open_queue_ when it is called, so a test can put
  // another queue there. The values follow the order of the fields of PassPorts.
  PassPorts Ports(FileSystem& files, PassLock& lock) {
    return {data_files_,
            [this] { return open_queue_(); },
            profiles_,
            files,
            environment_,
            clock_,
            pump_,
            processes_,
            lock};
  }

  // Built at the first call and kept, so later ticks of a test reach the same pass object. A test
  // that wants other settings, such as no subscriber program, changes them before that first call.
  SchedulerPass& Pass() {
    if (!pass_) {
      pass_ = std::make_unique<SchedulerPass>(Ports(files_, lock_),
                                              PassSettings{data_, subscriber_, "KVSdlr"}, listener_);
    }
    return *pass_;
  }

  // Opens the items file for each item and creates it if need be, so a test may delete the file
  // and go on adding.
  void Add(const ScheduledItem& item) {
    data_files_.Open(data_, kScheduledItemsFile, cDataFile::kCreateIfMissing, "")
        ->AddNew(item.Fields());
  }

  // A mailing's job file naming the test's message, with `more` lines.
  void MailingJob(const std::string& id, const std::string& more = "") {
    // `more` is put in as it is, so each of its lines has to bring its own line end.
    WriteFileBytes(JobFilePath(data_, id), "[Job]\r\nMessageFile=" + message_ + "\r\n" + more);
  }
  void SubscriberJob(const std::string& id, const std::string& lines) {
    WriteFileBytes(JobFilePath(data_, id), "[Subscriber]\r\n" + lines);
  }

  // Every item as "id date time", in the walk's order.
  std::vector<std::string> Items() {
    // std::get throws if a field holds another type than expected, so this cannot walk a file in
    // which a test planted a text as the date.
    std::vector<std::string> items;
    auto records = data_files_.Open(data_, kScheduledItemsFile, cDataFile::kOpenExisting, "");
    for (records->MoveFirst(); !records->Eof(); records->MoveNext()) {
      items.push_back(std::get<std::string>(records->Value(item_field::kId)) + " " +
                      std::get<DateTime>(records->Value(item_field::kDate)).DateText() + " " +
                      std::get<DateTime>(records->Value(item_field::kTime)).TimeText());
    }
    return items;
  }

  // Opens the queue file anew, so it shows what was stored and not what a pass still holds in
  // memory.
  std::vector<SubmittedJob> Jobs() { return SqliteJobQueue(data_ + "kvqueue.kvs", clock_).Jobs(); }

  static std::optional<std::string> Property(const SubmittedJob& job, const std::string& name) {
    for (const auto& property : job.properties) {
      if (property.name == name) return property.value;
    }
    // A property that is not there fails the test, which keeps it apart from one that is there and
    // empty.
    ADD_FAILURE() << "no property " << name;
    return std::nullopt;
  }

  std::string JobKey(const std::string& id, const std::string& key) {
    // A key that is not in the job file reads as empty text.
    return modTools::ReadIniValue(profiles_, JobFilePath(data_, id), kJobSection, key, "");
  }

  testing::TempFolder folder_;
  testing::ScopedEnv env_;
  const std::string data_ = folder_.File("data/");
  const std::string message_ = folder_.File("news.kvd");
  std::string subscriber_ = "/opt/korvel/kvsubscribe";
  SqliteDataFile data_files_;
  PosixProfileFiles profiles_{folder_.File("profile/")};
  CheckableFiles files_;
  LinuxHostEnvironment environment_;
  SetClock clock_;
  ScriptedPump pump_;
  RecordingProcesses processes_;
  FolderPassLock lock_;
  Listener listener_;
  // Each call opens a new queue object on the same file; what passes have in common is therefore
  // in the file.
  std::function<std::unique_ptr<cJobQueue>()> open_queue_ = [this] {
    return std::make_unique<SqliteJobQueue>(data_ + "kvqueue.kvs", clock_);
  };
  // Declared last so that it is destroyed first, while the ports and the listener it refers to
  // still exist.
  std::unique_ptr<SchedulerPass> pass_;
};

// Follows one item through the whole pass. The status list fixes the order: the job is submitted
// before the item is deleted, so a stop in between leaves the item to be found again instead of
// losing the mailing.
TEST_F(SchedulerPassTest, AOneTimeMailingIsSubmittedOnceAndRemovedWithItsJobFile) {
  Add(Item("news", clock_.now));
  MailingJob("news", "SendProfile=Weekly\r\nIsScheduled=True\r\n");

  EXPECT_EQ(Pass().Tick(), SchedulerPass::Outcome::kCompleted);

  EXPECT_EQ(listener_.statuses,
            (std::vector<std::string>{"Checking Scheduled Queue",
                                      "Checking item scheduled for : 2026-12-17 09:00:00",
                                      "Processing scheduled item (2026-12-17 09:00:00)",
                                      "Item: " + message_, "Submitting scheduled item",
                                      "Submitted", "Deleting Scheduled Item", "Idle"}));
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(Property(jobs[0], "SendProfile"), "Weekly");
  // The job file says True, but the job that goes to the queue is to be sent now, so the pass
  // turns the property off.
  EXPECT_EQ(Property(jobs[0], "IsScheduled"), "False");
  EXPECT_TRUE(SqliteJobQueue(data_ + "kvqueue.kvs", clock_).State().active);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(FilesIn(data_ + "scheduler/"), std::vector<std::string>{});
  // One item was changed, and the window is told to refresh a single time.
  EXPECT_EQ(listener_.refreshes, 1);
  EXPECT_TRUE(listener_.pokes.empty());
  EXPECT_EQ(listener_.handled, std::vector<std::string>{"news: submitted as job 1, removed"});
  EXPECT_FALSE(Pass().Busy());

  // Nothing is left to do: the next pass only walks.
  listener_ = Listener();
  // The same pass object runs again on an empty items file, so the two status lines left are those
  // that every completed pass shows.
  Pass().Tick();
  EXPECT_EQ(listener_.statuses, (std::vector<std::string>{"Checking Scheduled Queue", "Idle"}));
  EXPECT_EQ(Jobs().size(), 1u);
  EXPECT_EQ(listener_.refreshes, 0);
}

TEST_F(SchedulerPassTest, AnItemIsDueFromItsSecondOn) {
  const struct {
    const char* name;
    DateTime item;
    DateTime now;
    bool due;
  } cases[] = {
      {"a second before", At(2026, 12, 17, 9, 0), At(2026, 12, 17, 8, 59, 59), false},
      {"at the same second", At(2026, 12, 17, 9, 0), At(2026, 12, 17, 9, 0), true},
      {"a day after", At(2026, 12, 17, 9, 0), At(2026, 12, 18, 9, 0), true},
      // The clock jumped from 02:00 to 03:00: a moment in the hour it skipped
      // is due at once.
      {"in a skipped hour", At(2027, 3, 28, 2, 30), At(2027, 3, 28, 3, 0), true},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row that is not due leaves its item behind, which the next row's check for an empty list
    // would trip over. On the first row there is no file yet, and the failed removal does not
    // matter.
    std::remove((data_ + kScheduledItemsFile).c_str());
    // The queue file stays from row to row, so each row uses an identifier of its own and cannot
    // be taken for an occurrence already sent.
    const std::string id = "news-" + std::to_string(sent) + "-" + c.name;
    Add(Item(id, c.item));
    MailingJob(id);
    clock_.now = c.now;
    listener_ = Listener();
    Pass().Tick();
    EXPECT_EQ(Items().empty(), c.due);
    EXPECT_EQ(listener_.refreshes, c.due ? 1 : 0);
    // A bool adds 0 or 1, so the expected number of jobs over the four rows goes 0, 1, 2, 3.
    sent += c.due;
    EXPECT_EQ(Jobs().size(), sent);
  }
}

// The clock goes back from 03:00 to 02:00: an hourly item sent at the first
// 02:30 has moved on to 03:30 and is not sent again at the second.
TEST_F(SchedulerPassTest, AnHourlyItemIsSentOnceInARepeatedHour) {
  Add(Repeating(Item("hourly", At(2027, 10, 31, 2, 30)), 1, IntervalUnit::kHours));
  MailingJob("hourly");
  // After the first pass the item stands at 03:30, later than each of the other three readings.
  // The moments carry no offset, so the second 02:30 is equal to the first.
  for (const DateTime now : {At(2027, 10, 31, 2, 30), At(2027, 10, 31, 2, 50),
                             At(2027, 10, 31, 2, 30), At(2027, 10, 31, 2, 50)}) {
    clock_.now = now;
    Pass().Tick();
  }
  EXPECT_EQ(Jobs().size(), 1u);
  EXPECT_EQ(Items(), std::vector<std::string>{"hourly 2027-10-31 03:30:00"});
}

// The overdue row goes from 14 December over the 15th, 16th and 17th at 09:00, all before the pass
// at 10:00, to the 18th, and sends one mailing for all of them. In the rows with unit 7 and a
// negative count the item stays due, and it is the record of the occurrence that keeps the second
// pass from sending it again.
TEST_F(SchedulerPassTest, RepeatingMailingsMoveOnByTheirIntervalAndAreSubmittedOncePerOccurrence) {
  const struct {
    const char* name;
    DateTime moment;
    std::int32_t count;
    std::int32_t unit;
    std::vector<DateTime> passes;      // the clock at each pass
    std::vector<std::string> after;    // the item after each pass ("date time")
    std::size_t jobs;                  // submitted over all passes
  } cases[] = {
      {"hourly across midnight", At(2026, 12, 17, 22, 30), 3, 0,
       {At(2026, 12, 17, 22, 30)}, {"2026-12-18 01:30:00"}, 1},
      {"monthly from the 31st", At(2027, 1, 31, 9, 0), 1, 3,
       {At(2027, 1, 31, 9, 0), At(2027, 2, 28, 9, 0)},
       {"2027-02-28 09:00:00", "2027-03-28 09:00:00"}, 2},
      {"yearly from 29 February", At(2028, 2, 29, 9, 0), 1, 4,
       {At(2028, 2, 29, 9, 0)}, {"2029-02-28 09:00:00"}, 1},
      {"weekly", At(2026, 12, 17, 9, 0), 2, 2, {At(2026, 12, 17, 9, 0)},
       {"2026-12-31 09:00:00"}, 1},
      // Overdue by several intervals: sent once, and on to the first
      // occurrence after now, day by day from its own date.
      {"daily, three days overdue", At(2026, 12, 14, 9, 0), 1, 1,
       {At(2026, 12, 17, 10, 0), At(2026, 12, 17, 10, 0, 20)},
       {"2026-12-18 09:00:00", "2026-12-18 09:00:00"}, 1},
      // A step that does not move: saved as it was, and not sent again.
      {"unit 7", At(2026, 12, 17, 9, 0), 1, 7,
       {At(2026, 12, 17, 9, 0), At(2026, 12, 17, 9, 0, 20)},
       {"2026-12-17 09:00:00", "2026-12-17 09:00:00"}, 1},
      {"count 0", At(2026, 12, 17, 9, 0), 0, 1, {At(2026, 12, 17, 9, 0)},
       {"2026-12-17 09:00:00"}, 1},
      {"a negative count never moves back", At(2026, 12, 17, 9, 0), -2, 1,
       {At(2026, 12, 17, 9, 0), At(2026, 12, 17, 9, 0, 20)},
       {"2026-12-17 09:00:00", "2026-12-17 09:00:00"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((data_ + kScheduledItemsFile).c_str());
    // The rows share the identifier and some of them the moment, so a queue kept from an earlier
    // row would know the occurrence already and send nothing.
    std::remove((data_ + "kvqueue.kvs").c_str());
    // The cast lets the raw 7 through, which the item then stores as a plain number.
    Add(Repeating(Item("news", c.moment), c.count, static_cast<IntervalUnit>(c.unit)));
    MailingJob("news");
    for (std::size_t i = 0; i < c.passes.size(); ++i) {
      clock_.now = c.passes[i];
      Pass().Tick();
      EXPECT_EQ(Items(), std::vector<std::string>{"news " + c.after[i]}) << "pass " << i;
      // The job file's two scheduled keys have to follow the item, even where the step leaves the
      // moment as it was.
      EXPECT_EQ(JobKey("news", "ScheduledForDate") + " " + JobKey("news", "ScheduledForTime"),
                c.after[i])
          << "pass " << i;
    }
    EXPECT_EQ(Jobs().size(), c.jobs);
  }
}

TEST_F(SchedulerPassTest, ItemsOfOtherKindsAreShownAndLeftAlone) {
  for (const std::int32_t kind : {2, 3, 4}) {
    Add(Item("other-" + std::to_string(kind), clock_.now, kind));
  }
  Pass().Tick();
  EXPECT_EQ(Items().size(), 3u);
  // The two lines before this one announce the walk and the first item's moment.
  EXPECT_EQ(listener_.statuses[2], "Processing scheduled item (2026-12-17 09:00:00)");
  EXPECT_EQ(listener_.refreshes, 0);
  EXPECT_TRUE(listener_.handled.empty());
  // Looks for the file directly, because Jobs() would itself open a queue there.
  EXPECT_FALSE(std::ifstream(data_ + "kvqueue.kvs").good()) << "no queue was needed";
}

// An item without its job file is removed; one whose identifier is not a plain
// file name counts as such, and no file outside the job folder is touched for it.
TEST_F(SchedulerPassTest, AnItemWithoutItsJobFileIsRemovedWithoutBeingSent) {
  // These two files lie where the odd identifiers would lead if they were used as paths. A pass
  // that did so would find a job, and would delete the file with the item.
  WriteFileBytes(data_ + "outside.job", "[Job]\r\n");
  WriteFileBytes(data_ + "scheduler/a\\b.job", "[Job]\r\n");
  Add(Item("gone", clock_.now));
  Add(Item("../outside", clock_.now));
  Add(Item("a\\b", clock_.now));
  Add(Item("", clock_.now));
  Add(Item("run-gone", clock_.now, kSubscriberItem));
  Add(Item("../outside", clock_.now, kSubscriberItem));

  EXPECT_EQ(Pass().Tick(), SchedulerPass::Outcome::kCompleted);

  EXPECT_TRUE(Items().empty());
  EXPECT_TRUE(Jobs().empty());
  EXPECT_TRUE(processes_.starts.empty());
  EXPECT_TRUE(std::ifstream(data_ + "outside.job").good());
  EXPECT_TRUE(std::ifstream(data_ + "scheduler/a\\b.job").good());
  const std::vector<std::string> mailing{"Processing scheduled item (2026-12-17 09:00:00)", "Item: ",
                                         "Invalid Job - Deleting Item", "Deleting Scheduled Item"};
  // Skips the line for the walk and the one for the first item's moment; the next four belong to
  // "gone".
  EXPECT_EQ(std::vector<std::string>(listener_.statuses.begin() + 2, listener_.statuses.begin() + 6),
            mailing);
  EXPECT_EQ(listener_.handled[0], "gone: invalid job, removed");
  // The four mailings come first in the walk, so the first subscriber item is the fifth entry.
  EXPECT_EQ(listener_.handled[4], "run-gone: invalid job, removed");
  // Six items went, but the window is refreshed once for the whole pass.
  EXPECT_EQ(listener_.refreshes, 1);
}

TEST_F(SchedulerPassTest, AJobFolderThatCannotBeReadFailsThePassAndRemovesNothing) {
  for (const std::int32_t kind : {kMailingItem, kSubscriberItem}) {
    SCOPED_TRACE(kind);
    // A failed pass leaves its item in place, so the first row's item has to be cleared away for
    // the count below.
    std::remove((data_ + kScheduledItemsFile).c_str());
    Add(Item("news", clock_.now, kind));
    files_.unreadable = data_ + "scheduler/";
    listener_ = Listener();

    EXPECT_EQ(Pass().Tick(), SchedulerPass::Outcome::kFailed);

    // The status is made of the failure's text, its number in brackets and the name given in the
    // settings.
    const std::string status =
        "Error: Permission denied: '" + data_ + "scheduler/news.job' (70) :: KVSdlr";
    // The number tells which stage failed: a mailing's job file is checked at step 6, a subscriber
    // item's at step 4.
    const int step = kind == kMailingItem ? 6 : 4;
    EXPECT_EQ(listener_.statuses.back(), status);
    EXPECT_EQ(listener_.pokes,
              std::vector<std::string>{"Scheduler Status " + status + " - " + std::to_string(step)});
    EXPECT_EQ(Items().size(), 1u);
    EXPECT_FALSE(Pass().Busy());
  }
}

// Only "1" turns the display on, so "yes" and an empty value give 0. An account that is absent,
// empty or written "allaccounts" comes out as AllAccounts; another value is passed on as it
// stands.
TEST_F(SchedulerPassTest, SubscriberRunsStartTheProgramWithTheAccountAndDisplayChoice) {
  const struct {
    const char* lines;
    const char* parameters;
  } cases[] = {
      {"ShowSession=1\r\n", " /Account=AllAccounts /ShowSession=1"},
      {"Account=\r\nShowSession=yes\r\n", " /Account=AllAccounts /ShowSession=0"},
      {"Account=allaccounts\r\n", " /Account=AllAccounts /ShowSession=0"},
      {"Account=17\r\nShowSession=\r\n", " /Account=17 /ShowSession=0"},
  };
  std::vector<Start> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "run-" + std::to_string(i);
    Add(Item(id, clock_.now, kSubscriberItem));
    SubscriberJob(id, cases[i].lines);
    // The last field is the show mode, which is 1 whatever ShowSession says; that choice travels
    // in the parameters alone.
    expected.push_back({subscriber_, cases[i].parameters, 1});
  }
  Pass().Tick();
  EXPECT_EQ(processes_.starts, expected);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(listener_.handled[0], "run-0: started the subscriber program, removed");
  const auto account = std::find(listener_.statuses.begin(), listener_.statuses.end(), "Item: 17");
  // Stops the test if the line is not there, since the range below steps back and forth from this
  // position.
  ASSERT_NE(account, listener_.statuses.end());
  EXPECT_EQ(std::vector<std::string>(account - 1, account + 3),
            (std::vector<std::string>{"Processing scheduled item (2026-12-17 09:00:00)", "Item: 17",
                                      "Executing scheduled item", "Deleting Scheduled Item"}));
}

// Runs move on differently by unit. The daily one keeps its own 07:15 and lands on the next day
// after now, while the two-hourly one counts from now: 09:10:05 gives 11:10:05, where steps from
// its own 08:00 would give 10:00.
TEST_F(SchedulerPassTest, ARepeatingRunMovesOnFromNowAndAStepThatStaysStartsItOnce) {
  Add(Repeating(Item("daily", At(2026, 12, 14, 7, 15), kSubscriberItem), 1, IntervalUnit::kDays));
  Add(Repeating(Item("hourly", At(2026, 12, 17, 8, 0), kSubscriberItem), 2, IntervalUnit::kHours));
  Add(Repeating(Item("stuck", At(2026, 12, 17, 8, 0), kSubscriberItem), 0, IntervalUnit::kDays));
  for (const char* id : {"daily", "hourly", "stuck"}) SubscriberJob(id, "Account=3\r\n");
  clock_.now = At(2026, 12, 17, 9, 10, 5);

  Pass().Tick();
  // Twenty seconds later only "stuck" is still due, because a count of 0 left it at 08:00; it must
  // not be started again.
  clock_.now = At(2026, 12, 17, 9, 10, 25);
  Pass().Tick();

  EXPECT_EQ(Items(), (std::vector<std::string>{"daily 2026-12-18 07:15:00",
                                               "hourly 2026-12-17 11:10:05",
                                               "stuck 2026-12-17 08:00:00"}));
  EXPECT_EQ(processes_.starts.size(), 3u) << "each occurrence once";
  EXPECT_EQ(JobKey("daily", "ScheduledForDate"), "") << "a run's job file is never written";
}

TEST_F(SchedulerPassTest, WithoutASubscriberProgramTheRunIsSkippedAndTheItemStillGoes) {
  // Done before the first call of Pass(), which takes the setting over.
  subscriber_.clear();
  Add(Item("run", clock_.now, kSubscriberItem));
  SubscriberJob("run", "Account=3\r\n");
  Pass().Tick();
  EXPECT_TRUE(processes_.starts.empty());
  // Leaving out the start is not treated as a failure, so the item is finished like one that ran.
  EXPECT_TRUE(Items().empty());
}

// Three mailings, three outcomes: "keeps" names no log and gets one made, "named" has its own and
// keeps it, and "none" keeps no logs, so all five log properties are emptied although its job file
// fills them.
TEST_F(SchedulerPassTest, SentLogsAreMadeOnceOrEmptiedForMailingsThatKeepNone) {
  auto keeps = Repeating(Item("keeps", clock_.now), 1, IntervalUnit::kDays);
  keeps.keeps_logs = true;
  auto named = Item("named", clock_.now);
  named.keeps_logs = true;
  Add(keeps);
  Add(named);
  Add(Item("none", clock_.now));
  MailingJob("keeps");
  MailingJob("named", "SentLog=/srv/logs/named.log\r\n");
  MailingJob("none", "SentLog=/a\r\nErrorsLog=/b\r\nFilteredLog=/c\r\nExcludeLog=/d\r\nStatusLog=/e\r\n");

  Pass().Tick();

  const std::string log = data_ + "logs/send-keeps.log";
  // A new log starts as a single space rather than as an empty file.
  EXPECT_EQ(ReadFileBytes(log), " ");
  struct stat info {};
  ASSERT_EQ(stat((data_ + "logs").c_str(), &info), 0) << "the missing folder is made";
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The name is written back to the job file, which is how the next occurrence knows that its log
  // exists.
  EXPECT_EQ(JobKey("keeps", "SentLog"), log);
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(Property(jobs[0], "SentLog"), log);
  EXPECT_EQ(Property(jobs[1], "SentLog"), "/srv/logs/named.log");
  for (const char* name : {"SentLog", "ErrorsLog", "FilteredLog", "ExcludeLog", "StatusLog"}) {
    EXPECT_EQ(Property(jobs[2], name), "") << name;
  }
  EXPECT_FALSE(std::ifstream(data_ + "logs/send-named.log").good());

  // The next occurrence finds its log named and leaves it alone.
  WriteFileBytes(log, "sent to 3 people");
  // Just "keeps" is left a day later, so this pass adds a single job, the fourth.
  clock_.now = At(2026, 12, 18, 9, 0);
  Pass().Tick();
  EXPECT_EQ(ReadFileBytes(log), "sent to 3 people");
  EXPECT_EQ(Property(Jobs().at(3), "SentLog"), log);
}

TEST_F(SchedulerPassTest, ASentLogThatCannotBeMadeFailsThePassBeforeTheItemMoves) {
  // A plain file with the folder's name keeps the folder from being made, so the log cannot be
  // written.
  WriteFileBytes(data_ + "logs", "a file where the folder should be");
  auto keeps = Repeating(Item("keeps", clock_.now), 1, IntervalUnit::kDays);
  keeps.keeps_logs = true;
  Add(keeps);
  MailingJob("keeps");

  EXPECT_EQ(Pass().Tick(), SchedulerPass::Outcome::kFailed);
  // The log comes before the submission, so the failure leaves no job behind and the item stays
  // due for the next pass.
  EXPECT_TRUE(Jobs().empty());
  EXPECT_EQ(Items(), std::vector<std::string>{"keeps 2026-12-17 09:00:00"});
  ASSERT_EQ(listener_.pokes.size(), 1u);
  // Compares just the step at the end, since the wording of the failure depends on the system.
  EXPECT_EQ(listener_.pokes[0].substr(listener_.pokes[0].size() - 4), " - 6");
}

// Loaded one after the other into the same job: what the second job file does
// not give keeps the first one's value.
TEST_F(SchedulerPassTest, TwoMailingsOfOnePassShareTheJob) {
  Add(Item("first", clock_.now));
  Add(Item("second", clock_.now));
  MailingJob("first", "Submitted=2026-01-02 03:04:05\r\nPartialStart=5\r\n");
  // Gives no Submitted, and the empty text read for it does not convert, so the moment from the
  // first job file is still there.
  MailingJob("second", "PartialStart=7\r\n");
  Pass().Tick();
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(Property(jobs[1], "Submitted"), "2026-01-02 03:04:05");
  EXPECT_EQ(Property(jobs[1], "PartialStart"), "7");
}

TEST_F(SchedulerPassTest, AFieldThatIsNoMomentEndsThePassAtStepFour) {
  Add(Item("sent", clock_.now));
  MailingJob("sent");
  auto bad = Item("bad", clock_.now);
  std::map<std::int16_t, FieldValue> fields = bad.Fields();
  // ScheduledItem holds its date as a DateTime and cannot carry a wrong one, so the text is put
  // into the field map directly.
  fields[item_field::kDate] = std::string("someday");
  data_files_.Open(data_, kScheduledItemsFile, cDataFile::kOpenExisting, "")->AddNew(fields);
  Add(Item("after", clock_.now));
  MailingJob("after");

  EXPECT_EQ(Pass().Tick(), SchedulerPass::Outcome::kFailed);

  // The date and time fields are joined and read as one moment, which is why the message shows the
  // bad date with a proper time behind it.
  const std::string status =
      "Error: Type mismatch: 'someday 09:00:00' is not a date and time (13) :: KVSdlr";
  EXPECT_EQ(listener_.statuses.back(), status);
  EXPECT_EQ(listener_.pokes, std::vector<std::string>{"Scheduler Status " + status + " - 4"});
  EXPECT_EQ(listener_.failures, std::vector<std::string>{status + " - 4"});
  EXPECT_EQ(listener_.refreshes, 1) << "the first item was sent before the failure";
  EXPECT_EQ(Jobs().size(), 1u);
  // "sent.job" went with its item and "after.job" is untouched, so the walk stopped at the bad
  // record and did not skip it.
  EXPECT_EQ(FilesIn(data_ + "scheduler/"), std::vector<std::string>{"after.job"});
  EXPECT_FALSE(Pass().Busy());
}

TEST_F(SchedulerPassTest, ATickWhileThePassLetsEventsRunOnlyShowsIdle) {
  Add(Item("first", clock_.now));
  Add(Item("second", clock_.now));
  MailingJob("first");
  MailingJob("second");
  std::vector<SchedulerPass::Outcome> nested;
  // Calls the same pass while it is still running. The inner call must return without starting a
  // walk, or it would handle the record the outer one has in hand and run the pump again.
  pump_.events = [&] { nested.push_back(Pass().Tick()); };

  EXPECT_EQ(Pass().Tick(), SchedulerPass::Outcome::kCompleted);

  // Without this the loop below would check nothing if the pump had not run at all.
  ASSERT_FALSE(nested.empty());
  for (const auto outcome : nested) EXPECT_EQ(outcome, SchedulerPass::Outcome::kIdle);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(Jobs().size(), 2u);
  EXPECT_EQ(listener_.statuses.back(), "Idle");
  EXPECT_FALSE(Pass().Busy());
}

// The close is asked for while "first" is being handled. That item is still finished, submission
// and removal both, and the walk ends before "second"; this counts as a completed pass and not as
// a failure.
TEST_F(SchedulerPassTest, ACloseDuringThePassEndsItAfterTheRecordInHand) {
  Add(Item("first", clock_.now));
  Add(Item("second", clock_.now));
  MailingJob("first");
  MailingJob("second");
  pump_.events = [&] { listener_.close = true; };

  EXPECT_EQ(Pass().Tick(), SchedulerPass::Outcome::kCompleted);

  EXPECT_EQ(Items(), std::vector<std::string>{"second 2026-12-17 09:00:00"});
  EXPECT_EQ(Jobs().size(), 1u);
  EXPECT_EQ(listener_.refreshes, 1);
  EXPECT_EQ(listener_.statuses.back(), "Idle");
}

TEST_F(SchedulerPassTest, APassOnTheFolderElsewhereMakesThisTickIdle) {
  Add(Item("news", clock_.now));
  MailingJob("news");
  FolderPassLock other;
  // The claim is taken through a second lock object, as another process would do it.
  auto held = other.TryTake(data_);
  ASSERT_EQ(held.outcome, PassLock::Claim::Outcome::kTaken);

  EXPECT_EQ(Pass().Tick(), SchedulerPass::Outcome::kIdle);
  // The walk is announced before the lock is tried, so an idle tick shows the line all the same.
  EXPECT_EQ(listener_.statuses, (std::vector<std::string>{"Checking Scheduled Queue", "Idle"}));
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_FALSE(Pass().Busy());

  // Giving up the claim frees the folder, and the same pass object can then run.
  held.held.reset();
  EXPECT_EQ(Pass().Tick(), SchedulerPass::Outcome::kCompleted);
  EXPECT_TRUE(Items().empty());
}

// The program stops right after a submission was stored, before the item
// moved on or went: the next pass finds the occurrence sent, makes no second
// job and no second copy of the message, and finishes the item.
TEST_F(SchedulerPassTest, AnOccurrenceSubmittedBeforeAStopIsNotSubmittedAgain) {
  Add(Item("once", clock_.now));
  Add(Repeating(Item("weekly", clock_.now), 1, IntervalUnit::kWeeks));
  MailingJob("once");
  MailingJob("weekly");
  // Imitates a restart of the program: the old pass is thrown away with whatever it remembers, so
  // that only the files tell the next one what was already sent.
  const auto pass_stopping_after_a_submission = [this](bool stop) {
    open_queue_ = [this, stop]() -> std::unique_ptr<cJobQueue> {
      auto queue = std::make_unique<SqliteJobQueue>(data_ + "kvqueue.kvs", clock_);
      if (!stop) return queue;
      return std::make_unique<StoppingQueue>(std::move(queue));
    };
    pass_.reset();
    listener_ = Listener();
    return Pass().Tick();
  };

  // "once" is stored in the queue and then the stop comes, so there is one job but both items are
  // still listed.
  EXPECT_EQ(pass_stopping_after_a_submission(true), SchedulerPass::Outcome::kFailed);
  EXPECT_EQ(Jobs().size(), 1u);
  EXPECT_EQ(Items().size(), 2u);

  // This time "once" is found recorded and is removed without a new submission; the pass then gets
  // as far as storing "weekly" and stops there.
  EXPECT_EQ(pass_stopping_after_a_submission(true), SchedulerPass::Outcome::kFailed);
  EXPECT_EQ(listener_.handled, std::vector<std::string>{"once: already submitted, removed"});
  EXPECT_TRUE(SqliteJobQueue(data_ + "kvqueue.kvs", clock_).State().active)
      << "the first stop came before the queue was started";
  EXPECT_EQ(Jobs().size(), 2u);
  EXPECT_EQ(Items(), std::vector<std::string>{"weekly 2026-12-17 09:00:00"});
  // Taken after both submissions, to compare once the last pass has finished "weekly".
  const auto copies = FilesIn(data_ + "messages/");

  // With the queue no longer stopping, the pass finds "weekly" recorded and just moves it a week
  // on.
  EXPECT_EQ(pass_stopping_after_a_submission(false), SchedulerPass::Outcome::kCompleted);
  EXPECT_EQ(listener_.handled,
            std::vector<std::string>{"weekly: already submitted, moved to 2026-12-24 09:00:00"});
  EXPECT_EQ(Jobs().size(), 2u);
  EXPECT_EQ(FilesIn(data_ + "messages/"), copies) << "no second copy of the message";
  EXPECT_EQ(Items(), std::vector<std::string>{"weekly 2026-12-24 09:00:00"});
}

// The pass lock keeps passes apart; should two run at once all the same, the
// queue's record of occurrences still lets each be sent once.
TEST_F(SchedulerPassTest, TwoPassesAtOnceSubmitEachOccurrenceOnce) {
  constexpr int kItems = 40;
  for (int i = 0; i < kItems; ++i) {
    const std::string id = "item-" + std::to_string(i);
    // Even numbers repeat daily and odd ones are one-time, so 20 of the 40 must remain at the end.
    Add(i % 2 ? Item(id, clock_.now) : Repeating(Item(id, clock_.now), 1, IntervalUnit::kDays));
    MailingJob(id, "SendProfile=" + id + "\r\n");
  }
  const auto run = [this](std::vector<std::string>* handled) {
    // Each thread has its own stores, pump and listener. The clock and the environment are shared,
    // which works because nothing changes them while the threads run.
    SqliteDataFile data_files;
    PosixProfileFiles profiles(folder_.File("profile/"));
    PosixFileSystem files;
    ScriptedPump pump;
    RecordingProcesses processes;
    NoLock no_lock;
    Listener listener;
    SchedulerPass pass(
        {data_files,
         [this] { return std::make_unique<SqliteJobQueue>(data_ + "kvqueue.kvs", clock_); },
         profiles, files, environment_, clock_, pump, processes, no_lock},
        {data_, subscriber_, "KVSdlr"}, listener);
    // The call to Tick() sits in the loop's condition, so there are at most five passes, and the
    // first one that does not fail ends the loop.
    for (int attempt = 0; attempt < 5 && pass.Tick() == SchedulerPass::Outcome::kFailed;) {
      ++attempt;  // a record the other pass deleted under this one ends a pass; try again
    }
    *handled = listener.handled;
  };
  std::vector<std::string> first, second;
  std::thread one(run, &first);
  std::thread two(run, &second);
  // Both threads have to be finished before the queue and the items are read.
  one.join();
  two.join();

  std::map<std::string, int> submitted;
  // SendProfile holds the item's identifier, so this counts how often each item was sent.
  for (const auto& job : Jobs()) ++submitted[Property(job, "SendProfile").value_or("")];
  // The number of different names shows that no item was left out; the loop after it shows that
  // none was sent twice.
  EXPECT_EQ(submitted.size(), static_cast<std::size_t>(kItems));
  for (const auto& [item, times] : submitted) EXPECT_EQ(times, 1) << item;
  std::vector<std::string> remaining = Items();
  EXPECT_EQ(remaining.size(), static_cast<std::size_t>(kItems / 2));
  // Each repeating item must have moved by exactly one day; one moved by both passes would stand
  // at the 19th.
  for (const auto& item : remaining) EXPECT_NE(item.find("2026-12-18 09:00:00"), std::string::npos);
}

}  // namespace
}  // namespace korvel
