#include "ui/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the registration function where it is used, and that
// function lives in the global namespace: the call must be made from there too.
static void RegisterIconResources() { Q_INIT_RESOURCE(icons); }

namespace korvel {

void InitKorvelResources() {
  static const bool registered = [] {
    RegisterIconResources();
    return true;
  }();
  (void)registered;
}

}  // namespace korvel

namespace korvel {

QIcon SchedulerIcon() {
  InitKorvelResources();
  QIcon icon;
  icon.addFile(":/icons/kvsdlr.svg", QSize(32, 32));
  icon.addFile(":/icons/kvsdlr-tray.svg", QSize(16, 16));
  return icon;
}

}  // namespace korvel
