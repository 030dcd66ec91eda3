// What a registry entry costs on the SQLite store: the programs read settings
// through cRegistry on every timer tick, so a read must stay in microseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/registry/SqliteRegistryStore.h"
#include "shared/cRegistry.h"

namespace {

// Times reads and writes of one string entry through cRegistry, on a SqliteRegistryStore in a
// temporary folder. Each benchmark call builds its own BenchRegistry, checks Ready, and gets its
// accessor for the same key and value name from Entry. The read benchmark has to write the value
// first, since its store starts out new.
constexpr auto kCurrentUser = static_cast<std::int32_t>(korvel::RegistryRoot::kCurrentUser);

std::string MakeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so `pattern` then holds
  // the real name; on failure the result is an empty string.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvel-bench-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern + "/" : std::string();
}

// A registry in a fresh temporary folder, removed afterwards.
class BenchRegistry {
 public:
  BenchRegistry() : folder_(MakeTemporaryFolder()) {
    if (!folder_.empty()) store_.emplace(folder_ + "registry/", folder_ + "autostart/");
  }
  ~BenchRegistry() {
    // Closes the store while its files still exist; left to member destruction, it would go only
    // after the folder was removed.
    store_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  bool Ready() const { return store_.has_value(); }
  // Call only when Ready() is true: without a folder there is no store to dereference.
  korvel::SqliteRegistryStore& Store() { return *store_; }

 private:
  std::string folder_;
  std::optional<korvel::SqliteRegistryStore> store_;
};

korvel::cRegistry Entry(korvel::RegistryStore& store, std::uint32_t type) {
  korvel::cRegistry reg(store, "KVSdlr");
  reg.SetClassKey(kCurrentUser);
  reg.SetSectionKey("Software\\Brenlo\\Korvel");
  reg.SetValueKey("DataPath");
  reg.SetValueType(type);
  return reg;
}

void BM_RegistryRead(benchmark::State& state) {
  BenchRegistry registry;
  if (!registry.Ready()) return state.SkipWithError("no temporary folder");
  Entry(registry.Store(), korvel::reg::kSz).SetValue(std::string("/home/user/korvel/data/"));
  korvel::cRegistry reader = Entry(registry.Store(), 0);
  for (auto _ : state) {
    korvel::Variant value = reader.Value();
    benchmark::DoNotOptimize(value);
  }
  // Checked outside the timed loop, so that quick reads of a missing value cannot pass as a good
  // result.
  if (!std::holds_alternative<std::string>(reader.Value())) state.SkipWithError("value not read");
}
BENCHMARK(BM_RegistryRead);

void BM_RegistryWrite(benchmark::State& state) {
  BenchRegistry registry;
  if (!registry.Ready()) return state.SkipWithError("no temporary folder");
  korvel::cRegistry writer = Entry(registry.Store(), korvel::reg::kSz);
  // Counts up so that each write in the loop carries a different value, ending in 1, 2, 3 and so
  // on.
  std::int64_t n = 0;
  for (auto _ : state)
    writer.SetValue(std::string("/home/user/korvel/data/") + std::to_string(++n));
}
BENCHMARK(BM_RegistryWrite);

}  // namespace
