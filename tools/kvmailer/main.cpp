// kvmailer: stands in for the product's Delivery Console, so that the
// Scheduler's "Open Delivery Console" can be tried where the product is not
// installed. It prints one line saying where it was started and with what, then
// each Close request the Scheduler leaves for it in kvmailer.dat of the data
// folder, leaving the file as it is. Ends with 0 on SIGTERM or SIGINT.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/XdgFolders.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "shared/cEnvironment.h"
#include "standin/EventLines.h"
#include "standin/RequestWatch.h"

namespace {

constexpr char kHelp[] =
    "usage: kvmailer [ARGUMENT...]\n"
    "Stands in for the product's Delivery Console, for trying the Scheduler's\n"
    "menu: prints each request left in kvmailer.dat ([Delivery Console] Close) of\n"
    "the data folder, without changing the file. The first line names the working\n"
    "folder and the arguments. Runs until SIGTERM or SIGINT.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace korvel;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // The real program prints nothing; whoever reads its output may go away
  // without ending it.
  std::signal(SIGPIPE, SIG_IGN);
  // Taken as they come between looks rather than by a handler, so the program
  // ends only between two looks, with every line it had to print printed.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigprocmask(SIG_BLOCK, &ending, nullptr);

  PosixProfileFiles profiles(xdg::ProfileFolder());
  LinuxHostEnvironment environment;
  tool::RequestWatch watch(profiles, cEnvironment(environment).DataPath(),
                           {tool::kDeliveryConsoleRequest});
  tool::PrintEventLine(tool::StartLine("kvmailer", arguments));
  const timespec interval{tool::RequestWatch::kIntervalMs / 1000,
                          tool::RequestWatch::kIntervalMs % 1000 * 1000000L};
  for (;;) {
    for (const std::string& line : watch.Look()) tool::PrintEventLine(line);
    if (sigtimedwait(&ending, nullptr, &interval) > 0) return 0;
  }
}
