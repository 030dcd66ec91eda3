// `korvel schedule pass`: one pass over the scheduled items, as KVSdlr runs on
// every tick of its timer, with the same core and the same backends, printing
// each text the Scheduler's status line would show. It answers "why did my
// mailing not go?" without waiting for the next tick.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "Peer.h"
#include "platform/linux/host/FolderPassLock.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/host/RunningProgram.h"
#include "platform/linux/host/ThreadPump.h"
#include "platform/linux/processes/ProcProcesses.h"
#include "scheduler/SchedulerPass.h"
#include "shared/cEnvironment.h"

namespace korvel::tool {

namespace {

using namespace std::chrono_literals;

// How long the command waits for a pass that runs on the folder already.
constexpr auto kBusyWait = 5s;
constexpr auto kBusyRetry = 100ms;

class PrintedPass final : public PassListener {
 public:
  void ShowStatus(const std::string& text) override {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  // The main program is told once the pass is over, by korvel-peer, which
  // speaks the session bus as KVSdlr does; this command stays without Qt.
  void RefreshKorvel() override { tell.push_back("refresh"); }
  void PokeStatus(const std::string& text) override {
    tell.push_back("status");
    tell.push_back(text);
  }
  void Handled(const DateTime&, const std::string&, const std::string&) override {}
  void Failed(const DateTime&, const std::string&, int) override {}

  std::vector<std::string> tell;  // the words for `korvel-peer tell`
};

// Runs `korvel-peer tell <words>` and waits for it; a main program that does
// not answer is missed, as KVSdlr misses it, so only a peer that cannot be
// started is worth a word.
void TellMainProgram(const std::vector<std::string>& words) {
  const std::string peer = FileBesideRunningProgram(kPeerProgram);
  std::vector<char*> argv{const_cast<char*>(peer.c_str()), const_cast<char*>("tell")};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int failed =
      peer.empty() ? ENOENT
                   : ::posix_spawn(&child, peer.c_str(), nullptr, nullptr, argv.data(), environ);
  if (failed != 0) {
    std::fprintf(stderr, "korvel: the main program was not told: cannot start %s: %s\n",
                 peer.empty() ? kPeerProgram : peer.c_str(), std::strerror(failed));
    return;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// The lock this command took already, before the pass began.
class TakenLock final : public PassLock {
 public:
  Claim TryTake(std::string_view) override {
    Claim claim;
    claim.outcome = Claim::Outcome::kTaken;
    claim.held = std::make_unique<Held>();
    return claim;
  }
};

}  // namespace

bool WaitForPassLock(const std::string& data_path, PassLock::Claim& claim) {
  FolderPassLock folder_lock;
  claim = folder_lock.TryTake(data_path);
  for (auto waited = 0ms;
       claim.outcome == PassLock::Claim::Outcome::kHeldByAnother && waited < kBusyWait;
       waited += kBusyRetry) {
    std::this_thread::sleep_for(kBusyRetry);
    claim = folder_lock.TryTake(data_path);
  }
  if (claim.outcome != PassLock::Claim::Outcome::kHeldByAnother) return true;
  std::fprintf(stderr,
               "korvel: the Scheduler is busy: a pass over %s has been running for more than "
               "%lld seconds; try again later\n",
               data_path.c_str(), static_cast<long long>(kBusyWait.count()));
  return false;
}

int RunPass(const Words& words, Backends& backends) {
  if (words.size() != 1) {
    std::fputs("usage: korvel schedule pass\n", stderr);
    return kUsage;
  }
  const cEnvironment environment(backends.environment);
  const std::string data_path = environment.DataPath();
  std::string subscriber;
  try {
    subscriber = environment.SubscriberProgramPath();
  } catch (const RaisedError&) {
    // As KVSdlr: without a subscriber program, runs are not started.
  }

  // Waited for here rather than inside the pass, so that the pass's output is
  // one pass's and a busy folder is told apart from a quiet one.
  PassLock::Claim claim;
  if (!WaitForPassLock(data_path, claim)) return kBusy;

  PosixFileSystem files;
  ThreadPump pump;
  ProcProcesses processes;
  TakenLock taken;
  PrintedPass printed;
  SchedulerPass pass(
      {backends.data_file, [&] { return backends.open_queue(data_path); }, backends.profiles, files,
       backends.environment, backends.clock, pump, processes, taken},
      {data_path, subscriber, backends.program_name}, printed);
  const SchedulerPass::Outcome outcome = pass.Tick();
  claim.held.reset();
  if (!printed.tell.empty()) TellMainProgram(printed.tell);
  return outcome == SchedulerPass::Outcome::kFailed ? kFailed : kOk;
}

}  // namespace korvel::tool
