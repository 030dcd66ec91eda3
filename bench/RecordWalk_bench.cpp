// What a Scheduler pass pays to look at every item: it walks its whole items
// file every 20 seconds, reading each item's time and date (fields 3 and 4) to
// see whether it is due. Target: the walk of a file of 100,000 items, none due,
// costs at most 3 times one plain SELECT of those two fields of all records
// from the same file. BM_WalkAgainstPlainRead runs both side by side and
// reports walk time / plain read time as its counters "ratio" (wall clock) and
// "cpu_ratio" (processor time).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/cDataFile.h"
#include "platform/linux/stores/RecordFieldKinds.h"
#include "platform/linux/stores/SqliteDataFile.h"

namespace korvel {
namespace {

constexpr int kItems = 100'000;
constexpr const char* kFileName = "kvschd.kvs";

// The plain read another program would do: the time and date of every record.
// Of the forms tried, the quickest: one pass over the fields beats joining each
// record's two fields.
constexpr const char* kPlainSelect =
    "SELECT record_id, number, value FROM record_fields WHERE number IN (3, 4)";

// A record file of kItems scheduled items (none due) in a fresh temporary
// folder, made once per run and removed at its end. The items are written in
// one transaction, as another program may write them, which is much quicker
// than adding them one at a time.
class ItemsFile {
 public:
  static const ItemsFile& Get() {
    static const ItemsFile file;
    return file;
  }

  bool Ready() const { return ready_; }
  const std::string& Folder() const { return folder_; }
  std::string Path() const { return folder_ + kFileName; }

 private:
  ItemsFile() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvel-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern + "/";
    SqliteDataFile().Open(folder_, kFileName, cDataFile::kCreateIfMissing, "");
    ready_ = Fill();
    std::fprintf(stderr, "items file: %s\n", Path().c_str());
  }
  ~ItemsFile() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  bool Fill() const {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return false;
    }
    sqlite3_stmt* record = nullptr;
    sqlite3_stmt* field = nullptr;
    bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO records DEFAULT VALUES", -1, &record, nullptr) ==
                  SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "INSERT INTO record_fields (record_id, number, kind, value) "
                                 "VALUES (?1, ?2, ?3, ?4)",
                                 -1, &field, nullptr) == SQLITE_OK;
    const auto add = [&](std::int64_t id, int number, FieldKind kind, const auto& value) {
      sqlite3_bind_int64(field, 1, id);
      sqlite3_bind_int(field, 2, number);
      sqlite3_bind_int(field, 3, static_cast<int>(kind));
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
        sqlite3_bind_text(field, 4, value.c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int(field, 4, value);
      }
      ok = ok && sqlite3_step(field) == SQLITE_DONE;
      sqlite3_reset(field);
    };
    for (int i = 0; ok && i < kItems; ++i) {
      ok = sqlite3_step(record) == SQLITE_DONE;
      sqlite3_reset(record);
      const std::int64_t id = sqlite3_last_insert_rowid(db);
      char text[32];
      std::snprintf(text, sizeof text, "item-%06d", i);
      add(id, 1, FieldKind::kText, std::string(text));
      std::snprintf(text, sizeof text, "%02d:%02d:00", i % 24, i % 60);
      add(id, 3, FieldKind::kTime, std::string(text));
      std::snprintf(text, sizeof text, "2099-%02d-%02d", 1 + i % 12, 1 + i % 28);
      add(id, 4, FieldKind::kDate, std::string(text));
      add(id, 5, FieldKind::kYesNo, i % 2);
      add(id, 6, FieldKind::kWholeNumber, i % 2 == 0 ? 0 : 1 + i % 7);
      add(id, 7, FieldKind::kWholeNumber, i % 5);
      add(id, 8, FieldKind::kYesNo, i % 3 == 0 ? 1 : 0);
      add(id, 9, FieldKind::kWholeNumber, i % 4 == 0 ? 5 : 1);
    }
    sqlite3_finalize(record);
    sqlite3_finalize(field);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }

  std::string folder_;
  bool ready_ = false;
};

