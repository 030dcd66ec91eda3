#pragma once
// Settings-file access and the small file operations of the programs.
#include <optional>
#include <string>
#include <string_view>

#include "base/Folders.h"
#include "platform/FileSystem.h"
#include "platform/ProfileFiles.h"
#include "platform/Pump.h"

namespace korvel::modTools {

// The value of `key` in `section` of the INI file `file`, at most 1023 bytes;
// `default_value` when the file, section or key is missing or the stored value is
// empty.
std::string ReadIniValue(const ProfileFiles& profiles, std::string_view file,
                         std::string_view section, std::string_view key,
                         std::string_view default_value);

// Writes `value` as `key` of `section`; with no value at all the key is removed
// (an empty text writes the key with an empty value). A failed write is silent.
void WriteIniValue(ProfileFiles& profiles, std::string_view file, std::string_view section,
                   std::string_view key, const std::optional<std::string>& value);

// True when the size of the file at `path` can be read.
bool FileExists(const FileSystem& files, std::string_view path);

// Deletes the file at `path`, ignoring every failure, then pauses for a
// millisecond and lets the events waiting for this thread run. Handlers may
// therefore re-enter the caller.
void DeleteFileQuietly(FileSystem& files, Pump& pump, std::string_view path);

// `path` up to and including its last separator; empty when it has none.
using korvel::FolderOfPath;

}  // namespace korvel::modTools
