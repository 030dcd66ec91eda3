// How long KVSdlr takes from its start until its icon is where a user sees it,
// and how much memory it holds with the icon and its menu. Two panels:
//   docked      trayer, the X system tray, on an Xvfb display of this program's
//               own: from the start to KVSdlr's icon window inside the tray
//               (looked for every 10 ms with xwininfo);
//   registered  a panel watcher this program serves on a private session bus:
//               from the start to KVSdlr's call that registers its item.
// Each is run RUNS times (default 20) with a fresh KVSdlr on scratch folders;
// the median, the fastest and the slowest are printed. Then the resident
// memory (VmRSS) of KVSdlr docked with its menu opened once, beside that of
// KVSdlr run offscreen, without any icon.
//
// Usage: korvel_tray_bench KVSDLR [RUNS]
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/PrivateBus.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/TestStatusNotifierWatcher.h"
#include "support/XDisplay.h"

namespace {

using namespace korvel::testing;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> Environment(const TempFolder& home, const std::string& bus,
                                               const char* platform) {
  for (const char* sub : {"data", "config", "share", "cache", "run"}) {
    ::mkdir(home.File(sub).c_str(), 0700);
  }
  return {{"HOME", home.Path()},
          {"XDG_CONFIG_HOME", home.File("config")},
          {"XDG_DATA_HOME", home.File("share")},
          {"XDG_CACHE_HOME", home.File("cache")},
          {"XDG_RUNTIME_DIR", home.File("run")},
          {"KORVEL_DATA_PATH", home.File("data/")},
          {"KORVEL_REGISTRY_DIR", ""},
          {"KORVEL_PROFILE_DIR", ""},
          {"DBUS_SESSION_BUS_ADDRESS", bus},
          {"DISPLAY", XDisplay::Name()},
          {"QT_QPA_PLATFORM", platform}};
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> times) {
  if (times.empty()) {
    std::printf("%-11s no run succeeded\n", what);
    return;
  }
  std::sort(times.begin(), times.end());
  std::printf("%-11s median %7.1f ms   fastest %7.1f ms   slowest %7.1f ms   (%zu runs)\n", what,
              times[times.size() / 2], times.front(), times.back(), times.size());
}

long ResidentKiB(int pid) {
  const std::string status = ReadFileBytesIfAny("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// Waits, letting this program's events run, until `done` or 30 s.
template <typename Done>
bool Until(Done done) {
  return QTest::qWaitFor(done, 30000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: korvel_tray_bench KVSDLR [RUNS]\n", stderr);
    return 2;
  }
  const std::string kvsdlr = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const std::string problem = XDisplay::Start();
  if (!problem.empty()) {
    std::fprintf(stderr, "korvel_tray_bench: %s\n", problem.c_str());
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  std::vector<double> docked;
  long docked_rss = -1;
  {
    Tray tray;
    PrivateBus bus;
    for (int run = 0; run < runs; ++run) {
      TempFolder home;
      const auto start = Clock::now();
      BackgroundProgram scheduler(kvsdlr, {}, Environment(home, bus.Address(), "xcb"));
      std::optional<XWindow> icon;
      if (Until([&] { return (icon = DockedIcon(WindowTree(), "KVSdlr")).has_value(); })) {
        docked.push_back(Ms(Clock::now() - start));
      }
      if (run == runs - 1 && icon) {
        // The menu made and shown once, as a user's first right click does.
        Xdotool({"mousemove", std::to_string(icon->x + icon->width / 2),
                 std::to_string(icon->y + icon->height / 2), "click", "3"});
        QTest::qWait(1000);
        docked_rss = ResidentKiB(scheduler.Pid());
        Xdotool({"key", "Escape"});
      }
      scheduler.Signal(SIGTERM);
      scheduler.Wait(20000);
    }
  }

  std::vector<double> registered;
  long headless_rss = -1;
  {
    PrivateBus bus;
    const QDBusConnection connection = bus.Connection();
    TestStatusNotifierWatcher watcher(connection);
    watcher.Start();
    for (int run = 0; run < runs; ++run) {
      TempFolder home;
      const std::size_t seen = watcher.Registrations().size();
      const auto start = Clock::now();
      BackgroundProgram scheduler(kvsdlr, {}, Environment(home, bus.Address(), "xcb"));
      if (Until([&] { return watcher.Registrations().size() > seen; })) {
        registered.push_back(Ms(Clock::now() - start));
      }
      scheduler.Signal(SIGTERM);
      scheduler.Wait(20000);
    }
  }
  {
    PrivateBus bus;
    TempFolder home;
    BackgroundProgram scheduler(kvsdlr, {}, Environment(home, bus.Address(), "offscreen"));
    scheduler.WaitForOutput("single instance held\n", 20000);
    QTest::qWait(1000);
    headless_rss = ResidentKiB(scheduler.Pid());
    scheduler.Signal(SIGTERM);
    scheduler.Wait(20000);
  }

  std::printf("KVSdlr from its start until its icon is shown (%s)\n", kvsdlr.c_str());
  Report("docked", docked);
  Report("registered", registered);
  std::printf("resident memory: %ld KiB docked with its menu opened, %ld KiB offscreen without "
              "an icon\n",
              docked_rss, headless_rss);
  return docked.size() == static_cast<std::size_t>(runs) &&
                 registered.size() == static_cast<std::size_t>(runs)
             ? 0
             : 1;
}
