#pragma once
#include <string>
#include <string_view>

namespace korvel {

// Full path of the running program's file ("/usr/lib/korvel/KVSdlr").
std::string RunningProgramFile();

// The folder of the product's programs: the running program's own, except for
// a program installed in <prefix>/bin, whose product is in <prefix>/lib/korvel/
// when that exists. Empty when the program's file cannot be told.
std::string ProductProgramFolder();

// The file `name` in the running program's own folder, where the files built
// with it are found (never through a search path), or else in the product's
// folder when it is there. Empty when the program's file cannot be told.
std::string FileBesideRunningProgram(std::string_view name);

// Its file name without extension, which names the program in error sources.
std::string RunningProgramName();

}  // namespace korvel
