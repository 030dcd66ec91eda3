#include "platform/linux/host/RunningProgram.h"

#include <unistd.h>

#include <array>

#include "base/Folders.h"

namespace korvel {

std::string RunningProgramFile() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string FileBesideRunningProgram(std::string_view name) {
  const std::string folder = FolderOfPath(RunningProgramFile());
  return folder.empty() ? std::string() : folder + std::string(name);
}

std::string RunningProgramName() {
  const std::string file = RunningProgramFile();
  return WithoutExtension(file.substr(file.rfind('/') + 1));
}

}  // namespace korvel
