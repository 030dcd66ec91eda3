#pragma once
// Port: what other running programs can see of this one: the single-instance
// rule and the product's shared mutex.
#include <string>
#include <string_view>

namespace korvel {

// What came of a claim to be the only running copy.
struct InstanceClaim {
  enum class Outcome {
    kClaimed,
    kHeldByAnother,  // another copy runs
    kUnusable,       // no lock could be taken at all; `problem` says why
  };
  Outcome outcome = Outcome::kUnusable;
  // For kUnusable: the place that cannot be used and what is wrong with it.
  std::string problem;
};

class Instance {
 public:
  virtual ~Instance() = default;

  // Claims the right to be the only running copy of `program` in this login
  // and the only one working on `data_folder` (empty, or a folder that does not
  // exist: nothing to guard there). The claim lasts until this process ends (a
  // crash included). A claim that fails leaves at most an unheld lock file.
  virtual InstanceClaim ClaimSingleInstance(std::string_view program,
                                            std::string_view data_folder) = 0;

  // Creates (or opens) the named mutex shared by the product's programs, not
  // owned, and keeps it open until the process ends. False when it cannot.
  virtual bool CreateProductMutex(std::string_view name) = 0;
};

}  // namespace korvel
