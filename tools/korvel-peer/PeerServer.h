#pragma once
// korvel-peer's stand-ins, also kvmain's server: they print every event they
// see so that a person or a test can check what the Scheduler and the add-on
// sent.
#include <functional>
#include <string>

#include "Commands.h"

namespace korvel::tool {

// Serves the stand-in `words` ask for ("main ..." or "editor ...", the words
// after `korvel peer`) until interrupted, and answers the exit status.
// `program` names the program in its messages. A program that does more than
// serve (kvmain) does the rest in `serving`, which runs on the event loop once
// the topic is served.
int ServePeer(const Words& words, const std::string& program = "korvel",
              const std::function<void()>& serving = {});

}  // namespace korvel::tool
