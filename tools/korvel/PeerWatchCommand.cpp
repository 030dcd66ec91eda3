#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "Commands.h"
#include "shared/cEnvironment.h"
#include "shared/modTools.h"

namespace korvel::tool {

namespace {

// One request the product's programs leave for each other in a settings file.
struct WatchedRequest {
  const char* file;
  const char* section;
  const char* key;
  std::string last;
  bool seen = false;
};

// Cheap test before reading: writers replace the file, so a change shows in its
// inode, size or time stamp.
std::string Signature(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

int RunPeerWatch(const Words& words, Backends& backends) {
  if (!words.empty()) {
    std::fputs("usage: korvel peer watch\n", stderr);
    return kUsage;
  }
  const std::string data = cEnvironment(backends.environment).DataPath();
  WatchedRequest requests[] = {{"kv.status", "Mailer", "Status", {}, false},
                               {"kvmailer.dat", "Delivery Console", "Close", {}, false}};
  std::string signatures[2];
  while (true) {
    for (std::size_t i = 0; i < 2; ++i) {
      WatchedRequest& request = requests[i];
      const std::string path = data + request.file;
      const std::string signature = Signature(path);
      if (request.seen && signature == signatures[i]) continue;
      signatures[i] = signature;
      const std::string value =
          modTools::ReadIniValue(backends.profiles, path, request.section, request.key, "");
      if (request.seen && value == request.last) continue;
      // The first look reports only what is already asked for.
      if (request.seen || !value.empty()) {
        std::printf("%s [%s] %s=%s\n", request.file, request.section, request.key, value.c_str());
        // Nobody reads any more: stop watching, and the tool says why.
        if (std::fflush(stdout) != 0) return kFailed;
      }
      request.last = value;
      request.seen = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace korvel::tool
