// What the Scheduler's pass costs on the real stores, each against the least
// that SQLite itself needs for the same work, timed side by side in one run so
// that a busy machine slows both alike:
//
// - BM_PassOverFutureItems: KVSdlr walks its items file on every tick, so a
//   pass that finds nothing due should cost little more than reading the
//   moments of all items with one SELECT. Counters: pass_ms and read_ms per
//   iteration, ratio = pass / read.
// - BM_PassOverDueMailings: a backlog of one-time mailings, all due at once
//   (after the machine was off, say), handled in one pass. The floor does the
//   same queue inserts and record deletes as bare transactions, with the same
//   1 ms pause after each item, one item in each of the pass's pauses (its
//   time kept apart). Counters: pass_items_per_s, floor_items_per_s,
//   ratio = pass time / floor time, and messages_copied (of items).
//
// The files go in $TMPDIR (or /tmp); what its file system does with a commit
// decides most of the second benchmark's figures, so name it with them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/cMailingJob.h"
#include "platform/linux/host/FolderPassLock.h"
#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/host/SystemClock.h"
#include "platform/linux/host/ThreadPump.h"
#include "platform/linux/processes/ProcProcesses.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/stores/SqliteDataFile.h"
#include "platform/linux/stores/SqliteJobQueue.h"
#include "scheduler/ScheduledItem.h"
#include "scheduler/SchedulerPass.h"

namespace {

using namespace std::chrono;
using korvel::DateTime;
using Timer = steady_clock;

constexpr int kFutureItems = 100'000;
constexpr int kDueItems = 10'000;

double Seconds(Timer::duration d) { return duration<double>(d).count(); }

std::string MakeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvel-bench-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern + "/" : std::string();
}

