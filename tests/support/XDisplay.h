#pragma once
// An X display of the test binary's own (Xvfb), a system tray on it (trayer),
// and the X tools that look at it and click on it as a person would: xwininfo
// for the window tree, xdotool for the mouse and the keyboard.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace korvel::testing {

class XDisplay {
 public:
  // Starts Xvfb on a free display and points DISPLAY at it. Answers what is
  // missing for the X tests when it could not ("" when it runs).
  static std::string Start();
  static bool Running();
  // Why the X tests cannot run here, "" when they can.
  static std::string Missing();
  static const std::string& Name();  // ":N"
};

// One window of `xwininfo -root -tree`, in tree order.
struct XWindow {
  int depth = 0;
  std::string id;
  std::string name;   // "" when it has none
  std::string klass;  // the WM_CLASS as xwininfo prints it: "instance" "class"
  int x = 0, y = 0, width = 0, height = 0;  // x and y on the screen
};

std::vector<XWindow> WindowTree();

// The small window of program class `klass` that a tray holds: one below
// trayer's panel window. Absent when the program has no icon docked there.
std::optional<XWindow> DockedIcon(const std::vector<XWindow>& tree, const std::string& klass);
// How many such windows the tray holds.
int DockedIcons(const std::vector<XWindow>& tree, const std::string& klass);
// A top-level window of program class `klass` with this name.
std::optional<XWindow> TopLevel(const std::vector<XWindow>& tree, const std::string& klass,
                                const std::string& name);

// Runs xdotool with these words on the display; answers whether it succeeded.
bool Xdotool(const std::vector<std::string>& words);

// trayer, the X system tray, in a panel at the screen's top right.
class Tray {
 public:
  Tray();
  ~Tray();
  bool Started() const;
  // Ends it as a panel that quits does.
  void Stop();

 private:
  std::unique_ptr<BackgroundProgram> program_;
};

}  // namespace korvel::testing
