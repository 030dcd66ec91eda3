#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Peer.h"
#include "platform/linux/host/RunningProgram.h"

namespace korvel::tool {

int RunPeer(const Words& words) {
  // A wrong stand-in's name is caught here, so that it is a usage error even
  // where korvel-peer is missing; korvel-peer checks the options itself.
  if (words.empty() || (words[0] != "main" && words[0] != "editor")) {
    std::fputs(kPeerUsage, stderr);
    return kUsage;
  }
  // The korvel-peer built and installed with this tool.
  const std::string peer = FileBesideRunningProgram(kPeerProgram);
  if (peer.empty()) {
    std::fprintf(stderr, "korvel: cannot find this program's folder to start %s\n", kPeerProgram);
    return kFailed;
  }

  std::vector<char*> argv;
  argv.reserve(words.size() + 2);
  argv.push_back(const_cast<char*>(peer.c_str()));
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execv(peer.c_str(), argv.data());

  const int error = errno;
  std::fprintf(stderr, "korvel: cannot start %s: %s\n", peer.c_str(), std::strerror(error));
  return kFailed;
}

}  // namespace korvel::tool
