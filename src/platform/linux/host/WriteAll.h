#pragma once
// Writing a whole buffer to a descriptor: write(2) may take less than it is
// given, and a signal may interrupt it before it takes anything.
#include <errno.h>
#include <unistd.h>

#include <string_view>

namespace korvel {

// Writes all of `bytes` to `fd`; false, with errno set, when a write fails.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace korvel
