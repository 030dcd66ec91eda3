#include "shared/modTools.h"

#include <chrono>


namespace korvel::modTools {

namespace {
// The profile functions fill a buffer of this size, terminating zero included.
constexpr std::size_t kIniBufferSize = 1024;
}  // namespace

std::string ReadIniValue(const ProfileFiles& profiles, std::string_view file,
                         std::string_view section, std::string_view key,
                         std::string_view default_value) {
  std::string buffer = profiles.GetString(file, section, key, "", kIniBufferSize);
  // The buffer's text ends at its first zero character; an empty one means the
  // value was missing or empty, and both give the caller's default.
  if (const auto nul = buffer.find('\0'); nul != std::string::npos) buffer.resize(nul);
  if (buffer.empty()) return std::string(default_value);
  return buffer;
}

void WriteIniValue(ProfileFiles& profiles, std::string_view file, std::string_view section,
                   std::string_view key, const std::optional<std::string>& value) {
  profiles.WriteString(file, section, key, value);
}

bool FileExists(const FileSystem& files, std::string_view path) {
  return files.FileSize(path).has_value();
}

void DeleteFileQuietly(FileSystem& files, Pump& pump, std::string_view path) {
  files.RemoveFile(path);
  pump.Sleep(std::chrono::milliseconds(1));
  pump.ProcessPendingEvents();
}

}  // namespace korvel::modTools
