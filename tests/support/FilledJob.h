#pragma once
// A mailing job with a value in every property that a new job does not have,
// so that a property lost, mixed up or reset to its default shows.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/cMailingJob.h"

namespace korvel::testing {

// Values differ by property and by `seed` (from 1): texts "value <n>", numbers
// <n>, moments <n> days and minutes after 2024-01-01, yes/no always yes.
inline cMailingJob FilledJob(int seed = 1) {
  using namespace std::chrono;
  cMailingJob job;
  for (std::size_t n = 0; n < kJobProperties.size(); ++n) {
    const auto& info = kJobProperties[n];
    const int value = seed * 100 + static_cast<int>(n);
    switch (info.kind) {
      case JobPropertyKind::kText:
        job.Set(info.property, "value " + std::to_string(value));
        break;
      case JobPropertyKind::kYesNo:
        job.Set(info.property, true);
        break;
      case JobPropertyKind::kWholeNumber:
        job.Set(info.property, std::int32_t{value});
        break;
      case JobPropertyKind::kDateTime:
        job.Set(info.property, std::optional<DateTime>(DateTime(local_days{2024y / 1 / 1} +
                                                                days{value} + minutes{value})));
        break;
    }
  }
  return job;
}

}  // namespace korvel::testing
