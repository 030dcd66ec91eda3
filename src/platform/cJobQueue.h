#pragma once
// Port: the product's queue of mailings to be sent.
#include <cstdint>
#include <optional>
#include <string>

#include "base/DateTime.h"
#include "base/cMailingJob.h"

namespace korvel {

// One occurrence of a scheduled item: the item and the moment it was due. The
// queue remembers the occurrences it was told of, so that none is handled twice
// whatever stops a program between handling it and moving the item on.
struct Occurrence {
  std::string item_id;
  DateTime due;
};

class cJobQueue {
 public:
  virtual ~cJobQueue() = default;

  // Hands the job to the queue with every property's value at the time of the
  // call and the moment of submission; the queue keeps nothing that refers to
  // `job`. Answers the submitted job's number. Raises RaisedError when the queue
  // cannot store it (nothing is then stored).
  virtual std::int32_t Submit(const cMailingJob& job) = 0;

  // Whether `occurrence` was recorded, by SubmitOnce or RecordStart. A missing
  // queue has recorded nothing (and is not created). Raises as Submit does.
  virtual bool WasRecorded(const Occurrence& occurrence) = 0;

  // Submit, and records `occurrence`, in one transaction: after a crash either
  // both are stored or neither. When the occurrence was recorded already nothing
  // is stored and the answer is nothing; otherwise the job's number.
  virtual std::optional<std::int32_t> SubmitOnce(const cMailingJob& job,
                                                 const Occurrence& occurrence) = 0;

  // Records that a program was started for `occurrence` (a subscriber run).
  // Answers false, storing nothing, when it was recorded already.
  virtual bool RecordStart(const Occurrence& occurrence) = 0;

  // Whether the queue is sending.
  virtual bool IsActive() = 0;

  // Starts the queue in `mode` (the scheduler asks for mode 2). Answers whether
  // it was not active before.
  virtual bool Activate(std::int32_t mode) = 0;
};

}  // namespace korvel
