#pragma once
// Port: INI-format settings files, read and written one value at a time.
//
// These files are shared with the product's other programs, so the answers must be
// exactly those of the Windows profile functions (names without regard to case,
// blanks trimmed, surrounding quotes removed, the first section and key of a name
// winning). A file name without a folder resolves in the profile folder.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

class ProfileFiles {
 public:
  virtual ~ProfileFiles() = default;

  // What a buffer of `buffer_size` bytes would hold after reading `key` of
  // `section` in `file`: the value, cut to buffer_size - 1 bytes, or
  // `default_value` (cut likewise) when the file, section or key is missing.
  // Never creates anything.
  virtual std::string GetString(std::string_view file, std::string_view section,
                                std::string_view key, std::string_view default_value,
                                std::size_t buffer_size) const = 0;

  // Writes `value` as `key` of `section`, creating file, section and key as
  // needed; with no value the key is removed instead. A name written for the
  // first time keeps its trailing blanks (its leading ones go, as for values);
  // a removal compares its names as given, without trimming them. Answers false,
  // having changed nothing, when nothing could be written (a missing folder, an
  // unwritable file, a file holding a NUL, a name or value holding a line
  // break). Other processes may write the same file at the same time: no write
  // is lost, and no reader ever sees half a file. A write waits a few seconds at
  // most for the other writers of the folder, then fails.
  virtual bool WriteString(std::string_view file, std::string_view section, std::string_view key,
                           const std::optional<std::string>& value) = 0;
};

}  // namespace korvel
