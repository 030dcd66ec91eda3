/*
 * Blocks the calling thread for at least the given duration.
 */
#include "platform/linux/host/ThreadPump.h"

#include <thread>

namespace korvel {

void ThreadPump::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace korvel
