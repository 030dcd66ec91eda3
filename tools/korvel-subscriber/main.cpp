// korvel-subscriber: a stand-in for the product's subscriber program, so that a
// user and the tests can see the Scheduler's subscriber runs happen. Each run
// appends one line, the local time and then every argument, TAB-separated, to
// the file that KORVEL_SUBSCRIBER_LOG names (to standard output without it).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
  char moment[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(moment, sizeof moment, "%Y-%m-%d %H:%M:%S", &local);
  }
  std::string line = moment;
  for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
  line += '\n';

  const char* log = std::getenv("KORVEL_SUBSCRIBER_LOG");
  const bool to_file = log != nullptr && *log != '\0';
  // O_APPEND and one write: runs that overlap never interleave their lines.
  const int fd =
      to_file ? ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : STDOUT_FILENO;
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::fprintf(stderr, "korvel-subscriber: cannot write to %s: %s\n",
                 to_file ? log : "standard output", std::strerror(errno));
    return 1;
  }
  if (to_file) ::close(fd);
  return 0;
}
