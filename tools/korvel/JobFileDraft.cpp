/*
 * Writes a job file's whole text under a temporary name in its folder, syncs it, and later renames
 * it into place. path_ carries the state: it is set only after write, sync and close have
 * succeeded, TakeName() clears it once the rename has, and the destructor unlinks whatever it
 * still names.
 */
#include "JobFileDraft.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/host/WriteAll.h"

namespace korvel::tool {

JobFileDraft::JobFileDraft(const std::string& folder, const std::string& id,
                           const std::string& section, const Values& values) {
  std::string text = "[" + section + "]\r\n";
  for (const auto& [key, value] : values) text += key + "=" + value + "\r\n";
  // "." + id + "." + six letters: shorter than the sent log's name, so any id
  // short enough for that is short enough here.
  std::string name = folder + "." + id + ".XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    problem_ = "cannot create a file in '" + folder + "': " + std::strerror(errno);
    return;
  }
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  // Saved at once, since close() may change errno before the message is built.
  const int error = errno;
  if (::close(fd) != 0 || !written) {
    problem_ = "cannot write '" + name + "': " + std::strerror(written ? errno : error);
    ::unlink(name.c_str());
    return;
  }
  path_ = std::move(name);
}

JobFileDraft::~JobFileDraft() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool JobFileDraft::TakeName(const std::string& path) {
  if (path_.empty()) return false;
  if (::rename(path_.c_str(), path.c_str()) != 0) {
    problem_ = "cannot name the job file '" + path + "': " + std::strerror(errno);
    return false;
  }
  // From here the destructor has nothing to remove, so the renamed file stays.
  path_.clear();
  return true;
}

}  // namespace korvel::tool
