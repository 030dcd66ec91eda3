#include "platform/linux/host/XdgFolders.h"
#include "platform/FileSystem.h"
#include "shared/modTools.h"
