#pragma once
// A transformation's time limit and the watch over its memory. While one of
// these lives, a watch thread wakes every so often until the deadline; when
// the deadline passes, or the program's resident memory passes the bound, the
// transformation is told to stop where libxslt looks (its state) and inside a
// long XPath evaluation (its operation limit, which makes the next step fail),
// so even one expression that would run for hours ends within moments.
#include <libxslt/xsltInternals.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvel::libxml {

class TimeLimit {
 public:
  // `limit` zero or less: no time limit; `memory_bound` 0: no memory watch.
  TimeLimit(xsltTransformContextPtr context, std::chrono::milliseconds limit,
            std::size_t memory_bound);
  ~TimeLimit();
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  bool Passed() const;

 private:
  void Watch(std::chrono::steady_clock::time_point deadline, bool timed);
  void Stop();

  xsltTransformContextPtr context_;
  std::size_t memory_bound_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool passed_ = false;
  std::thread watcher_;
};

}  // namespace korvel::libxml
