#pragma once
#include <string>

namespace korvel {

// Full path of the running program's file ("/usr/lib/korvel/KVSdlr").
std::string RunningProgramFile();

// Its file name without extension, which names the program in error sources.
std::string RunningProgramName();

}  // namespace korvel
