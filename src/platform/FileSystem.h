#pragma once
// Port: the few file operations the core performs outside settings files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Why a file operation failed, as the programs' run-time errors number it:
// 53 file not found, 57 device I/O error, 70 permission denied, 76 path not
// found, 75 any other failure. The description names the path.
struct FileFailure {
  std::int32_t number = 75;
  std::string description;
};

// Whether a file is at a path, told apart from not being able to say.
struct FileCheck {
  enum class Answer {
    kFile,     // a file (not a folder) is there
    kAbsent,   // nothing is there, or a folder on the way is missing
    kUnknown,  // it could not be checked, or something other than a file is there
  };
  Answer answer = Answer::kUnknown;
  FileFailure failure;  // for kUnknown
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Size of the file at `path`; nothing for an empty path, a missing file or
  // folder, a folder, or any other failure. A file opened by another program
  // still has a size.
  virtual std::optional<std::uint64_t> FileSize(std::string_view path) const = 0;

  // Removes the file at `path`; false on any failure, which changes nothing.
  virtual bool RemoveFile(std::string_view path) = 0;

  // Copies the bytes of the file at `source` into a new file at `target`. The
  // target is created only if nothing of that name exists, so no file is ever
  // overwritten; a source that is not a readable file, an existing target, or
  // any failure while copying answers false and leaves no target behind.
  virtual bool CopyFileExclusive(std::string_view source, std::string_view target) = 0;

  // Makes the folder at `path`, private to this user (mode 0700), when it is
  // missing. Only the last folder of the path is made: one whose parent is
  // missing is a setting gone wrong, not a folder to build. Answers whether a
  // folder is at `path` afterwards.
  virtual bool CreateFolder(std::string_view path) = 0;

  // What is at `path`: a file, nothing, or no answer (a permission or I/O error
  // on the way, a folder or other non-file at the path, an empty path).
  virtual FileCheck CheckFile(std::string_view path) const = 0;

  // Creates the file at `path`, or empties the one that is there, and writes
  // `content` into it. Nothing when it worked; otherwise why not.
  virtual std::optional<FileFailure> WriteFile(std::string_view path,
                                               std::string_view content) = 0;

  // The folder for temporary files, as the system names it, ending in the
  // separator.
  virtual std::string TemporaryFolder() const = 0;
};

}  // namespace korvel
