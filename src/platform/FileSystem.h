#pragma once
// Port: the few file operations the core performs outside settings files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Size of the file at `path`; nothing for an empty path, a missing file or
  // folder, a folder, or any other failure. A file opened by another program
  // still has a size.
  virtual std::optional<std::uint64_t> FileSize(std::string_view path) const = 0;

  // Removes the file at `path`; false on any failure, which changes nothing.
  virtual bool RemoveFile(std::string_view path) = 0;

  // Copies the bytes of the file at `source` into a new file at `target`. The
  // target is created only if nothing of that name exists, so no file is ever
  // overwritten; a source that is not a readable file, an existing target, or
  // any failure while copying answers false and leaves no target behind.
  virtual bool CopyFileExclusive(std::string_view source, std::string_view target) = 0;

  // Makes the folder at `path`, private to this user (mode 0700), when it is
  // missing. Only the last folder of the path is made: one whose parent is
  // missing is a setting gone wrong, not a folder to build. Answers whether a
  // folder is at `path` afterwards.
  virtual bool CreateFolder(std::string_view path) = 0;

  // The folder for temporary files, as the system names it, ending in the
  // separator.
  virtual std::string TemporaryFolder() const = 0;
};

}  // namespace korvel
