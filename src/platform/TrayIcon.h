#pragma once
// Port: the program's icon in the desktop's notification area and the popup
// menu a user reaches through it. The icon is one, whatever kinds of tray the
// desktop offers; with none at all the program runs on without it.
#include <functional>
#include <string>
#include <vector>

namespace korvel {

struct TrayMenuItem {
  int id = 0;
  // Empty for a separator.
  std::string text;
  // Drawn bold where the menu is drawn by the program itself.
  bool is_default = false;
  bool checkable = false;
  bool checked = false;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  // The popup menu, in order, and what runs when a user chooses an entry (with
  // the entry's id, from the program's event loop, never from inside the call
  // that showed the menu). Set before the icon is added.
  virtual void SetMenu(std::vector<TrayMenuItem> items, std::function<void(int id)> chosen) = 0;
  virtual void SetChecked(int id, bool checked) = 0;

  // Puts the icon with its tool tip in the notification area. Where no tray
  // takes it now, it is not retried until a tray (re)appears and the restart
  // watch is on. Never fails the caller.
  virtual void AddTrayIcon(const std::string& tip) = 0;
  virtual void RemoveTrayIcon() = 0;

  // While on, a tray that restarts or first appears gets the icon again (what
  // a Windows program learns from "TaskbarCreated").
  virtual void WatchTrayRestarts(bool on) = 0;
};

}  // namespace korvel
