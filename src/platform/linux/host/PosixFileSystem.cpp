#include "platform/linux/host/PosixFileSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/Folders.h"
#include "platform/linux/host/WriteAll.h"

namespace korvel {

namespace {

bool UsablePath(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

// Closes the descriptor when it goes, whatever way the copy ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes now, so that a failure to flush on close counts as a failed copy.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool CopyBytes(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
  }
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

// The run-time error number of a failed check or write.
std::int32_t NumberOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return 70;
    case EIO:
      return 57;
    default:
      return 75;
  }
}

// A path no file can have; the text stops at a NUL, which no message may hold.
std::string UnusableName(std::string_view path) {
  if (path.empty()) return "The file name is empty";
  return "The file name " + std::string(path.substr(0, path.find('\0'))) +
         "... holds a NUL character";
}

FileCheck Unknown(std::int32_t number, std::string description) {
  return {FileCheck::Answer::kUnknown, {number, std::move(description)}};
}

}  // namespace

std::optional<std::uint64_t> PosixFileSystem::FileSize(std::string_view path) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  // A folder has no size of its own to ask for.
  if (S_ISDIR(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFileSystem::RemoveFile(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  return ::unlink(std::string(path).c_str()) == 0;
}

bool PosixFileSystem::CopyFileExclusive(std::string_view source, std::string_view target) {
  if (!UsablePath(source) || !UsablePath(target)) return false;
  // Non-blocking so that a named pipe as the source cannot hang the caller; it is
  // turned away below like every other thing that is not a plain file.
  Descriptor from(::open(std::string(source).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!from.Valid()) return false;
  struct stat info {};
  if (::fstat(from.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // O_EXCL: an existing name, a dangling link included, is never written through.
  const std::string target_path(target);
  Descriptor to(
      ::open(target_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777));
  if (!to.Valid()) return false;
  const bool copied = CopyBytes(from.Get(), to.Get());
  if (to.Close() && copied) return true;
  ::unlink(target_path.c_str());
  return false;
}

bool PosixFileSystem::CreateFolder(std::string_view path) {
  if (!UsablePath(path)) return false;
  const std::string folder(path);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileCheck PosixFileSystem::CheckFile(std::string_view path) const {
  if (!UsablePath(path)) return Unknown(75, UnusableName(path));
  const std::string file(path);
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    const int error = errno;
    // Only these say that nothing is there; anything else (a folder that may
    // not be searched, a failing disk) leaves the question open.
    if (error == ENOENT || error == ENOTDIR) return {FileCheck::Answer::kAbsent, {}};
    return Unknown(NumberOf(error), file + " cannot be checked: " + ErrorText(error));
  }
  if (!S_ISREG(info.st_mode)) {
    return Unknown(75, file + (S_ISDIR(info.st_mode) ? " is a folder" : " is not a file"));
  }
  return {FileCheck::Answer::kFile, {}};
}

std::optional<FileFailure> PosixFileSystem::WriteFile(std::string_view path,
                                                      std::string_view content) {
  if (!UsablePath(path)) return FileFailure{75, UnusableName(path)};
  const std::string file(path);
  // Non-blocking so that a named pipe at the path fails at once instead of
  // waiting for a reader; for a plain file it changes nothing.
  Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      return FileFailure{76, "Path not found: " + file + " (" + ErrorText(error) + ")"};
    }
    return FileFailure{NumberOf(error), file + " cannot be opened: " + ErrorText(error)};
  }
  bool written = WriteAll(fd.Get(), content);
  int error = errno;
  // Some file systems report a failed write only when the file is closed.
  if (!fd.Close() && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    return FileFailure{NumberOf(error), file + " cannot be written: " + ErrorText(error)};
  }
  return std::nullopt;
}

std::string PosixFileSystem::TemporaryFolder() const {
  const char* value = std::getenv("TMPDIR");
  return WithTrailingSeparator(value && *value ? value : "/tmp");
}

}  // namespace korvel
