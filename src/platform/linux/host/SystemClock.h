#pragma once
#include "platform/Clock.h"

namespace korvel {

// The machine's clock in the local time zone, to the second.
class SystemClock final : public Clock {
 public:
  DateTime Now() const override;
};

}  // namespace korvel
