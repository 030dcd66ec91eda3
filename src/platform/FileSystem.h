#pragma once
// Port: the few file operations the core performs outside settings files.
#include <cstdint>
#include <optional>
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
  virtual bool DeleteFile(std::string_view path) = 0;
};

}  // namespace korvel
