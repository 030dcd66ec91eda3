#pragma once
// The program icons are compiled into the UI library. A static library leaves
// out resource data nothing refers to, so each program calls this at start,
// before it loads its first icon.

namespace korvel {

// Registers the ":/icons/..." resources. Calling it again does nothing.
void InitKorvelResources();

}  // namespace korvel
