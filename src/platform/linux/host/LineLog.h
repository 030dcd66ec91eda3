#pragma once
// A log written line by line to a file descriptor (standard output) from a
// thread of its own, so that a reader that stops reading (a full pipe, a
// stopped terminal) never holds up the program. Lines that cannot be written,
// or that find the queue full, are dropped; the program never ends because of
// its log (SIGPIPE is ignored for the whole process).
#include <cstddef>
#include <memory>
#include <string>

namespace korvel {

class LineLog {
 public:
  // Lines beyond `capacity` waiting to be written are dropped.
  explicit LineLog(int fd, std::size_t capacity = 1000);
  // Waits up to `drain_ms` milliseconds for the lines still waiting; a writer
  // stuck past that is left behind with the process's end.
  ~LineLog();
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;

  // Queues `line` and a line end; never blocks on the reader.
  void Write(const std::string& line);

  static constexpr int kDrainMs = 1000;

  struct Shared;  // between the program and the writer thread

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvel
