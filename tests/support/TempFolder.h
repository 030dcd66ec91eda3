#pragma once
// A fresh folder under the system's temporary folder, removed with everything in
// it when the object goes.
#include <string>
#include <vector>

namespace korvel::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, ending in "/".
  const std::string& Path() const { return path_; }
  // Path() + relative.
  std::string File(const std::string& relative) const { return path_ + relative; }

 private:
  std::string path_;
};

// The names of the entries in `folder`, sorted.
std::vector<std::string> FilesIn(const std::string& folder);

// Whole-file helpers for fixtures; they fail the current test on error.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The file's bytes, or empty text when it does not exist; no test failure.
std::string ReadFileBytesIfAny(const std::string& path);

}  // namespace korvel::testing
