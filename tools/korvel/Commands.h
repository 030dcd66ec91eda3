#pragma once
// The subcommands of the korvel tool. Each takes the words after its own name
// and the backends the tool's main wired up, and answers the exit status.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/RaisedError.h"
#include "platform/Clock.h"
#include "platform/HostEnvironment.h"
#include "platform/PassLock.h"
#include "platform/ProfileFiles.h"
#include "platform/RegistryStore.h"
#include "platform/cDataFile.h"
#include "platform/cJobQueue.h"

namespace korvel::tool {

struct Backends {
  RegistryStore& registry;
  ProfileFiles& profiles;
  const HostEnvironment& environment;
  cDataFile& data_file;
  // Opens the job queue kept in `data_folder` (which ends in "/").
  std::function<std::unique_ptr<cJobQueue>(const std::string& data_folder)> open_queue;
  const Clock& clock;
  std::string program_name;     // names the tool in error sources
  std::string registry_folder;  // shown by `env`
  std::string profile_folder;
  std::string autostart_folder;
};

using Words = std::vector<std::string>;

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
inline constexpr int kBusy = 3;  // another pass runs on the data folder

int RunEnv(const Words& words, Backends& backends);
int RunRegistry(const Words& words, Backends& backends);
int RunIni(const Words& words, Backends& backends);
int RunSchedule(const Words& words, Backends& backends);
// `schedule pass`: the words from "pass" on.
int RunPass(const Words& words, Backends& backends);
int RunQueue(const Words& words, Backends& backends);
// Takes the lock that keeps passes over the data folder `data_path` apart,
// waiting up to 5 seconds while a pass holds it; false, having said so on
// standard error, when one held it all that time. A lock that cannot be made
// at all is left for the caller to judge by `claim.outcome`.
bool WaitForPassLock(const std::string& data_path, PassLock::Claim& claim);
// Prints the show requests left in kv.status and kvmailer.dat as they change.
int RunPeerWatch(const Words& words, Backends& backends);

// Prints a raised error as "number TAB source TAB description" on standard
// error and answers kFailed.
int ReportRaisedError(const RaisedError& error);

// Prints the usage of everything, or of one command, to `out`.
void PrintHelp(std::FILE* out);

}  // namespace korvel::tool
