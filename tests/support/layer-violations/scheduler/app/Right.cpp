// The composition root builds the backends it hands to the core.
#include "platform/linux/host/XdgFolders.h"
#include "scheduler/Scheduler.h"
#include "ui/Twips.h"
