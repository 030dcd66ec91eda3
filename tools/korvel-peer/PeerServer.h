#pragma once
// korvel-peer's stand-ins: they print every event they see so that a person or
// a test can check what the Scheduler and the add-on sent.
#include <string>

#include "Commands.h"

namespace korvel::tool {

// Serves the stand-in `words` ask for ("main ..." or "editor ...", the words
// after `korvel peer`) until interrupted, and answers the exit status.
int ServePeer(const Words& words);

// `bytes` made printable on one line: \r \n \t \\ \0 spelled so, any other
// byte below 0x20 and 0x7F as \xHH; everything else as it is.
std::string EscapeEventText(const std::string& bytes);

}  // namespace korvel::tool
