// korvel-commands.so: the tool's commands that need the product's stores or
// its XML engine. The tool loads it for them; this is their composition root,
// the only place that picks the backends.
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "Transform.h"
#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/host/RunningProgram.h"
#include "platform/linux/stores/SqliteDataFile.h"
#include "platform/linux/stores/SqliteJobQueue.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "platform/linux/host/SystemClock.h"
#include "platform/linux/host/XdgFolders.h"

// The entry the tool looks up: the command line as main received it.
extern "C" __attribute__((visibility("default"))) int korvel_run_command(int argc, char** argv) {
  using namespace korvel;
  // argv[0] is left out, so words[0] is the command name.
  tool::Words words(argv + 1, argv + argc);
  if (words.empty()) return tool::kUsage;

  const std::string registry_folder = xdg::RegistryFolder();
  const std::string profile_folder = xdg::ProfileFolder();
  const std::string autostart_folder = xdg::AutostartFolder();
  // Backends holds references to these objects, so they are declared before it and live until the
  // command returns. They are built for each command, whichever one it is.
  SqliteRegistryStore registry(registry_folder, autostart_folder);
  PosixProfileFiles profiles(profile_folder);
  LinuxHostEnvironment environment;
  SqliteDataFile data_file;
  SystemClock clock;
  tool::Backends backends{
      .registry = registry,
      .profiles = profiles,
      .environment = environment,
      .data_file = data_file,
      .open_queue = [&clock](const std::string& data_folder) -> std::unique_ptr<cJobQueue> {
        // Makes a new queue object on each call. The folder already ends in "/", so "/data/" gives
        // "/data/kvqueue.kvs". The clock is captured by reference, so a queue must not outlive
        // this function.
        return std::make_unique<SqliteJobQueue>(data_folder + "kvqueue.kvs", clock);
      },
      .clock = clock,
      .program_name = RunningProgramName(),
      .registry_folder = registry_folder,
      .profile_folder = profile_folder,
      .autostart_folder = autostart_folder,
  };

  // Copied before the erase, which moves the later words down: "ini get FILE" leaves command "ini"
  // and words "get", "FILE". Each Run function thus sees only the words after its own name.
  const std::string command = words[0];
  words.erase(words.begin());
  if (command == "env") return tool::RunEnv(words, backends);
  if (command == "registry") return tool::RunRegistry(words, backends);
  if (command == "ini") return tool::RunIni(words, backends);
  if (command == "schedule") return tool::RunSchedule(words, backends);
  if (command == "queue") return tool::RunQueue(words, backends);
  // Only "peer watch" is handled here, and its own word is dropped as well. Other peer words fall
  // through to the unknown command message below and answer kUsage.
  if (command == "peer" && !words.empty() && words[0] == "watch") {
    return tool::RunPeerWatch(tool::Words(words.begin() + 1, words.end()), backends);
  }
  if (command == "transform") return tool::RunTransform(words, backends);

  std::fprintf(stderr, "korvel: unknown command '%s' (see korvel --help)\n", command.c_str());
  return tool::kUsage;
}
