#pragma once
#include "platform/FileSystem.h"

namespace korvel {

class PosixFileSystem final : public FileSystem {
 public:
  std::optional<std::uint64_t> FileSize(std::string_view path) const override;
  bool RemoveFile(std::string_view path) override;
  bool CopyFileExclusive(std::string_view source, std::string_view target) override;
  bool CreateFolder(std::string_view path) override;
  // Follows symbolic links, as opening the file would.
  FileCheck CheckFile(std::string_view path) const override;
  // Opens the path as given; a new file is private to this user (mode 0600).
  std::optional<FileFailure> WriteFile(std::string_view path, std::string_view content) override;
  // $TMPDIR when set and not empty, else /tmp.
  std::string TemporaryFolder() const override;
};

}  // namespace korvel
