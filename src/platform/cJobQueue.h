#pragma once
// Port: the product's queue of mailings to be sent.
#include <cstdint>

#include "base/cMailingJob.h"

namespace korvel {

class cJobQueue {
 public:
  virtual ~cJobQueue() = default;

  // Hands the job to the queue with every property's value at the time of the
  // call and the moment of submission; the queue keeps nothing that refers to
  // `job`. Answers the submitted job's number. Raises RaisedError when the queue
  // cannot store it (nothing is then stored).
  virtual std::int32_t Submit(const cMailingJob& job) = 0;

  // Whether the queue is sending.
  virtual bool IsActive() = 0;

  // Starts the queue in `mode` (the scheduler asks for mode 2). Answers whether
  // it was not active before.
  virtual bool Activate(std::int32_t mode) = 0;
};

}  // namespace korvel
