#pragma once
// korvel-peer's client side: tells the main program what a pass run by
// `korvel schedule pass` would have KVSdlr tell it, over the same link.
#include "Commands.h"

namespace korvel::tool {

// `words` after "tell": "refresh" (reload the schedules) and "status TEXT"
// (the Scheduler's status), any number of them, sent in order. A main program
// that is not running misses them, as it would KVSdlr's; the answer is then
// still kOk. kUsage for words it does not know.
int TellMain(const Words& words);

}  // namespace korvel::tool
