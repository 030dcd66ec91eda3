#include "platform/linux/xml/LibxmlLimits.h"

#include <libxml/xpath.h>

namespace korvel::libxml {

TimeLimit::TimeLimit(xsltTransformContextPtr context, std::chrono::milliseconds limit)
    : context_(context) {
  if (limit.count() <= 0) return;
  watcher_ = std::thread(&TimeLimit::Watch, this, std::chrono::steady_clock::now() + limit);
}

TimeLimit::~TimeLimit() {
  if (!watcher_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  done_.notify_one();
  watcher_.join();
}

bool TimeLimit::Passed() const {
  std::lock_guard lock(mutex_);
  return passed_;
}

void TimeLimit::Watch(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (done_.wait_until(lock, deadline, [this] { return finished_; })) return;
  passed_ = true;
  // The transformation reads these as it goes; stores that are atomic on
  // our side keep the write whole.
  __atomic_store_n(&context_->state, XSLT_STATE_STOPPED, __ATOMIC_SEQ_CST);
  if (context_->xpathCtxt != nullptr) {
    __atomic_store_n(&context_->xpathCtxt->opLimit, 1UL, __ATOMIC_SEQ_CST);
  }
}

}  // namespace korvel::libxml
