#pragma once
// Port: the current moment, in local civil time. Tests step it instead of waiting.
#include "base/DateTime.h"

namespace korvel {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() const = 0;
};

}  // namespace korvel
