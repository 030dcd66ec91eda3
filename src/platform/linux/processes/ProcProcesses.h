#pragma once
// The running processes from /proc, and files opened the shell's way: a program
// started directly, anything else handed to the desktop's handler (xdg-open).
// Nothing is ever passed through a shell.
#include <string>

#include "platform/Processes.h"

namespace korvel {

class ProcProcesses final : public Processes {
 public:
  // `proc_root` is the process file system's folder, ending in "/"; tests hand
  // in a tree of their own.
  explicit ProcProcesses(std::string proc_root = "/proc/");

  // Always true: the process-status walk is the one this system offers.
  bool IsNtFamily() override;

  // Each numerically named entry of the process folder, its program file from
  // the "exe" link (without the " (deleted)" mark of a replaced file), else
  // its command name from "comm"; an entry with neither is passed over.
  bool FindProgramFile(const std::function<bool(std::string_view)>& visit) override;

  // An executable regular file is spawned itself, `parameters` split into its
  // arguments by the Windows command-line rules; anything else (a document, a
  // folder, a URL) becomes the one argument of "xdg-open" found on PATH. Only
  // the default action ("" or "open") exists; other verbs start nothing. The
  // show mode is the window manager's business here and goes unused. The child
  // reads from /dev/null, leads a session of its own and is reaped by a
  // detached thread, so it outlives the caller and leaves no zombie.
  void ShellOpenFile(std::string_view file, std::string_view parameters, int show_mode,
                    std::string_view working_folder, std::string_view verb) override;

 private:
  std::string proc_root_;
};

}  // namespace korvel
