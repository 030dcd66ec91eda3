#pragma once
// Port: the lock that keeps two passes over one data folder's scheduled items
// from running at the same time, whichever programs run them.
#include <memory>
#include <string>
#include <string_view>

namespace korvel {

class PassLock {
 public:
  virtual ~PassLock() = default;

  // Held until the answer's `held` is destroyed. The lock dies with its
  // process, so a crash never blocks the next pass.
  struct Held {
    virtual ~Held() = default;
  };
  struct Claim {
    enum class Outcome {
      kTaken,
      kHeldByAnother,  // a pass runs on this folder now
      kUnusable,       // no lock can be made there (a missing folder, say); `problem` says why
    };
    Outcome outcome = Outcome::kUnusable;
    std::unique_ptr<Held> held;  // for kTaken
    std::string problem;
  };

  // Takes the lock of `data_folder` without waiting.
  virtual Claim TryTake(std::string_view data_folder) = 0;
};

}  // namespace korvel
