#pragma once
// One lock file in an opened folder, opened and locked the careful way both
// of the programs' lock kinds need: never through a link, never blocking on
// something that is no file, never waiting for the lock.
#include <string>

namespace korvel {

struct LockedFile {
  enum class Outcome { kLocked, kHeldByAnother, kUnusable };
  Outcome outcome = Outcome::kUnusable;
  int fd = -1;          // for kLocked: the lock lasts while it is open
  std::string problem;  // for kUnusable, naming `path`
};

// Opens (making it 0600 when missing) the file `name` in the folder open as
// `folder_fd`, with `access` (O_RDONLY or O_RDWR), and takes `operation`
// (LOCK_EX or LOCK_SH) on it without waiting. `path` names the file in what
// is told.
LockedFile LockFileAt(int folder_fd, const char* name, const std::string& path, int access,
                      int operation);

}  // namespace korvel
