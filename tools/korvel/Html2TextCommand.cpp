#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Html2Text.h"
#include "platform/linux/host/ThreadPump.h"
#include "platform/linux/host/WriteAll.h"
#include "transform/modGeneral.h"

namespace korvel::tool {
namespace {

// The document as the conversion reads it: a regular file is mapped, so its
// bytes are read where the system already holds them instead of being copied
// into memory of our own; anything else (a pipe, a terminal) is read whole.
class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (mapped_ != nullptr) munmap(mapped_, size_);
  }

  // False with errno set when the bytes could not be had.
  bool Take(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
      size_ = static_cast<std::size_t>(status.st_size);
      void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (mapped != MAP_FAILED) {
        mapped_ = mapped;
        return true;
      }
      size_ = 0;  // a file system without mapping: read it instead
    }
    char chunk[1 << 16];
    for (;;) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got == 0) return true;
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      read_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  std::string_view Bytes() const {
    return mapped_ != nullptr ? std::string_view(static_cast<const char*>(mapped_), size_)
                              : std::string_view(read_);
  }

 private:
  void* mapped_ = nullptr;
  std::size_t size_ = 0;
  std::string read_;
};

// A mapped file that another program shortens while it is read faults on the
// missing pages; say what happened instead of dying without a word.
void ShrankWhileRead(int) {
  static constexpr char kMessage[] = "korvel html2text: the file shrank while it was read\n";
  (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(kFailed);
}

}  // namespace

constexpr char kHtml2TextUsage[] =
    "usage: korvel html2text [FILE]\n"
    "Write the plain-text rendering of the HTML in FILE (standard input when FILE\n"
    "is absent or -) as the XML Transformer hands it to a text message.\n";

int RunHtml2Text(const Words& words) {
  // A file named "--help" is still read as ./--help.
  if (words.size() == 1 && words[0] == "--help") {
    std::fputs(kHtml2TextUsage, stdout);
    return kOk;
  }
  if (words.size() > 1) {
    std::fputs(kHtml2TextUsage, stderr);
    return kUsage;
  }
  const bool from_stdin = words.empty() || words[0] == "-";
  const std::string name = from_stdin ? std::string("standard input") : words[0];
  const int fd = from_stdin ? STDIN_FILENO : open(words[0].c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "korvel html2text: %s: %s\n", name.c_str(), std::strerror(errno));
    return kFailed;
  }
  Input input;
  const bool read = input.Take(fd);
  const int read_error = errno;
  if (!from_stdin) close(fd);
  if (!read) {
    std::fprintf(stderr, "korvel html2text: %s: %s\n", name.c_str(), std::strerror(read_error));
    return kFailed;
  }
  struct sigaction on_bus_error {};
  on_bus_error.sa_handler = ShrankWhileRead;
  sigaction(SIGBUS, &on_bus_error, nullptr);

  // The text goes out piece by piece as it is made, so it is never held whole.
  int write_error = 0;
  ThreadPump pump;
  modGeneral::HtmlToTextInPieces(input.Bytes(), pump, [&write_error](std::string_view piece) {
    if (write_error == 0 && !WriteAll(STDOUT_FILENO, piece)) write_error = errno;
  });
  if (write_error != 0) {
    std::fprintf(stderr, "korvel html2text: standard output: %s\n", std::strerror(write_error));
    return kFailed;
  }
  return kOk;
}

}  // namespace korvel::tool
