#include "platform/linux/host/LockFileInstance.h"

#include "platform/linux/host/LockFileAt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace korvel {

namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

InstanceClaim Unusable(std::string problem) {
  return {InstanceClaim::Outcome::kUnusable, std::move(problem)};
}

// `folder` opened (and made when missing) if it is a private folder of this
// user; else -1 and what is wrong with it in `problem`. A folder another user
// owns or may enter would let them hold our locks, and so keep the Scheduler
// from starting, or take them away. The folder is opened without following a
// link and judged by what was opened, so nothing can be swapped in between.
int OpenPrivateFolder(const std::string& folder, std::string& problem) {
  const std::string path = WithoutSlash(folder);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = "cannot be made: " + ErrorText(errno);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      problem = "is a symbolic link";
    } else if (error == ENOTDIR) {
      problem = "is not a folder";
    } else {
      problem = "cannot be opened: " + ErrorText(error);
    }
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    problem = "cannot be examined: " + ErrorText(errno);
  } else if (info.st_uid != ::geteuid()) {
    problem = "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  } else if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    problem = std::string("is open to other users (mode ") + mode + ")";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

LockFileInstance::LockFileInstance(std::string folder, Folder kind)
    : folder_(std::move(folder)), kind_(kind) {}

LockFileInstance::~LockFileInstance() {
  // A fresh folder's name is known to this process alone, so nobody else can
  // hold or wait for its locks; left behind, one folder per start would pile up.
  if (fresh_) {
    for (const std::string& file : lock_files_) ::unlinkat(folder_fd_, file.c_str(), 0);
    ::rmdir(WithoutSlash(folder_).c_str());
  }
  for (const int fd : held_) ::close(fd);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

LockFileInstance LockFileInstance::InRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return LockFileInstance(std::string(runtime) + "/korvel/");
  return LockFileInstance("/tmp/korvel-" + std::to_string(::geteuid()) + "/", Folder::kShared);
}

bool LockFileInstance::OpenLockFolder() {
  if (folder_fd_ >= 0) return true;
  std::string problem;
  folder_fd_ = OpenPrivateFolder(folder_, problem);
  if (folder_fd_ < 0 && kind_ == Folder::kShared) {
    // Someone took the name; its only claim on us is the name, so any private
    // folder will do. A second copy is still kept out by the data folder's lock.
    std::string fresh = WithoutSlash(folder_) + "-XXXXXX";
    if (::mkdtemp(fresh.data()) == nullptr) {
      problem += ", and no folder beside it can be made: " + ErrorText(errno);
    } else {
      fresh += "/";
      folder_fd_ = OpenPrivateFolder(fresh, problem);
      if (folder_fd_ >= 0) {
        folder_ = fresh;
        fresh_ = true;
      }
    }
  }
  if (folder_fd_ < 0) folder_problem_ = "the lock folder " + folder_ + " " + problem;
  return folder_fd_ >= 0;
}

InstanceClaim LockFileInstance::Lock(int folder_fd, const std::string& folder,
                                     std::string_view name, int operation) {
  const std::string file = std::string(name) + ".lock";
  const std::string path = folder + file;
  const LockedFile lock = LockFileAt(folder_fd, file.c_str(), path, O_RDWR, operation);
  // Only a lock someone holds means another copy runs.
  if (lock.outcome == LockedFile::Outcome::kHeldByAnother) {
    return {InstanceClaim::Outcome::kHeldByAnother, {}};
  }
  if (lock.outcome == LockedFile::Outcome::kUnusable) return Unusable(lock.problem);
  held_.push_back(lock.fd);
  if (folder_fd == folder_fd_) lock_files_.push_back(file);
  return {InstanceClaim::Outcome::kClaimed, {}};
}

InstanceClaim LockFileInstance::ClaimSingleInstance(std::string_view program,
                                                    std::string_view data_folder) {
  if (!OpenLockFolder()) return Unusable(folder_problem_);
  InstanceClaim claim = Lock(folder_fd_, folder_, program, LOCK_EX);
  if (claim.outcome != InstanceClaim::Outcome::kClaimed || data_folder.empty()) return claim;

  // The runtime folder differs between logins sharing a home folder, and when
  // XDG_RUNTIME_DIR is unset; the data folder is what two copies would spoil.
  std::string data(data_folder);
  if (!data.ends_with('/')) data += '/';
  const int data_fd = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (data_fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return claim;  // no data yet, nothing to spoil
    return Unusable("the data folder " + data + " cannot be opened: " + ErrorText(errno));
  }
  claim = Lock(data_fd, data, program, LOCK_EX);
  ::close(data_fd);
  return claim;
}

bool LockFileInstance::CreateProductMutex(std::string_view name) {
  return OpenLockFolder() &&
         Lock(folder_fd_, folder_, name, LOCK_SH).outcome == InstanceClaim::Outcome::kClaimed;
}

}  // namespace korvel
