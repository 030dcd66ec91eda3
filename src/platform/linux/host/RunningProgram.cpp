/*
 * Locates the product's files from one fact, the target of /proc/self/exe, which is read again on
 * each call. The program's folder is derived from it, and an installed layout is recognised by its
 * /bin/ ending.
 */
#include "platform/linux/host/RunningProgram.h"

#include <unistd.h>

#include <array>

#include "base/Folders.h"

namespace korvel {

std::string RunningProgramFile() {
  std::array<char, 4096> buffer{};
  // readlink writes no terminating NUL, so the returned length alone bounds the text.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string ProductProgramFolder() {
  const std::string folder = FolderOfPath(RunningProgramFile());
  // Installed, the tool is in <prefix>/bin and the product's programs, and the
  // module the tool hands work to, are in <prefix>/lib/korvel.
  constexpr std::string_view kBin = "/bin/";
  if (folder.ends_with(kBin)) {
    // For /usr/bin/ the five characters of kBin go, giving /usr/lib/korvel/.
    const std::string installed = folder.substr(0, folder.size() - kBin.size()) + "/lib/korvel/";
    if (::access(installed.c_str(), F_OK) == 0) return installed;
  }
  return folder;
}

std::string FileBesideRunningProgram(std::string_view name) {
  const std::string folder = FolderOfPath(RunningProgramFile());
  if (folder.empty()) return std::string();
  const std::string beside = folder + std::string(name);
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  const std::string product = ProductProgramFolder() + std::string(name);
  // With the file in neither place the path beside the program is returned, so a non-empty answer
  // does not prove that the file exists.
  return ::access(product.c_str(), F_OK) == 0 ? product : beside;
}

std::string RunningProgramName() {
  const std::string file = RunningProgramFile();
  return WithoutExtension(file.substr(file.rfind('/') + 1));
}

}  // namespace korvel
