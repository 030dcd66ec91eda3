#include "platform/linux/profile/PosixProfileFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/linux/host/WriteAll.h"
#include "platform/linux/profile/ProfileText.h"

namespace korvel {

namespace {

// Whether the new bytes reach the disk before they replace the old file. The
// rename alone already guarantees whole files after a killed process; syncing
// adds safety against power loss only.
constexpr bool kSyncBeforeRename = false;

// A temporary's name: a fixed prefix and suffix around random letters. Its
// length does not depend on the settings file's name, so a file whose name is
// as long as a name may be still gets a temporary; and it is recognised as ours
// by its whole form, never by a dot or a prefix alone.
constexpr std::string_view kTemporaryPrefix = ".korvel-settings.";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kRandomLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 6;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes now, answering whether the close succeeded (a late write error shows here).
  bool Reset() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The whole content of an open file, and its status in `info`; nothing when it
// cannot be read (not a regular file, an I/O error).
std::optional<std::string> ReadAll(int fd, struct stat& info) {
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  // One byte more than the size, so a file that grew since is noticed at once.
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const std::size_t wanted = bytes.size() - filled;
    const ssize_t got = ::read(fd, bytes.data() + filled, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
    // A regular file answers short only at its end; that saves asking again
    // just to hear "end", which is a good part of a read's cost.
    if (static_cast<std::size_t>(got) < wanted) break;
  }
  bytes.resize(filled);
  return bytes;
}

// The writers of a folder take turns through an flock on one lock file of their
// own in it. Not on the settings file, which every write replaces, so a lock on
// it would guard an inode that no longer has the name; and not on the folder,
// which any user who may read it can lock, and hold forever.
constexpr char kLockName[] = ".korvel-settings.lock";

// How long a write waits for the writer before it, as a database's busy
// time-out does: far longer than any write takes, and short enough that a
// program stuck behind a lock that is never freed can still shut down.
constexpr std::chrono::milliseconds kLockWait{5000};
constexpr std::chrono::milliseconds kLongestPause{50};

enum class LockIdentity { kNamed, kReplaced, kUnusable };

// Whether `fd` is still the file under the lock's name. Each holder removes the
// name before it unlocks, so that no lock file stays behind; a writer that got
// the lock of a removed file must take the one now under the name instead.
LockIdentity IdentityOf(int folder_fd, int fd) {
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return LockIdentity::kUnusable;
  struct stat named {};
  if (::fstatat(folder_fd, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    return LockIdentity::kNamed;
  }
  return LockIdentity::kReplaced;
}

// The folder's lock file, locked; nothing when the file cannot be opened (at
// once) or another writer holds it longer than kLockWait.
UniqueFd TakeLockFile(int folder_fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  std::chrono::milliseconds pause{1};
  while (true) {
    // 0600, so that no other user can open the file, let alone hold it. A link
    // put in its place is refused, not followed, and anything but a plain file
    // fails the write.
    UniqueFd fd(::openat(folder_fd, kLockName,
                         O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.Valid() && errno == EINTR) continue;
    if (!fd.Valid()) return fd;
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return UniqueFd();
      // Polling, since flock itself cannot give up after a while without a
      // signal, which a library has no business sending to its caller.
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, kLongestPause);
    }
    const LockIdentity identity = IdentityOf(folder_fd, fd.Get());
    if (identity == LockIdentity::kNamed) return fd;
    if (identity == LockIdentity::kUnusable) return UniqueFd();
    if (std::chrono::steady_clock::now() >= deadline) return UniqueFd();
  }
}

// Holds the folder's writer lock for its lifetime.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : folder_fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        lock_fd_(folder_fd_.Valid() ? TakeLockFile(folder_fd_.Get()) : UniqueFd()) {}
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool Held() const { return lock_fd_.Valid(); }
  int FolderFd() const { return folder_fd_.Get(); }
  void Release() {
    if (!lock_fd_.Valid()) return;
    ::unlinkat(folder_fd_.Get(), kLockName, 0);
    lock_fd_.Reset();
    folder_fd_.Reset();
  }

 private:
  UniqueFd folder_fd_;
  UniqueFd lock_fd_;
};

bool IsTemporary(std::string_view entry) {
  if (entry.size() != kTemporaryPrefix.size() + kRandomLength + kTemporarySuffix.size() ||
      !entry.starts_with(kTemporaryPrefix) || !entry.ends_with(kTemporarySuffix)) {
    return false;
  }
  return entry.substr(kTemporaryPrefix.size(), kRandomLength).find_first_not_of(kRandomLetters) ==
         std::string_view::npos;
}

// A writer killed between creating its temporary and renaming it leaves the
// temporary behind. Every writer of the folder holds its lock for as long as its
// temporary exists, so whoever holds the lock now finds only leftovers, whichever
// settings file they were for.
void RemoveStaleTemporaries(int folder_fd) {
  // The listing reads through the lock's own descriptor: nothing else uses its
  // position, and every system call saved shows in the cost of a write.
  alignas(dirent64) char buffer[16 * 1024];
  while (true) {
    const ssize_t filled = ::getdents64(folder_fd, buffer, sizeof buffer);
    if (filled <= 0) return;
    for (ssize_t at = 0; at < filled;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      if (IsTemporary(entry->d_name)) ::unlinkat(folder_fd, entry->d_name, 0);
      at += entry->d_reclen;
    }
  }
}

// A new, empty temporary beside the target, named kTemporaryPrefix + random
// letters + kTemporarySuffix. Created with `mode`, which the umask and the
// folder's default ACL then narrow as for any new file.
UniqueFd CreateTemporary(int folder_fd, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kRandomLength];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
    name.assign(kTemporaryPrefix);
    for (const unsigned char byte : random) name += kRandomLetters[byte % kRandomLetters.size()];
    name.append(kTemporarySuffix);
    UniqueFd fd(::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.Valid() || errno != EEXIST) return fd;
  }
  return UniqueFd();
}

