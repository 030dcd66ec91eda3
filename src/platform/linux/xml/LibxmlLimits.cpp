/*
 * Stops a transformation that runs past its deadline or takes the program past its memory bound.
 * The constructor starts a thread in Watch only when there is something to watch, and the
 * destructor wakes and joins it, so the context must outlive this object. A missed deadline is
 * kept in passed_; a passed memory bound goes to the process-wide flag instead, and Passed stays
 * false for it.
 */
#include "platform/linux/xml/LibxmlLimits.h"

#include <libxml/xpath.h>

#include "platform/linux/xml/LibxmlMemory.h"

namespace korvel::libxml {

namespace {
// How often the watch looks at the memory.
constexpr std::chrono::milliseconds kMemoryLook{50};
}  // namespace

TimeLimit::TimeLimit(xsltTransformContextPtr context, std::chrono::milliseconds limit,
                     std::size_t memory_bound)
    : context_(context), memory_bound_(memory_bound) {
  const bool timed = limit.count() > 0;
  if (!timed && memory_bound == 0) return;
  const auto deadline = timed ? std::chrono::steady_clock::now() + limit
                              : std::chrono::steady_clock::time_point::max();
  watcher_ = std::thread(&TimeLimit::Watch, this, deadline, timed);
}

TimeLimit::~TimeLimit() {
  if (!watcher_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that Watch cannot test it, miss the notification and then sleep on.
    finished_ = true;
  }
  done_.notify_one();
  watcher_.join();
}

bool TimeLimit::Passed() const {
  std::lock_guard lock(mutex_);
  return passed_;
}

void TimeLimit::Stop() {
  // The transformation reads these as it goes; stores that are atomic on
  // our side keep the write whole.
  __atomic_store_n(&context_->state, XSLT_STATE_STOPPED, __ATOMIC_SEQ_CST);
  if (context_->xpathCtxt != nullptr) {
    // 1 and not 0, which libxml2 takes as no limit.
    __atomic_store_n(&context_->xpathCtxt->opLimit, 1UL, __ATOMIC_SEQ_CST);
  }
}

void TimeLimit::Watch(std::chrono::steady_clock::time_point deadline, bool timed) {
  std::unique_lock lock(mutex_);
  while (!finished_) {
    auto wake = deadline;
    if (memory_bound_ != 0) wake = std::min(wake, std::chrono::steady_clock::now() + kMemoryLook);
    if (done_.wait_until(lock, wake, [this] { return finished_; })) return;
    if (timed && std::chrono::steady_clock::now() >= deadline) {
      passed_ = true;
      Stop();
      return;
    }
    if (memory_bound_ != 0 && ResidentBytes() > memory_bound_) {
      MarkMemoryBoundReached();
      Stop();
      return;
    }
  }
}

}  // namespace korvel::libxml
