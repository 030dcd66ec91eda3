#pragma once
// The bounds of one transformation: how long it may run and how much memory
// (resident) the program may hold meanwhile. A transformation that passes either is
// stopped and fails with a report that says which.
#include <chrono>
#include <cstddef>

namespace korvel {

struct TransformLimits {
  std::chrono::milliseconds time_limit{5 * 60 * 1000};
  std::size_t memory_bound = std::size_t{4} << 30;  // 4 GiB
};

}  // namespace korvel
