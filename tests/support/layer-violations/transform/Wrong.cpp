#include "transform/modGeneral.h"
#include "scheduler/LoadJob.h"
