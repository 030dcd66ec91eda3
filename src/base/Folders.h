#pragma once
// Folders are texts that end in the path separator, so a file is named by
// appending its relative name.
#include <string>
#include <string_view>

#include "PlatformConfig.h"

namespace korvel {

inline constexpr char kPathSeparator = platform_config::kPathSeparator;

// `folder` with the separator appended unless it already ends in one; an empty
// text stays empty (no folder is not the root folder).
std::string WithTrailingSeparator(std::string folder);

// The file name of the product's program `base` on this platform ("kvmain" gives
// "kvmain.exe" where programs carry a suffix).
std::string ProgramFileName(std::string_view base);

// `path` up to and including its last separator; empty when it has none.
std::string FolderOfPath(std::string_view path);

// `file_name` without its last extension ("KVSdlr.exe" gives "KVSdlr"; a name
// without a dot, or whose only dot leads, stays as it is).
std::string WithoutExtension(std::string_view file_name);

}  // namespace korvel
