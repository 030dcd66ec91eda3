#pragma once
// The program icons are compiled into the UI library. A static library leaves
// out resource data nothing refers to, so each program calls this at start,
// before it loads its first icon.
#include <QIcon>

namespace korvel {

// Registers the ":/icons/..." resources. Calling it again does nothing.
void InitKorvelResources();

// The Scheduler's icon: its drawing for large sizes and the simpler one made
// for 16 pixels, which the notification area shows.
QIcon SchedulerIcon();

}  // namespace korvel