// A folder removed with everything in it when it goes.
class ScratchFolder {
 public:
  ScratchFolder() : path_(MakeTemporaryFolder()) {}
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A plain connection, closed when it goes; fails loudly, since a benchmark
// that measured a failing statement would measure nothing.
class Connection {
 public:
  explicit Connection(const std::string& path, int flags = SQLITE_OPEN_READWRITE) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) Fail("open");
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Connection() { sqlite3_close_v2(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* Db() const { return db_; }
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(what + ": " + (db_ ? sqlite3_errmsg(db_) : "no connection"));
  }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Connection& connection, const char* sql) : connection_(connection) {
    if (sqlite3_prepare_v2(connection.Db(), sql, -1, &statement_, nullptr) != SQLITE_OK) {
      connection.Fail(sql);
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* Get() const { return statement_; }
  Statement& Int(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Statement& Text(int index, const std::string& value) {
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Null(int index) {
    sqlite3_bind_null(statement_, index);
    return *this;
  }
  // Answers whether a row came.
  bool Step() {
    const int status = sqlite3_step(statement_);
    if (status != SQLITE_ROW && status != SQLITE_DONE) connection_.Fail(sqlite3_sql(statement_));
    return status == SQLITE_ROW;
  }
  // Runs it to the end and makes it ready for the next bindings.
  void Run() {
    while (Step()) {
    }
    sqlite3_reset(statement_);
  }

 private:
  Connection& connection_;
  sqlite3_stmt* statement_ = nullptr;
};

korvel::ScheduledItem OneTimeMailing(std::string id, const DateTime& moment) {
  korvel::ScheduledItem item;
  item.id = std::move(id);
  item.time = DateTime::FromTimeOfDay(moment.TimeOfDay());
  item.date = DateTime::FromDate(moment.Date());
  item.kind = korvel::kMailingItem;
  return item;
}

std::string ItemId(int n) { return "news-" + std::to_string(n); }

// An items file of `count` one-time mailings at `moment`. The first is added
// through the record store, so the kinds and forms are the store's own; the
// others copy its rows in one transaction, which takes about a second for 100,000
// where adding them one by one would take minutes.
void MakeItemsFile(const std::string& data_folder, int count, const DateTime& moment) {
  korvel::SqliteDataFile data_files;
  data_files
      .Open(data_folder, korvel::kScheduledItemsFile, korvel::cDataFile::kCreateIfMissing, "")
      ->AddNew(OneTimeMailing(ItemId(0), moment).Fields());
  Connection connection(data_folder + korvel::kScheduledItemsFile);
  connection.Exec("BEGIN IMMEDIATE");
  {
    Statement add(connection, "INSERT INTO records DEFAULT VALUES");
    Statement copy(connection,
                   "INSERT INTO record_fields (record_id, number, kind, value) "
                   "SELECT ?1, number, kind, CASE number WHEN 1 THEN ?2 ELSE value END "
                   "FROM record_fields WHERE record_id = (SELECT min(id) FROM records)");
    for (int n = 1; n < count; ++n) {
      add.Run();
      copy.Int(1, sqlite3_last_insert_rowid(connection.Db())).Text(2, ItemId(n)).Run();
    }
  }
  connection.Exec("COMMIT");
}

// What KVSdlr's window would be told; only what the benchmarks check is kept.
class QuietListener final : public korvel::PassListener {
 public:
  void ShowStatus(const std::string&) override {}
  void RefreshKorvel() override {}
  void PokeStatus(const std::string&) override {}
  void Handled(const DateTime&, const std::string&, const std::string&) override { ++handled; }
  void Failed(const DateTime&, const std::string& status, int) override { failure = status; }

  int handled = 0;
  std::string failure;
};

// A pass over one data folder on the backends KVSdlr uses.
class RealPass {
 public:
  RealPass(const std::string& data_folder, korvel::Pump& pump)
      : data_folder_(data_folder),
        profiles_(data_folder + "profile/"),
        pass_({data_files_,
               [this] {
                 return std::make_unique<korvel::SqliteJobQueue>(data_folder_ + "kvqueue.kvs",
                                                                 clock_);
               },
               profiles_, files_, environment_, clock_, pump, processes_, lock_},
              {data_folder, "", "KVSdlr"}, listener_) {
    ::mkdir((data_folder + "profile").c_str(), 0700);
  }

  korvel::SchedulerPass::Outcome Tick() { return pass_.Tick(); }
  const QuietListener& Listener() const { return listener_; }

 private:
  std::string data_folder_;
  korvel::SqliteDataFile data_files_;
  korvel::PosixProfileFiles profiles_;
  korvel::PosixFileSystem files_;
  korvel::LinuxHostEnvironment environment_;
  korvel::SystemClock clock_;
  korvel::ProcProcesses processes_;
  korvel::FolderPassLock lock_;
  QuietListener listener_;
  korvel::SchedulerPass pass_;
};

// The least a reader of the items file needs: one SELECT of every item's time
// and date, stepping every row. Answers the rows read.
std::int64_t ReadTimesAndDates(const std::string& items_file) {
  Connection connection(items_file, SQLITE_OPEN_READONLY);
  Statement select(connection,
                   "SELECT t.value, d.value FROM records AS r "
                   "LEFT JOIN record_fields AS t ON t.record_id = r.id AND t.number = 3 "
                   "LEFT JOIN record_fields AS d ON d.record_id = r.id AND d.number = 4 "
                   "ORDER BY r.id");
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
  while (select.Step()) {
    ++rows;
    bytes += sqlite3_column_bytes(select.Get(), 0) + sqlite3_column_bytes(select.Get(), 1);
  }
  benchmark::DoNotOptimize(bytes);
  return rows;
}

DateTime At(int y, unsigned mo, unsigned d, int h, int mi) {
  return DateTime::FromDateAndTime(year{y} / month{mo} / day{d}, hours{h} + minutes{mi});
}

// The 100,000 future items, made once for every run of the benchmark.
const std::string& FutureItemsFolder() {
  static ScratchFolder folder;
  static const bool made = [] {
    if (folder.Path().empty()) return false;
    MakeItemsFile(folder.Path(), kFutureItems, At(2099, 12, 31, 9, 30));
    return true;
  }();
  static const std::string none;
  return made ? folder.Path() : none;
}

void BM_PassOverFutureItems(benchmark::State& state) {
  const std::string& data_folder = FutureItemsFolder();
  if (data_folder.empty()) return state.SkipWithError("no temporary folder");
  korvel::ThreadPump pump;  // the command-line tool's
  RealPass pass(data_folder, pump);
  Timer::duration pass_time{};
  Timer::duration read_time{};
  std::int64_t rows = 0;
  bool pass_first = true;
  for (auto _ : state) {
    Timer::duration this_pass{};
    // Each goes first every other time, so neither always meets a cold cache.
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Timer::now();
      if ((turn == 0) == pass_first) {
        if (pass.Tick() != korvel::SchedulerPass::Outcome::kCompleted) {
          return state.SkipWithError(("pass failed: " + pass.Listener().failure).c_str());
        }
        this_pass = Timer::now() - start;
      } else {
        rows = ReadTimesAndDates(data_folder + korvel::kScheduledItemsFile);
        read_time += Timer::now() - start;
      }
    }
    pass_time += this_pass;
    pass_first = !pass_first;
    state.SetIterationTime(Seconds(this_pass));
  }
  if (pass.Listener().handled != 0) return state.SkipWithError("the pass handled a future item");
  if (rows != kFutureItems) return state.SkipWithError("the read missed items");
  const double n = static_cast<double>(state.iterations());
  state.counters["pass_ms"] = Seconds(pass_time) * 1000 / n;
  state.counters["read_ms"] = Seconds(read_time) * 1000 / n;
  state.counters["ratio"] = Seconds(pass_time) / Seconds(read_time);
}
// The time reported is the pass's; the ratio is the figure to watch.
BENCHMARK(BM_PassOverFutureItems)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// A data folder with `count` one-time mailings due at `due`, each with a job
// file naming one small message, as `korvel schedule add` leaves them.
void MakeDueFolder(const std::string& data_folder, int count, const DateTime& due) {
  ::mkdir((data_folder + "scheduler").c_str(), 0700);
  ::mkdir((data_folder + "messages").c_str(), 0700);
  const std::string message = data_folder + "news.kvd";
  WriteFile(message, std::string(2048, 'm'));
  MakeItemsFile(data_folder, count, due);
  for (int n = 0; n < count; ++n) {
    WriteFile(korvel::JobFilePath(data_folder, ItemId(n)),
              "[Job]\r\nMessageFile=" + message + "\r\nSendProfile=Weekly\r\nIsScheduled=True\r\n");
  }
}

std::int64_t CountOf(const std::string& file, const char* sql) {
  Connection connection(file, SQLITE_OPEN_READONLY);
  Statement select(connection, sql);
  return select.Step() ? sqlite3_column_int64(select.Get(), 0) : -1;
}

std::int64_t FilesIn(const std::string& folder) {
  std::error_code error;
  std::int64_t files = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    ++files;
  }
  return files;
}

std::string MomentText(const DateTime& moment) {
  return moment.DateText() + " " + moment.TimeText();
}

// The floor: per item, the rows a submission writes (the job, its properties,
// the occurrence) in one write transaction on a queue made by the queue
// itself, the record's delete in another on the items file, then the pass's
// 1 ms pause. Statements are prepared once, which the pass cannot beat.
class BareHandling {
 public:
  BareHandling(const std::string& data_folder, const DateTime& due)
      : due_text_(MomentText(due)),
        queue_(data_folder + "kvqueue.kvs"),
        items_(data_folder + korvel::kScheduledItemsFile),
        add_job_(queue_, "INSERT INTO jobs (submitted) VALUES (?1)"),
        add_property_(queue_,
                      "INSERT INTO job_properties (job_number, position, name, kind, value) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)"),
        add_occurrence_(queue_,
                        "INSERT INTO occurrences (item_id, due, kind, job_number, recorded) "
                        "VALUES (?1, ?2, 'mailing', ?3, ?4)"),
        delete_fields_(items_, "DELETE FROM record_fields WHERE record_id = ?1"),
        delete_record_(items_, "DELETE FROM records WHERE id = ?1") {
    korvel::cMailingJob job;
    job.SetMessageFile(data_folder + "messages/k200106090000.kvd");
    job.Set(korvel::JobProperty::ScheduledForTime, std::optional<DateTime>(due));
    job.Set(korvel::JobProperty::ScheduledForDate, std::optional<DateTime>(due));
    job.Set(korvel::JobProperty::SendProfile, std::string("Weekly"));
    for (const auto& info : korvel::kJobProperties) {
      const auto* moment = std::get_if<std::optional<DateTime>>(&job.Get(info.property));
      properties_.push_back({std::string(info.name), std::string(korvel::KindName(info.kind)),
                             moment && !moment->has_value()
                                 ? std::nullopt
                                 : std::optional<std::string>(job.Text(info.property))});
    }
    Statement select(items_, "SELECT id FROM records ORDER BY id");
    while (select.Step()) ids_.push_back(sqlite3_column_int64(select.Get(), 0));
  }

  // Handles the next item; false when none is left.
  bool Next() {
    if (next_ == ids_.size()) return false;
    const std::string now = MomentText(clock_.Now());
    queue_.Exec("BEGIN IMMEDIATE");
    add_job_.Text(1, now).Run();
    const std::int64_t number = sqlite3_last_insert_rowid(queue_.Db());
    for (std::size_t p = 0; p < properties_.size(); ++p) {
      add_property_.Int(1, number).Int(2, static_cast<std::int64_t>(p + 1));
      add_property_.Text(3, properties_[p].name).Text(4, properties_[p].kind);
      if (properties_[p].value) {
        add_property_.Text(5, *properties_[p].value);
      } else {
        add_property_.Null(5);
      }
      add_property_.Run();
    }
    add_occurrence_.Text(1, ItemId(static_cast<int>(next_))).Text(2, due_text_).Int(3, number);
    add_occurrence_.Text(4, now).Run();
    queue_.Exec("COMMIT");
    items_.Exec("BEGIN IMMEDIATE");
    delete_fields_.Int(1, ids_[next_]).Run();
    delete_record_.Int(1, ids_[next_]).Run();
    items_.Exec("COMMIT");
    ++next_;
    std::this_thread::sleep_for(milliseconds(1));
    return true;
  }

 private:
  struct Property {
    std::string name, kind;
    std::optional<std::string> value;
  };

  const korvel::SystemClock clock_;
  std::string due_text_;
  std::vector<Property> properties_;
  Connection queue_;
  Connection items_;
  Statement add_job_;
  Statement add_property_;
  Statement add_occurrence_;
  Statement delete_fields_;
  Statement delete_record_;
  std::vector<std::int64_t> ids_;
  std::size_t next_ = 0;
};

// The pump of the command-line tool, which also handles one item of the floor
// in each of the pass's pauses (one per item removed), so that the two meet
// the same moments of a disk that other programs share; the floor's time is
// kept apart.
class FloorInPauses final : public korvel::Pump {
 public:
  explicit FloorInPauses(BareHandling& floor) : floor_(floor) {}
  void Sleep(milliseconds duration) override {
    real_.Sleep(duration);
    const auto start = Timer::now();
    floor_.Next();
    floor_time += Timer::now() - start;
  }
  void ProcessPendingEvents() override { real_.ProcessPendingEvents(); }

  Timer::duration floor_time{};

 private:
  korvel::ThreadPump real_;
  BareHandling& floor_;
};

// Sets an environment variable for as long as it lives.
class ScopedSetting {
 public:
  ScopedSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedSetting() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void BM_PassOverDueMailings(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const DateTime due = At(2020, 1, 6, 9, 0);
  Timer::duration pass_time{};
  Timer::duration floor_time{};
  std::int64_t copied = 0;
  for (auto _ : state) {
    // Fresh folders each time, made outside the timed parts.
    ScratchFolder pass_folder;
    ScratchFolder floor_folder;
    if (pass_folder.Path().empty() || floor_folder.Path().empty()) {
      return state.SkipWithError("no temporary folder");
    }
    const std::string& data = pass_folder.Path();
    MakeDueFolder(data, count, due);
    MakeItemsFile(floor_folder.Path(), count, due);
    korvel::SystemClock clock;
    korvel::SqliteJobQueue(floor_folder.Path() + "kvqueue.kvs", clock)
        .RecordStart({"made the queue", due});
    ScopedSetting messages("KORVEL_JOB_MESSAGE_PATH", data + "messages/");

    auto start = Timer::now();
    BareHandling floor(floor_folder.Path(), due);
    Timer::duration this_floor = Timer::now() - start;
    FloorInPauses pump(floor);
    RealPass pass(data, pump);
    start = Timer::now();
    const auto outcome = pass.Tick();
    const Timer::duration this_pass = Timer::now() - start - pump.floor_time;
    if (outcome != korvel::SchedulerPass::Outcome::kCompleted) {
      return state.SkipWithError(("pass failed: " + pass.Listener().failure).c_str());
    }
    start = Timer::now();
    while (floor.Next()) {
    }
    this_floor += Timer::now() - start + pump.floor_time;
    pass_time += this_pass;
    floor_time += this_floor;
    state.SetIterationTime(Seconds(this_pass));

    if (pass.Listener().handled != count ||
        CountOf(data + korvel::kScheduledItemsFile, "SELECT count(*) FROM records") != 0 ||
        CountOf(data + "kvqueue.kvs", "SELECT count(*) FROM jobs") != count ||
        FilesIn(data + "scheduler") != 0 ||
        CountOf(floor_folder.Path() + "kvqueue.kvs", "SELECT count(*) FROM jobs") != count ||
        CountOf(floor_folder.Path() + korvel::kScheduledItemsFile,
                "SELECT count(*) FROM records") != 0) {
      return state.SkipWithError("the pass or the floor left items, jobs or job files wrong");
    }
    copied += FilesIn(data + "messages");
  }
  const double items = static_cast<double>(count) * static_cast<double>(state.iterations());
  state.counters["pass_items_per_s"] = items / Seconds(pass_time);
  state.counters["floor_items_per_s"] = items / Seconds(floor_time);
  state.counters["ratio"] = Seconds(pass_time) / Seconds(floor_time);
  // Each job names a private copy of its message; this says how many of
  // those copies exist.
  state.counters["messages_copied"] = static_cast<double>(copied) / items;
}
// One iteration takes minutes on a disk that syncs each commit: one per run,
// several runs.
BENCHMARK(BM_PassOverDueMailings)
    ->Arg(kDueItems)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace
