#include "shared/ProcessLaunch.h"

#include <string>

#include "base/AsciiCase.h"

namespace korvel {

namespace {

// Only the given name's length of the program file's name counts, lower-cased;
// the given name is taken as it is.
bool EndsLike(std::string_view program_file, std::string_view name) {
  if (program_file.size() < name.size()) return false;
  const std::string_view tail = program_file.substr(program_file.size() - name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (LowerAscii(tail[i]) != name[i]) return false;
  }
  return true;
}

}  // namespace

bool IsNtFamily(Processes& processes) { return processes.IsNtFamily(); }

bool IsProgramRunning(Processes& processes, std::string_view name) {
  // Both enumeration methods come down to the same walk: every process's program
  // file, compared in turn, the first match ending it.
  return processes.FindProgramFile(
      [name](std::string_view program_file) { return EndsLike(program_file, name); });
}

void StartProgramOnce(Processes& processes, std::string_view folder, std::string_view file,
                      std::string_view parameters, int show_mode) {
  if (IsProgramRunning(processes, file)) return;
  std::string path(folder);
  path += file;
  ShellOpen(processes, path, parameters, show_mode, {}, {}, 0);
}

void ShellOpen(Processes& processes, std::string_view file, std::string_view parameters,
               int show_mode, std::string_view working_folder, std::string_view verb,
               std::uintptr_t /*owner_window*/) {
  processes.ShellOpenFile(file, parameters, show_mode, working_folder, verb);
}

}  // namespace korvel
