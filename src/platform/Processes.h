#pragma once
// Port: the running processes as the programs see them, and the shell's way of
// opening a file (a program is started, a document goes to the program that
// handles its type).
#include <functional>
#include <string_view>

namespace korvel {

class Processes {
 public:
  virtual ~Processes() = default;

  // Whether the system offers the per-process status functions of the NT family
  // (major version 4 or later). False when the version cannot be read.
  virtual bool IsNtFamily() = 0;

  // Calls `visit` with the program file name of each running process, a full
  // path where the system gives one, until `visit` answers true; answers whether
  // it did. A process whose program cannot be read is passed over and the walk
  // goes on. When the processes cannot be listed at all, nothing is visited and
  // the answer is false. The name is valid only during the call.
  virtual bool FindProgramFile(const std::function<bool(std::string_view)>& visit) = 0;

  // Opens `file` the shell's way: an executable program is started with
  // `parameters` as its command line; any other file, a folder or a URL is
  // opened by the program the desktop associates with it. An empty `verb` is
  // the file's default action, an empty `working_folder` leaves the choice of
  // folder to the system. `show_mode` asks how the first window should appear.
  // Fire and forget: a failed start is not reported and nothing is shown; the
  // started program does not end with the caller.
  virtual void ShellOpenFile(std::string_view file, std::string_view parameters, int show_mode,
                            std::string_view working_folder, std::string_view verb) = 0;
};

}  // namespace korvel
