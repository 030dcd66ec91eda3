/*
 * Prints the event lines a RequestWatch reports, look after look, with a pause in between.
 */
#include <chrono>
#include <cstdio>
#include <thread>

#include "Commands.h"
#include "shared/cEnvironment.h"
#include "standin/EventLines.h"
#include "standin/RequestWatch.h"

namespace korvel::tool {

// `words` holds only what follows the command's own name, so a single word is already one too
// many. The loop has no normal end: a line that cannot be printed is its one return.
int RunPeerWatch(const Words& words, Backends& backends) {
  if (!words.empty()) {
    std::fputs("usage: korvel peer watch\n", stderr);
    return kUsage;
  }
  RequestWatch watch(backends.profiles, cEnvironment(backends.environment).DataPath(),
                     {kMainProgramRequest, kDeliveryConsoleRequest});
  while (true) {
    for (const std::string& line : watch.Look()) {
      // Nobody reads any more: stop watching, and the tool says why.
      if (!PrintEventLine(line)) return kFailed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(RequestWatch::kIntervalMs));
  }
}

}  // namespace korvel::tool
