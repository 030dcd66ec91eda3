#include "platform/linux/host/LockFileAt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korvel {

namespace {

LockedFile Unusable(std::string problem) {
  return {LockedFile::Outcome::kUnusable, -1, std::move(problem)};
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

LockedFile LockFileAt(int folder_fd, const char* name, const std::string& path, int access,
                      int operation) {
  // Not through a link, and never blocking on something that is no file (a
  // FIFO would hold the open forever).
  const int fd = ::openat(folder_fd, name, access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0600);
  if (fd < 0) {
    if (errno == ELOOP) return Unusable("the lock file " + path + " is a symbolic link");
    return Unusable("the lock file " + path + " cannot be opened: " + ErrorText(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Unusable("the lock file " + path + " is not a regular file");
  }
  int result;
  do {
    result = ::flock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    // Only a lock someone holds means it is taken; any other failure is the
    // file system's, and calling it taken would hide it.
    if (error == EWOULDBLOCK) return {LockedFile::Outcome::kHeldByAnother, -1, {}};
    return Unusable("the lock file " + path + " cannot be locked: " + ErrorText(error));
  }
  return {LockedFile::Outcome::kLocked, fd, {}};
}

}  // namespace korvel
