#include "platform/linux/host/FolderPassLock.h"

#include "platform/linux/host/LockFileAt.h"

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
  const LockedFile lock = LockFileAt(folder_fd, kLockName, path, O_RDONLY, LOCK_EX);
  ::close(folder_fd);
  // Only a lock someone holds means a pass runs.
  if (lock.outcome == LockedFile::Outcome::kHeldByAnother) {
    return {Claim::Outcome::kHeldByAnother, nullptr, {}};
  }
  if (lock.outcome == LockedFile::Outcome::kUnusable) return Unusable(lock.problem);
  return {Claim::Outcome::kTaken, std::make_unique<HeldLock>(lock.fd), {}};
}

}  // namespace korvel
