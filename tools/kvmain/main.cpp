// kvmain: stands in for the product's main program, so that the Scheduler's
// "Open Korvel" and "Show Scheduler" can be tried where the product is not
// installed. It serves the main program's DDE topic as `korvel peer main` does
// and prints each request the Scheduler leaves for it in kv.status of the data
// folder, leaving the file as it is. Its first line says where it was started
// and with what, once the topic is served. Ends with 0 on SIGTERM or SIGINT.
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "korvel-peer/PeerServer.h"
#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/XdgFolders.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "shared/cEnvironment.h"
#include "standin/EventLines.h"
#include "standin/RequestWatch.h"

namespace {

constexpr char kHelp[] =
    "usage: kvmain [ARGUMENT...]\n"
    "Stands in for the product's main program, for trying the Scheduler's menu:\n"
    "serves the main program's DDE topic on the session bus as `korvel peer main`\n"
    "does, and prints each request left in kv.status ([Mailer] Status) of the data\n"
    "folder, without changing the file. The first line names the working folder\n"
    "and the arguments. Runs until SIGTERM or SIGINT.\n";

void PrintEach(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) korvel::tool::PrintEventLine(line);
}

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

  PosixProfileFiles profiles(xdg::ProfileFolder());
  LinuxHostEnvironment environment;
  tool::RequestWatch watch(profiles, cEnvironment(environment).DataPath(),
                           {tool::kMainProgramRequest});
  return tool::ServePeer(tool::Words{"main"}, "kvmain", [&] {
    tool::PrintEventLine(tool::StartLine("kvmain", arguments));
    PrintEach(watch.Look());
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [&watch] { PrintEach(watch.Look()); });
    timer->start(tool::RequestWatch::kIntervalMs);
  });
}
