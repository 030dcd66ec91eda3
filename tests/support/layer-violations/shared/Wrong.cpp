#include "platform/Dde.h"
#include "scheduler/Scheduler.h"
