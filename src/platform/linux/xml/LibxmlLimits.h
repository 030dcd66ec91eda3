#pragma once
// A transformation's time limit. While one of these lives, a watch thread
// waits for the deadline; when it passes, the transformation is told to stop
// where libxslt looks (its state) and inside a long XPath evaluation (its
// operation limit, which makes the next step fail), so even one expression
// that would run for hours ends within moments.
#include <libxslt/xsltInternals.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvel::libxml {

class TimeLimit {
 public:
  // `limit` zero or less: no limit.
  TimeLimit(xsltTransformContextPtr context, std::chrono::milliseconds limit);
  ~TimeLimit();
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  bool Passed() const;

 private:
  void Watch(std::chrono::steady_clock::time_point deadline);

  xsltTransformContextPtr context_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool passed_ = false;
  std::thread watcher_;
};

}  // namespace korvel::libxml
