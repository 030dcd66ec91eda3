#include "shared/cRegistry.h"
  #  include "platform/linux/registry/SqliteRegistryStore.h"
#include "ui/Twips.h"
