// The korvel tool: the command line for what a user of the product on Linux
// cannot otherwise reach.
//
// The program itself needs nothing beyond the C++ runtime, so that a command
// which needs no more (html2text, which is run on large documents and against
// other converters, help, the hand-over to korvel-peer) starts at once. The
// commands that open the product's stores or its XML engine live in
// korvel-commands.so beside it and bring SQLite, libxml2 and ICU with them only
// when one of them is asked for.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "Html2Text.h"
#include "Peer.h"
#include "ProductVersion.h"
#include "platform/linux/host/RunningProgram.h"

namespace {

constexpr char kCommandsModule[] = "korvel-commands.so";

int RunInModule(int argc, char** argv) {
  // The module built and installed with this program.
  const std::string module = korvel::FileBesideRunningProgram(kCommandsModule);
  if (module.empty()) {
    std::fprintf(stderr, "korvel: cannot find this program's folder to load %s\n", kCommandsModule);
    return korvel::tool::kFailed;
  }
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "korvel: cannot load %s: %s\n", module.c_str(), dlerror());
    return korvel::tool::kFailed;
  }
  using Entry = int (*)(int, char**);
  auto* entry = reinterpret_cast<Entry>(dlsym(handle, "korvel_run_command"));
  if (entry == nullptr) {
    std::fprintf(stderr, "korvel: %s has no commands: %s\n", module.c_str(), dlerror());
    return korvel::tool::kFailed;
  }
  // Not unloaded: its objects may still be torn down at exit.
  return entry(argc, argv);
}

// A command whose output did not all arrive has failed, whatever it answered:
// a script reading it would otherwise take a cut-off answer for the whole one.
int Finish(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int error = errno;
  std::fprintf(stderr, "korvel: could not write the output%s%s\n", error ? ": " : "",
               error ? std::strerror(error) : "");
  return status == korvel::tool::kOk ? korvel::tool::kFailed : status;
}

int Run(int argc, char** argv) {
  using namespace korvel;
  tool::Words words(argv + 1, argv + argc);
  if (words.empty()) {
    tool::PrintHelp(stderr);
    return tool::kUsage;
  }
  const std::string& command = words[0];
  if (command == "--help" || command == "-h" || command == "help") {
    tool::PrintHelp(stdout);
    return tool::kOk;
  }
  if (words.size() == 1 && command == "--version") {
    std::printf("korvel %s\n", product::kVersion);
    return tool::kOk;
  }
  if (command == "html2text") {
    return tool::RunHtml2Text(tool::Words(words.begin() + 1, words.end()));
  }
  if (command == "peer" && (words.size() < 2 || words[1] != "watch")) {
    return tool::RunPeer(tool::Words(words.begin() + 1, words.end()));
  }
  // Everything else, an unknown command included, is the module's to answer.
  return RunInModule(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away is a write error to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  return Finish(Run(argc, argv));
}
