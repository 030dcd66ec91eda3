#pragma once
// A session bus of a test's own: the programs serve fixed names on the bus (the
// main program's DDE service), and tests may run side by side.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

#include "support/RunProgram.h"

namespace korvel::testing {

class PrivateBusDaemon {
 public:
  PrivateBusDaemon() : daemon_(DaemonPath(), {"--session", "--nofork", "--print-address=1"}) {
    if (!daemon_.WaitForOutput("\n", 10000)) return;
    address_ = daemon_.Output().substr(0, daemon_.Output().find('\n'));
  }
  ~PrivateBusDaemon() {
    daemon_.Signal(SIGTERM);
    daemon_.Wait(5000);
  }
  PrivateBusDaemon(const PrivateBusDaemon&) = delete;
  PrivateBusDaemon& operator=(const PrivateBusDaemon&) = delete;

  // Empty when the daemon did not start.
  const std::string& Address() const { return address_; }
  // What a program started on this bus needs in its environment.
  std::map<std::string, std::string> Environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
  }

 private:
  static std::string DaemonPath() {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
      const std::size_t end = std::min(folders.find(':', start), folders.size());
      const std::string candidate = folders.substr(start, end - start) + "/dbus-daemon";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return "/usr/bin/dbus-daemon";
  }

  BackgroundProgram daemon_;
  std::string address_;
};

}  // namespace korvel::testing
