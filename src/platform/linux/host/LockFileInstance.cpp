#include "platform/linux/host/LockFileInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace korvel {

namespace {

// The lock folder must be this user's own and closed to others, or another user
// could hold our locks (and so keep the Scheduler from starting).
bool PrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

LockFileInstance::LockFileInstance(std::string folder) : folder_(std::move(folder)) {}

LockFileInstance::~LockFileInstance() {
  for (const int fd : held_) ::close(fd);
}

std::string LockFileInstance::RuntimeLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/korvel/";
  return "/tmp/korvel-" + std::to_string(::getuid()) + "/";
}

bool LockFileInstance::Lock(std::string_view name, int operation) {
  if (!PrivateFolder(folder_)) return false;
  const std::string path = folder_ + std::string(name) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  int result;
  do {
    result = ::flock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(fd);
    return false;
  }
  held_.push_back(fd);
  return true;
}

bool LockFileInstance::ClaimSingleInstance(std::string_view program) {
  return Lock(program, LOCK_EX);
}

bool LockFileInstance::CreateProductMutex(std::string_view name) { return Lock(name, LOCK_SH); }

}  // namespace korvel