// One plain SELECT over a connection of its own, prepared once.
class PlainReader {
 public:
  explicit PlainReader(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_prepare_v2(db_, kPlainSelect, -1, &select_, nullptr);
    }
  }
  ~PlainReader() {
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }
  bool Ready() const { return select_ != nullptr; }

  // Steps every row, reading both values; answers the rows read.
  std::int64_t Read() {
    std::int64_t rows = 0;
    while (sqlite3_step(select_) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(select_, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(select_, 2));
      ++rows;
    }
    sqlite3_reset(select_);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

// A whole walk as a pass makes it; answers the records met.
std::int64_t Walk(cRecords& records) {
  std::int64_t met = 0;
  for (records.MoveFirst(); !records.Eof(); records.MoveNext()) {
    FieldValue time = records.Value(3);
    FieldValue date = records.Value(4);
    benchmark::DoNotOptimize(time);
    benchmark::DoNotOptimize(date);
    ++met;
  }
  return met;
}

std::unique_ptr<cRecords> OpenItems(const ItemsFile& file) {
  return SqliteDataFile().Open(file.Folder(), kFileName, cDataFile::kOpenExisting, "");
}

void BM_PlainRead(benchmark::State& state) {
  const ItemsFile& file = ItemsFile::Get();
  if (!file.Ready()) return state.SkipWithError("the items file could not be made");
  PlainReader reader(file.Path());
  if (!reader.Ready()) return state.SkipWithError("the plain SELECT could not be prepared");
  for (auto _ : state) {
    if (reader.Read() != 2 * kItems) return state.SkipWithError("rows missing");
  }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_Walk(benchmark::State& state) {
  const ItemsFile& file = ItemsFile::Get();
  if (!file.Ready()) return state.SkipWithError("the items file could not be made");
  auto records = OpenItems(file);
  for (auto _ : state) {
    if (Walk(*records) != kItems) return state.SkipWithError("records missing");
  }
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond);

// This thread's processor time: unlike the wall clock, it does not count the
// time other programs on a busy machine take from the walk.
double CpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Both in turn within each iteration, so that the ratio compares the two under
// the same conditions: "ratio" by the wall clock, "cpu_ratio" by processor time.
void BM_WalkAgainstPlainRead(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const ItemsFile& file = ItemsFile::Get();
  if (!file.Ready()) return state.SkipWithError("the items file could not be made");
  PlainReader reader(file.Path());
  if (!reader.Ready()) return state.SkipWithError("the plain SELECT could not be prepared");
  auto records = OpenItems(file);
  Clock::duration plain{};
  Clock::duration walk{};
  double plain_cpu = 0;
  double walk_cpu = 0;
  for (auto _ : state) {
    const double cpu_start = CpuMs();
    const auto start = Clock::now();
    const std::int64_t rows = reader.Read();
    const auto middle = Clock::now();
    const double cpu_middle = CpuMs();
    const std::int64_t met = Walk(*records);
    walk += Clock::now() - middle;
    walk_cpu += CpuMs() - cpu_middle;
    plain += middle - start;
    plain_cpu += cpu_middle - cpu_start;
    if (rows != 2 * kItems || met != kItems) return state.SkipWithError("rows missing");
  }
  const double iterations = static_cast<double>(state.iterations());
  const auto ms = [&](Clock::duration total) {
    return std::chrono::duration<double, std::milli>(total).count() / iterations;
  };
  state.counters["plain_ms"] = ms(plain);
  state.counters["walk_ms"] = ms(walk);
  state.counters["ratio"] = ms(walk) / ms(plain);
  state.counters["plain_cpu_ms"] = plain_cpu / iterations;
  state.counters["walk_cpu_ms"] = walk_cpu / iterations;
  state.counters["cpu_ratio"] = walk_cpu / plain_cpu;
}
BENCHMARK(BM_WalkAgainstPlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
