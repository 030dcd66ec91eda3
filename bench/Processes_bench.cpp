// The running-program test against the system's own tool for the same question:
// the menus ask it on every command, so it must answer no slower than starting
// pgrep would. Both walk every process, as neither finds the name asked for.
// Times are wall times, since pgrep works in a child process. The argument adds
// that many sleeping processes, as on a busy desktop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "platform/linux/processes/ProcProcesses.h"
#include "shared/ProcessLaunch.h"

extern char** environ;

namespace {

// Short enough for pgrep to compare with the command name (15 characters).
constexpr const char* kAbsent = "kvnotrunning";

// `argv` run to its end, its output discarded; its exit status, -1 on failure.
int RunQuietly(const char* const* argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed =
      posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `count` sleeping processes for the life of the object.
class Crowd {
 public:
  explicit Crowd(long count) {
    const char* const argv[] = {"sleep", "600", nullptr};
    for (long i = 0; i < count; ++i) {
      pid_t pid = 0;
      if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        pids_.push_back(pid);
      }
    }
  }
  ~Crowd() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

 private:
  std::vector<pid_t> pids_;
};

void BM_IsProgramRunning(benchmark::State& state) {
  Crowd crowd(state.range(0));
  korvel::ProcProcesses processes;
  for (auto _ : state) {
    const bool running = korvel::IsProgramRunning(processes, kAbsent);
    benchmark::DoNotOptimize(running);
  }
}
BENCHMARK(BM_IsProgramRunning)->Arg(0)->Arg(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PgrepExact(benchmark::State& state) {
  Crowd crowd(state.range(0));
  const char* const argv[] = {"pgrep", "-x", kAbsent, nullptr};
  if (RunQuietly(argv) != 1) return state.SkipWithError("pgrep is not available");
  for (auto _ : state) {
    const int status = RunQuietly(argv);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_PgrepExact)->Arg(0)->Arg(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PgrepFullCommandLine(benchmark::State& state) {
  Crowd crowd(state.range(0));
  const char* const argv[] = {"pgrep", "-f", kAbsent, nullptr};
  for (auto _ : state) {
    const int status = RunQuietly(argv);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_PgrepFullCommandLine)->Arg(0)->Arg(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
