/*
 * Runs a private Xvfb server and works with it through command-line X tools, each started as a
 * program whose output or exit status is the answer. Start has to succeed first, because it stores
 * the display name that OnDisplay passes to the tools and the tray. WindowTree turns xwininfo's
 * text into a flat list in tree order, and the lookups search that list by indentation and class.
 * They never ask the server again, so a caller takes a new WindowTree to see a change.
 */
#include "support/XDisplay.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <regex>

namespace korvel::testing {

namespace {

// Null until Start launches Xvfb, and null again when the launch times out; Running tests just
// that. As a function-local static it is created on first use and kept until the process exits.
std::unique_ptr<BackgroundProgram>& Server() {
  static std::unique_ptr<BackgroundProgram> server;
  return server;
}

std::string& DisplayName() {
  static std::string name;
  return name;
}

std::map<std::string, std::string> OnDisplay() { return {{"DISPLAY", DisplayName()}}; }

}  // namespace

// Collects all absent tools, not just the first, for example "not installed: /usr/bin/trayer,
// /usr/bin/xdotool".
std::string XDisplay::Missing() {
  std::string missing;
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer", "/usr/bin/xdotool",
                           "/usr/bin/xwininfo"}) {
    if (::access(tool, X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  return missing.empty() ? missing : "not installed: " + missing;
}

std::string XDisplay::Start() {
  const std::string missing = Missing();
  if (!missing.empty()) return missing;
  // Xvfb picks a free display itself and writes its number to standard output.
  Server() = std::make_unique<BackgroundProgram>(
      "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0", "800x600x24",
                                                "-nolisten", "tcp"});
  // The newline shows that the display number is complete; without it a partly written number
  // could be read. Output "12\n" becomes the name ":12".
  if (!Server()->WaitForOutput("\n", 20000)) {
    Server().reset();
    return "Xvfb did not start";
  }
  DisplayName() = ":" + Server()->Output().substr(0, Server()->Output().find('\n'));
  ::setenv("DISPLAY", DisplayName().c_str(), 1);
  return "";
}

bool XDisplay::Running() { return Server() != nullptr; }

const std::string& XDisplay::Name() { return DisplayName(); }

std::vector<XWindow> WindowTree() {
  const ProgramResult result = RunProgram("/usr/bin/xwininfo", {"-root", "-tree"}, OnDisplay());
  // "     0x400006 "KVSdlr": ("KVSdlr" "KVSdlr")  22x26+0+0  +777+1"
  static const std::regex line(
      R"re(^( *)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)  (\d+)x(\d+)[+-]-?\d+[+-]-?\d+  \+(-?\d+)\+(-?\d+)$)re");
  std::vector<XWindow> windows;
  std::size_t start = 0;
  while (start < result.out.size()) {
    std::size_t end = result.out.find('\n', start);
    if (end == std::string::npos) end = result.out.size();
    const std::string text = result.out.substr(start, end - start);
    start = end + 1;
    std::smatch match;
    // Headings and blank lines of the xwininfo output do not match and are dropped.
    if (!std::regex_match(text, match, line)) continue;
    // The depth is the number of leading spaces, not a level, so it is only good for comparing
    // windows. The sample line above gives depth 5, position 777,1 and size 22x26.
    windows.push_back({static_cast<int>(match[1].length()), match[2], match[3], match[4],
                       std::stoi(match[7]), std::stoi(match[8]), std::stoi(match[5]),
                       std::stoi(match[6])});
  }
  return windows;
}

namespace {

// The windows below trayer's panel whose class is `klass`.
std::vector<XWindow> InTray(const std::vector<XWindow>& tree, const std::string& klass) {
  std::vector<XWindow> found;
  const std::string wanted = "\"" + klass + "\" \"" + klass + "\"";
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (tree[i].klass != "\"panel\" \"trayer\"") continue;
    // A window's descendants follow it directly with deeper indentation, so the first line
    // indented no deeper than the panel ends its subtree. Windows nested further down count too.
    for (std::size_t j = i + 1; j < tree.size() && tree[j].depth > tree[i].depth; ++j) {
      if (tree[j].klass == wanted) found.push_back(tree[j]);
    }
  }
  return found;
}

}  // namespace

std::optional<XWindow> DockedIcon(const std::vector<XWindow>& tree, const std::string& klass) {
  const std::vector<XWindow> found = InTray(tree, klass);
  if (found.empty()) return std::nullopt;
  return found.front();
}

int DockedIcons(const std::vector<XWindow>& tree, const std::string& klass) {
  return static_cast<int>(InTray(tree, klass).size());
}

std::optional<XWindow> TopLevel(const std::vector<XWindow>& tree, const std::string& klass,
                                const std::string& name) {
  if (tree.empty()) return std::nullopt;
  // xwininfo lists a child of the root first, so its indentation is that of the top-level windows.
  const int top = tree.front().depth;
  for (const XWindow& window : tree) {
    if (window.depth == top && window.name == name &&
        window.klass == "\"" + klass + "\" \"" + klass + "\"") {
      return window;
    }
  }
  return std::nullopt;
}

bool Xdotool(const std::vector<std::string>& words) {
  return RunProgram("/usr/bin/xdotool", words, OnDisplay()).exit_status == 0;
}

Tray::Tray()
    : program_(std::make_unique<BackgroundProgram>(
          "/usr/bin/trayer",
          std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                   "--width", "120", "--heighttype", "pixel", "--height", "28",
                                   "--SetDockType", "true"},
          OnDisplay())) {}

Tray::~Tray() { Stop(); }

bool Tray::Started() const { return program_ && program_->Started(); }

// Can be called more than once: after the first call program_ is null, so the destructor does
// nothing further and Started answers false.
void Tray::Stop() {
  if (!program_) return;
  program_->Signal(SIGTERM);
  program_->Wait(5000);
  program_.reset();
}

}  // namespace korvel::testing
