/*
 * Answers file sizes and deletes files through stat and unlink, reporting failure as nothing or
 * false.
 */
#include "platform/linux/PosixFileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace korvel {

std::optional<std::uint64_t> PosixFileSystem::FileSize(std::string_view path) const {
  // A NUL inside the path would cut it short in c_str(), and a different file would be looked up.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  // A folder has no size of its own to ask for.
  if (S_ISDIR(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFileSystem::DeleteFile(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  return ::unlink(std::string(path).c_str()) == 0;
}

}  // namespace korvel
