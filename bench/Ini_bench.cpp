// ReadIniValue and WriteIniValue through the real backend on a settings file of
// 50 sections of 20 keys each. Targets: a read within 20 µs, a write within
// 300 µs, file access included.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/profile/PosixProfileFiles.h"
#include "shared/modTools.h"

namespace korvel {
namespace {

constexpr int kSections = 50;
constexpr int kKeysPerSection = 20;

// A fresh folder holding kv.dat, removed with its content at the end.
class BenchFolder {
 public:
  BenchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern + "/";
    std::ofstream out(path_ + "kv.dat", std::ios::binary);
    for (int section = 0; section < kSections; ++section) {
      out << "[Section" << section << "]\r\n";
      for (int key = 0; key < kKeysPerSection; ++key) {
        out << "Key" << key << "=Value of key " << key << " in section " << section << "\r\n";
      }
      out << "\r\n";
    }
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void BM_ReadIniValue(benchmark::State& state, const char* section, const char* key) {
  const BenchFolder folder;
  const PosixProfileFiles profiles(folder.Path());
  for (auto _ : state) {
    benchmark::DoNotOptimize(modTools::ReadIniValue(profiles, "kv.dat", section, key, ""));
  }
}
BENCHMARK_CAPTURE(BM_ReadIniValue, middle, "Section25", "Key10");
BENCHMARK_CAPTURE(BM_ReadIniValue, near_end, "Section49", "Key18");
BENCHMARK_CAPTURE(BM_ReadIniValue, missing_section, "NoSuchSection", "Key1");

void BM_WriteIniValue(benchmark::State& state, const char* section, const char* key) {
  const BenchFolder folder;
  PosixProfileFiles profiles(folder.Path());
  // Two values in turn, so that every write changes the file.
  const std::string values[2] = {"first value", "second value"};
  std::size_t turn = 0;
  for (auto _ : state) {
    modTools::WriteIniValue(profiles, "kv.dat", section, key, values[turn ^= 1]);
  }
  if (modTools::ReadIniValue(profiles, "kv.dat", section, key, "") != values[turn]) {
    state.SkipWithError("the last write did not arrive");
  }
}
BENCHMARK_CAPTURE(BM_WriteIniValue, middle, "Section25", "Key10");
BENCHMARK_CAPTURE(BM_WriteIniValue, near_end, "Section49", "Key18");

}  // namespace
}  // namespace korvel
