#pragma once
// The Run key of the current user, kept as XDG autostart entries: value "<name>"
// is the file "<folder><name>.desktop", so a program registered to start with the
// session really starts at login. The answers are the registry store's codes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class AutostartEntries {
 public:
  // `folder` ends in "/"; it is created (with its parents) on the first write.
  explicit AutostartEntries(std::string folder);

  // The stored command and its type (REG_SZ or REG_EXPAND_SZ), without a final
  // NUL. An entry the user switched off reads as missing.
  std::int32_t Query(std::string_view name, std::uint32_t* type, std::string* data) const;

  // Writes the entry for `data` (a Windows command line; one final NUL allowed)
  // of type REG_SZ or REG_EXPAND_SZ, replacing the file atomically.
  std::int32_t Set(std::string_view name, std::uint32_t type, std::string_view data);

  std::int32_t Delete(std::string_view name);

 private:
  // The existing entry file for `name`, letter case aside; empty when none.
  std::string FindEntryFile(std::string_view name) const;

  std::string folder_;
};

// The program and arguments a Windows command line runs: a quoted start is split
// by the Windows rules; otherwise the whole text, or else the shortest prefix
// ending before a space, that names an existing file is the program (the rest
// split into arguments); failing that, the whole text is split.
std::vector<std::string> CommandLineArguments(std::string_view command);

// The text of the desktop entry `name` (a REG_SZ or REG_EXPAND_SZ value).
std::string AutostartEntryText(std::string_view name, std::uint32_t type, std::string_view command);

}  // namespace korvel
