#include "platform/linux/host/FolderPassLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace korvel {

namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

PassLock::Claim Unusable(std::string problem) {
  return {PassLock::Claim::Outcome::kUnusable, nullptr, std::move(problem)};
}

// The lock for as long as its descriptor is open; closing it frees the lock.
class HeldLock final : public PassLock::Held {
 public:
  explicit HeldLock(int fd) : fd_(fd) {}
  ~HeldLock() override { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

}  // namespace

PassLock::Claim FolderPassLock::TryTake(std::string_view data_folder) {
  if (data_folder.empty()) return Unusable("no data folder is set");
  if (data_folder.find('\0') != std::string_view::npos) {
    return Unusable("the data folder's name holds a NUL character");
  }
  std::string folder(data_folder);
  if (!folder.ends_with('/')) folder += '/';
  const std::string path = folder + kLockName;

  // The folder is not made here: a missing data folder is a setting gone
  // wrong, and a pass there would find nothing to do anyway.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    return Unusable("the data folder " + folder + " cannot be opened: " + ErrorText(errno));
  }
  // Not through a link, and never blocking on something that is no file (a
  // FIFO would hold the open forever).
  const int fd = ::openat(folder_fd, kLockName,
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  const int open_error = errno;
  ::close(folder_fd);
  if (fd < 0) {
    if (open_error == ELOOP) return Unusable("the lock file " + path + " is a symbolic link");
    return Unusable("the lock file " + path + " cannot be opened: " + ErrorText(open_error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Unusable("the lock file " + path + " is not a regular file");
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    // Only a lock someone holds means a pass runs; any other failure is the
    // file system's, and calling it a running pass would hide it.
    if (error == EWOULDBLOCK) return {Claim::Outcome::kHeldByAnother, nullptr, {}};
    return Unusable("the lock file " + path + " cannot be locked: " + ErrorText(error));
  }
  return {Claim::Outcome::kTaken, std::make_unique<HeldLock>(fd), {}};
}

}  // namespace korvel
