#include "base/DateTime.h"
#include "platform/Clock.h"
