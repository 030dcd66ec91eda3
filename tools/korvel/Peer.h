#pragma once
// `korvel peer main|editor`: stand-ins for the product's main program and
// message editor as DDE servers on the session bus. Serving the bus takes Qt,
// which the rest of the tool must not load on every start, so the stand-ins are
// korvel-peer, a program beside the tool that the tool turns into. What both
// programs must agree on is here.
#include "Commands.h"

namespace korvel::tool {

// The file name of the stand-ins' program, in the tool's own folder.
inline constexpr char kPeerProgram[] = "korvel-peer";

inline constexpr char kPeerUsage[] =
    "usage: korvel peer main [--refuse] [--delay MS]\n"
    "       korvel peer editor --service NAME [--location TEXT] [--ishtml TEXT] [--delay MS]\n"
    "       korvel peer watch\n";

// The tool's side: replaces this process with korvel-peer, given `words` (what
// follows "peer"), keeping its process id so that whoever started the tool
// reaches the stand-in with signals. Answers only when that cannot be done.
int RunPeer(const Words& words);

}  // namespace korvel::tool
