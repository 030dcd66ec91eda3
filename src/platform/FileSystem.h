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

  // The folder for temporary files, as the system names it, ending in the
  // separator.
  virtual std::string TemporaryFolder() const = 0;
};

}  // namespace korvel
