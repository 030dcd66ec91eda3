#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Peer.h"
#include "platform/linux/RunningProgram.h"

namespace korvel::tool {

int RunPeer(const Words& words) {
  // A wrong stand-in's name is caught here, so that it is a usage error even
  // where korvel-peer is missing; korvel-peer checks the options itself.
  if (words.empty() || (words[0] != "main" && words[0] != "editor")) {
    std::fputs(kPeerUsage, stderr);
    return kUsage;
  }
  // The tool's own file, not argv[0] or PATH: korvel-peer is the one that was
  // built and installed with this tool.
  const std::string self = RunningProgramFile();
  const std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) {
    std::fprintf(stderr, "korvel: cannot find this program's folder to start %s\n", kPeerProgram);
    return kFailed;
  }
  const std::string peer = self.substr(0, slash + 1) + kPeerProgram;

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