// Writes `bytes` as the new content of `target` in the locked folder: a
// temporary with the old file's mode and owner, renamed over the target.
bool ReplaceFile(int folder_fd, const std::string& target, const struct stat* old_info,
                 std::string_view bytes) {
  std::string temporary;
  UniqueFd fd = CreateTemporary(folder_fd, old_info ? 0600 : 0666, temporary);
  if (!fd.Valid()) return false;
  bool ok = true;
  if (old_info) {
    // Only a privileged writer can hand the file back to another owner; anyone
    // else owns what they write, as with any replaced file, so a refusal is fine.
    // The mode comes second because a change of owner clears the set-id bits.
    (void)::fchown(fd.Get(), old_info->st_uid, old_info->st_gid);
    ok = ::fchmod(fd.Get(), old_info->st_mode & 07777) == 0;
  }
  ok = ok && WriteAll(fd.Get(), bytes);
  if (kSyncBeforeRename) ok = ok && ::fdatasync(fd.Get()) == 0;
  ok = fd.Reset() && ok;
  ok = ok && ::renameat(folder_fd, temporary.c_str(), folder_fd, target.c_str()) == 0;
  if (!ok) ::unlinkat(folder_fd, temporary.c_str(), 0);
  return ok;
}

// The profile folder stands in for a folder that always exists, so it is made
// (with its parents) when the first file written there needs it.
bool MakeFolders(const std::string& folder) {
  for (std::size_t at = folder.find('/', 1); at != std::string::npos;
       at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A settings file that is a symbolic link is written where the link points, so
// the link survives the replacement.
std::optional<std::string> FollowLink(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

}  // namespace

PosixProfileFiles::PosixProfileFiles(std::string profile_folder)
    : profile_folder_(std::move(profile_folder)) {}

std::string PosixProfileFiles::PathOf(std::string_view file) const {
  if (file.find('/') != std::string_view::npos) return std::string(file);
  return profile_folder_ + std::string(file);
}

std::string PosixProfileFiles::GetString(std::string_view file, std::string_view section,
                                         std::string_view key, std::string_view default_value,
                                         std::size_t buffer_size) const {
  std::optional<std::string> bytes;
  if (!file.empty() && !HoldsNul(file)) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the reader.
    const UniqueFd fd(::open(PathOf(file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (fd.Valid()) bytes = ReadAll(fd.Get(), info);
  }
  // A file that cannot be read answers as an empty one: with the default.
  return ReadProfileString(bytes.value_or(std::string()), section, key, default_value, buffer_size);
}

bool PosixProfileFiles::WriteString(std::string_view file, std::string_view section,
                                    std::string_view key, const std::optional<std::string>& value) {
  if (!IsStorableProfileEntry(section, key, value)) return false;
  if (file.empty() || HoldsNul(file)) return false;
  if (file.find('/') == std::string_view::npos) {
    struct stat info {};
    const bool folder_missing = ::stat(profile_folder_.c_str(), &info) != 0;
    // Nothing to remove from a file that cannot exist yet.
    if (folder_missing && !value) return true;
    if (folder_missing && !MakeFolders(profile_folder_)) return false;
  }
  const std::optional<std::string> followed = FollowLink(PathOf(file));
  if (!followed) return false;
  const std::string& path = *followed;
  const std::size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash + 1);
  const std::string target = path.substr(slash + 1);
  // The lock file and the temporaries are the writer's own; a settings file
  // of such a name would be locked on, or removed as a leftover.
  if (target.empty() || target == "." || target == ".." || target == kLockName ||
      IsTemporary(target)) {
    return false;
  }

  FolderLock lock(folder);
  if (!lock.Held()) return false;
  RemoveStaleTemporaries(lock.FolderFd());

  std::string bytes;
  struct stat old_info {};
  const UniqueFd old_fd(
      ::openat(lock.FolderFd(), target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const bool existed = old_fd.Valid();
  const int open_error = existed ? 0 : errno;
  if (existed) {
    std::optional<std::string> read = ReadAll(old_fd.Get(), old_info);
    // What cannot be read cannot be kept, so it is not replaced either.
    if (!read) return false;
    bytes = std::move(*read);
  } else if (open_error != ENOENT) {
    return false;
  }

  const ProfileEdit edit = EditProfileText(bytes, section, key, value);
  if (edit.outcome == ProfileEditOutcome::kRefused) return false;
  if (edit.outcome == ProfileEditOutcome::kUnreadable) return false;
  if (edit.outcome == ProfileEditOutcome::kUnchanged) return true;
  const bool replaced =
      ReplaceFile(lock.FolderFd(), target, existed ? &old_info : nullptr, edit.bytes);
  // Closing the replaced file frees it, which takes a while; the next writer
  // need not wait for that.
  lock.Release();
  return replaced;
}

}  // namespace korvel
