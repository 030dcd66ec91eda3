#include "platform/linux/host/LineLog.h"

#include <csignal>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/linux/host/WriteAll.h"

namespace korvel {

struct LineLog::Shared {
  explicit Shared(int descriptor, std::size_t limit) : fd(descriptor), capacity(limit) {}

  const int fd;
  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  bool writing = false;
  bool stopping = false;
};

namespace {

void WriteLines(const std::shared_ptr<LineLog::Shared>& shared);

}  // namespace

LineLog::LineLog(int fd, std::size_t capacity) : shared_(std::make_shared<Shared>(fd, capacity)) {
  // A reader gone away makes a write fail with EPIPE instead of ending us.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread(WriteLines, shared_).detach();
}

LineLog::~LineLog() {
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->changed.notify_all();
  // The writer keeps the shared state alive itself, so one still stuck in a
  // write after the wait does no harm.
  shared_->changed.wait_for(lock, std::chrono::milliseconds(kDrainMs),
                            [&] { return shared_->lines.empty() && !shared_->writing; });
}

void LineLog::Write(const std::string& line) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->lines.size() >= shared_->capacity) return;
  shared_->lines.push_back(line + "\n");
  shared_->changed.notify_all();
}

namespace {

void WriteLines(const std::shared_ptr<LineLog::Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->changed.wait(lock, [&] { return shared->stopping || !shared->lines.empty(); });
    if (shared->lines.empty()) return;  // stopping, all written
    std::string line = std::move(shared->lines.front());
    shared->lines.pop_front();
    shared->writing = true;
    lock.unlock();
    WriteAll(shared->fd, line);  // a failed line is dropped
    lock.lock();
    shared->writing = false;
    shared->changed.notify_all();
  }
}

}  // namespace

}  // namespace korvel
