#pragma once
#include "base/DateTime.h"
#include "scheduler/cMailingJob.h"
