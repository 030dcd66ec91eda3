#pragma once
// Starting the product's programs and opening files through the shell, and the
// test whether a program already runs, so that the menus start no second copy.
#include <cstdint>
#include <string_view>

#include "platform/Processes.h"

namespace korvel {

// The show mode every caller passes: the window as it normally appears
// (SW_SHOWNORMAL).
inline constexpr int kShowNormal = 1;

// True when the system is of the NT family, major version 4 or later.
bool IsNtFamily(Processes& processes);

// True when a running process's program file name, its last name.size()
// characters taken in lower case, equals `name`. `name` itself is compared as
// given, so callers pass it in lower case ("kvmain"): a full path and any longer
// name ending the same way match, a name with capitals never does. What cannot
// be listed counts as not running.
bool IsProgramRunning(Processes& processes, std::string_view name);

// Opens `folder` + `file` with `parameters` unless a program of that file name
// already runs. `folder` ends in the path separator; `file` is in lower case.
void StartProgramOnce(Processes& processes, std::string_view folder, std::string_view file,
                      std::string_view parameters, int show_mode);

// Hands `file` to the shell: a program is started, a document opened with the
// program associated with its type. An empty `verb` is the default action, an
// empty `working_folder` the system's choice. `owner_window` (0 for none) would
// only parent the shell's own dialogs, which this system never shows. The
// outcome is not examined: a failed start is silent.
void ShellOpen(Processes& processes, std::string_view file, std::string_view parameters,
               int show_mode, std::string_view working_folder, std::string_view verb,
               std::uintptr_t owner_window);

}  // namespace korvel
