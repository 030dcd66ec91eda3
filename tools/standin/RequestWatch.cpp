/*
 * Polls settings files and turns changed values into text lines. Each Look compares a file's
 * signature with the remembered one, reads the value at the first look or when they differ, and
 * remembers both for the next call.
 */
#include "standin/RequestWatch.h"

#include <sys/stat.h>

#include <utility>

#include "shared/modTools.h"

namespace korvel::tool {

namespace {

// Cheap test before reading: writers replace the file, so a change shows in its
// inode, size or time stamp.
std::string Signature(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

RequestWatch::RequestWatch(const ProfileFiles& profiles, std::string data_folder,
                           std::vector<RequestPlace> places)
    : profiles_(profiles), data_folder_(std::move(data_folder)) {
  for (RequestPlace& place : places) watched_.push_back({std::move(place), {}, {}, false});
}

std::vector<std::string> RequestWatch::Look() {
  std::vector<std::string> lines;
  for (Watched& watched : watched_) {
    const RequestPlace& place = watched.place;
    const std::string path = data_folder_ + place.file;
    const std::string signature = Signature(path);
    if (watched.seen && signature == watched.signature) continue;
    // Taken before the read, so a file replaced in between differs at the next look and is read
    // again.
    watched.signature = signature;
    const std::string value = modTools::ReadIniValue(profiles_, path, place.section, place.key, "");
    if (watched.seen && value == watched.value) continue;
    // An empty value at the first look is only remembered; SHOW becoming empty later gives a line
    // ending in "Status=".
    if (watched.seen || !value.empty()) {
      lines.push_back(place.file + " [" + place.section + "] " + place.key + "=" + value);
    }
    watched.value = value;
    watched.seen = true;
  }
  return lines;
}

}  // namespace korvel::tool
