#pragma once
// Settings files on a POSIX file system. Reads take no lock: a write never
// changes a file in place but renames a complete new one over it, so a reader
// sees either the old file or the new one. Writers of one folder take turns
// through an flock on a lock file of their own in it, so no write is lost; a
// writer waits a few seconds at most, so a lock never freed cannot hang it.
#include <string>

#include "platform/ProfileFiles.h"

namespace korvel {

class PosixProfileFiles final : public ProfileFiles {
 public:
  // `profile_folder` ends in "/"; a file name without any "/" resolves in it.
  explicit PosixProfileFiles(std::string profile_folder);

  std::string GetString(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view default_value, std::size_t buffer_size) const override;
  bool WriteString(std::string_view file, std::string_view section, std::string_view key,
                   const std::optional<std::string>& value) override;

 private:
  std::string PathOf(std::string_view file) const;

  std::string profile_folder_;
};

}  // namespace korvel
