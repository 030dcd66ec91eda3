/*
 * Builds and splits folder and file names purely as text, without looking at the disk.
 */
#include "base/Folders.h"

namespace korvel {

std::string WithTrailingSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != kPathSeparator) folder += kPathSeparator;
  return folder;
}

std::string ProgramFileName(std::string_view base) {
  std::string name(base);
  name += platform_config::kProgramSuffix;
  return name;
}

std::string FolderOfPath(std::string_view path) {
  const auto last = path.rfind(kPathSeparator);
  if (last == std::string_view::npos) return {};
  return std::string(path.substr(0, last + 1));
}

std::string WithoutExtension(std::string_view file_name) {
  // The last dot counts, so "a.tar.gz" gives "a.tar".
  const auto dot = file_name.rfind('.');
  // A dot in first place belongs to the name itself, and cutting there would leave an empty text.
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

}  // namespace korvel
