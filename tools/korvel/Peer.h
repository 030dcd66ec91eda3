#pragma once
// `korvel peer`: stand-ins for the product's main program and message editor as
// DDE servers, printing every event they see so that a person or a test can
// check what the Scheduler and the add-on sent.
#include <string>

#include "Commands.h"

namespace korvel::tool {

int RunPeer(const Words& words, Backends& backends);

// `bytes` made printable on one line: \r \n \t \\ \0 spelled so, any other
// byte below 0x20 and 0x7F as \xHH; everything else as it is.
std::string EscapeEventText(const std::string& bytes);

}  // namespace korvel::tool
