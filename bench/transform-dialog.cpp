// How the XML Transformer's dialog does as the editor's user meets it.
//
//   shown      from the start of a program until its dialog is on the screen,
//              RUNS times (default 20) each, with `korvel peer editor` for the
//              editor on a private session bus:
//                xcb        the real `transform /S:<service>` on an Xvfb display
//                           of this program's own; the end is the X server's
//                           MapNotify for its top-level window, read by this
//                           program from its own X connection (no polling);
//                offscreen  nothing of an offscreen window can be seen from
//                           outside, so a child of this program does what
//                           main.cpp does (QApplication, TransformProgram,
//                           StartUp) and prints the CLOCK_MONOTONIC time of
//                           its window's first Expose (and of its Show); the
//                           start is taken here just before the spawn;
//                location   beside it, the real `transform` offscreen until the
//                           editor prints that it was asked for LOCATION, the
//                           last thing it does before it shows the dialog,
//                           and the offscreen child until the same moment: the
//                           two tell how far the child stands in for the
//                           program (it is this program, with more to load).
//   hand-over  a generated order list of about 5 MB and a style sheet that
//              renders it as an HTML table, TRANSFORM_RUNS times (default 7)
//              each, by turns:
//                in-process  the dialog offscreen in this program, from the
//                            click on Transform until the dialog has ended,
//                            the editor (--ishtml False) having taken MESSAGE,
//                            the plain-text rendering, and HTMLFILE (its pokes
//                            are acknowledged only after it has printed them),
//                            the heap trimmed before each run;
//                process     a child doing main.cpp's wiring, filling the three
//                            boxes and clicking Transform: its spawn to its exit;
//                pair        `xsltproc SHEET XML > out.htm`, then
//                            `korvel html2text out.htm > out.txt`.
//              The dialog's HTML file must equal xsltproc's byte for byte and the
//              MESSAGE the editor received must equal `korvel html2text`'s output.
//
// Usage: korvel_transform_dialog_bench TRANSFORM KORVEL [RUNS] [TRANSFORM_RUNS]
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/dde/DdeBusNames.h"
#include "platform/linux/host/RunningProgram.h"
#include "platform/linux/host/XdgFolders.h"
#include "standin/EventLines.h"
#include "support/PrivateBus.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/XDisplay.h"
#include "transform/app/TransformProgram.h"
#include "ui/Resources.h"

extern char** environ;

namespace {

using namespace korvel;
using namespace korvel::testing;
using transform_app::frmMain;
using transform_app::TransformProgram;
using transform_app::TransformProgramFolders;

using Environment = std::map<std::string, std::string>;

// CLOCK_MONOTONIC in nanoseconds: the parent's and the child's clock alike.
long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double Ms(long long ns) { return static_cast<double>(ns) / 1e6; }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Report(const char* what, std::vector<double> times, int runs) {
  if (times.empty()) {
    std::printf("  %-10s no run succeeded\n", what);
    return;
  }
  std::sort(times.begin(), times.end());
  std::printf("  %-10s median %8.1f ms   fastest %8.1f ms   slowest %8.1f ms   (%zu of %d runs)\n",
              what, Median(times), times.front(), times.back(), times.size(), runs);
}

// The peer's way of printing bytes.
std::string Escaped(const std::string& bytes) { return korvel::tool::EscapeEventText(bytes); }

// Spawns `program` with `overrides` over this program's environment (an empty
// value removes the variable), its standard output into `out_file` when one is
// named; answers the process id, or -1.
int Spawn(const std::string& program, const std::vector<std::string>& arguments,
          const Environment& overrides, const std::string& out_file = {},
          const std::string& err_file = {}) {
  Environment merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : overrides) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!out_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  if (!err_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Waits for `pid` to end; its exit status, or -1.
int WaitExit(int pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environment the programs run in: private folders, the private bus.
Environment ProgramEnvironment(const TempFolder& home, const std::string& bus,
                               const char* platform) {
  for (const char* sub : {"data", "config", "cache", "docs", "registry", "run"}) {
    ::mkdir(home.File(sub).c_str(), 0700);
  }
  Environment environment = PrivateHomeEnvironment(home, home.File("data/"));
  environment["XDG_RUNTIME_DIR"] = home.File("run");
  environment["KORVEL_DOCUMENTS_PATH"] = home.File("docs/");
  environment["KORVEL_WORK_PATH"] = home.File("cache/korvel/work/");
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
  environment["QT_QPA_PLATFORM"] = platform;
  return environment;
}

// `korvel peer editor` serving `service`, its events written to `events`
// (a file, not a pipe: a message of megabytes would fill a pipe nobody reads
// while the dialog waits for the poke's answer).
class Editor {
 public:
  Editor(const std::string& korvel, const PrivateBus& bus, const std::string& service,
         const std::string& ishtml, const std::string& events)
      : events_(events) {
    pid_ = Spawn(
        korvel,
        {"peer", "editor", "--service", service, "--location", "0|0|6000|8000", "--ishtml", ishtml},
        {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}}, events);
    ready_ =
        pid_ > 0 && bus.WaitForName(QString::fromStdString(dde_bus::BusNameOf(service)), 10000);
  }
  ~Editor() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      WaitExit(pid_);
    }
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  bool Ready() const { return ready_; }
  std::string Events() const { return ReadFileBytesIfAny(events_); }

 private:
  std::string events_;
  int pid_ = -1;
  bool ready_ = false;
};

// Until the editor has printed that it was asked for LOCATION, the last thing
// the program does before it shows its dialog. The editor's file is read every
// millisecond, so the figure is up to 1 ms late.
std::optional<double> LocationAsked(const Editor& editor, long long start) {
  while (NowNs() - start < 30000000000LL) {
    if (editor.Events().find("REQUEST LOCATION") != std::string::npos) return Ms(NowNs() - start);
    usleep(1000);
  }
  return std::nullopt;
}

void SetBox(frmMain& window, const char* name, const std::string& text) {
  if (auto* box = window.findChild<QLineEdit*>(name)) box->setText(QString::fromStdString(text));
}

bool ClickTransform(frmMain& window) {
  auto* button = window.findChild<QPushButton*>("cmdNext");
  if (button == nullptr) return false;
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

// main.cpp's wiring, in a child of this program.
std::unique_ptr<TransformProgram> WireAsMainDoes() {
  QApplication::setQuitOnLastWindowClosed(false);
  InitKorvelResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/transform.svg")));
  return std::make_unique<TransformProgram>(
      TransformProgramFolders{xdg::RegistryFolder(), xdg::AutostartFolder(), xdg::ProfileFolder()},
      QDBusConnection::sessionBus(), RunningProgramFile());
}

// Notes the first Show of the dialog and the first Expose of its window.
class FirstShown : public QObject {
 public:
  explicit FirstShown(frmMain& window) : window_(window) {}
  long long shown_ns = 0;
  long long exposed_ns = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == &window_ && shown_ns == 0) {
      shown_ns = NowNs();
    } else if (event->type() == QEvent::Expose && exposed_ns == 0 &&
               watched == window_.windowHandle()) {
      exposed_ns = NowNs();
      std::printf("shown %lld exposed %lld\n", shown_ns, exposed_ns);
      std::fflush(stdout);
      QCoreApplication::exit(0);
    }
    return false;
  }

 private:
  frmMain& window_;
};

int ShownChild(int argc, char** argv) {
  QApplication app(argc, argv);
  auto program = WireAsMainDoes();
  FirstShown watch(program->Window());
  app.installEventFilter(&watch);
  if (program->StartUp(argv[2]) != StartOutcome::kShown) return 1;
  return watch.exposed_ns != 0 ? 0 : QApplication::exec();
}

int HandOverChild(int argc, char** argv) {
  QApplication app(argc, argv);
  auto program = WireAsMainDoes();
  frmMain& window = program->Window();
  if (program->StartUp(argv[2]) != StartOutcome::kShown) return 1;
  SetBox(window, "txtXML", argv[3]);
  SetBox(window, "txtXSL", argv[4]);
  SetBox(window, "txtHTML", argv[5]);
  return ClickTransform(window) && window.Ended() ? 0 : 1;
}

// The order list of bench/Transform_bench.sh, `rows` rows.
std::string Orders(int rows) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<orders>\n";
  char line[512];
  for (int i = 1; i <= rows; ++i) {
    std::snprintf(line, sizeof line,
                  "  <order id=\"%d\"><customer>Customer %d &amp; S\xC3\xB6hne</customer>"
                  "<city>City %d</city><amount>%d.%02d</amount><note>note <b>%d</b></note>"
                  "</order>\n",
                  i, i % 977, i % 131, (i * 37) % 10000, i % 100, i);
    xml += line;
  }
  return xml + "</orders>\n";
}

constexpr char kTableSheet[] =
    R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>
  <xsl:template match="/orders">
    <html><head><title>Orders</title></head><body>
      <table>
        <tr><th>Id</th><th>Customer</th><th>City</th><th>Amount</th><th>Note</th></tr>
        <xsl:for-each select="order">
          <xsl:sort select="city"/>
          <tr class="{substring('oddeven', 1 + 3 * (position() mod 2), 4)}">
            <td><xsl:value-of select="@id"/></td>
            <td><xsl:value-of select="customer"/></td>
            <td><xsl:value-of select="city"/></td>
            <td align="right"><xsl:value-of select="format-number(amount, '#,##0.00')"/></td>
            <td><xsl:copy-of select="note/node()"/></td>
          </tr>
        </xsl:for-each>
      </table>
      <p>Total: <xsl:value-of select="format-number(sum(order/amount), '#,##0.00')"/></p>
    </body></html>
  </xsl:template>
</xsl:stylesheet>
)xsl";

// The X server's MapNotify for a top-level window of class "transform".
class MapWatch {
 public:
  MapWatch() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    ok_ = error == nullptr;
    std::free(error);
  }
  ~MapWatch() { xcb_disconnect(connection_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  bool Ok() const { return ok_; }

  // The time of the next such map, or nothing after `timeout_ms`.
  std::optional<long long> NextMap(int timeout_ms) {
    const long long deadline = NowNs() + timeout_ms * 1000000LL;
    while (NowNs() < deadline) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (event == nullptr) {
        if (xcb_connection_has_error(connection_)) return std::nullopt;
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&fd, 1, 50);
        continue;
      }
      const long long at = NowNs();
      const bool map = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
      xcb_window_t window = 0;
      bool override_redirect = false;
      if (map) {
        const auto* notify = reinterpret_cast<xcb_map_notify_event_t*>(event);
        window = notify->window;
        override_redirect = notify->override_redirect;
      }
      std::free(event);
      if (map && !override_redirect && ClassOf(window).find("transform") != std::string::npos) {
        return at;
      }
    }
    return std::nullopt;
  }

 private:
  std::string ClassOf(xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr);
    if (reply == nullptr) return {};
    std::string klass(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return klass;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  bool ok_ = false;
};

void StopProgram(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  WaitExit(pid);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--shown-child") == 0) return ShownChild(argc, argv);
  if (argc == 6 && std::strcmp(argv[1], "--hand-over-child") == 0) {
    return HandOverChild(argc, argv);
  }
  if (argc < 3) {
    std::fputs("usage: korvel_transform_dialog_bench TRANSFORM KORVEL [RUNS] [TRANSFORM_RUNS]\n",
               stderr);
    return 2;
  }
  const std::string transform = argv[1];
  const std::string korvel = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  const int transform_runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
  const std::string problem = XDisplay::Start();
  if (!problem.empty()) {
    std::fprintf(stderr, "korvel_transform_dialog_bench: %s\n", problem.c_str());
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PrivateBus bus;
  bool all_well = true;
  int service_number = 0;
  auto next_service = [&] { return "Bench" + std::to_string(++service_number); };

  std::vector<double> xcb_ms, exposed_ms, show_ms, location_ms, child_location_ms;
  {
    MapWatch maps;
    if (!maps.Ok()) std::fputs("cannot watch the X display's maps\n", stderr);
    for (int run = 0; run < runs && maps.Ok(); ++run) {
      TempFolder home;
      const std::string service = next_service();
      Editor editor(korvel, bus, service, "False", home.File("events"));
      if (!editor.Ready()) continue;
      const long long start = NowNs();
      const int pid = Spawn(transform, {"/S:" + service},
                            ProgramEnvironment(home, bus.Address(), "xcb"), {}, home.File("err"));
      if (const auto mapped = maps.NextMap(30000)) xcb_ms.push_back(Ms(*mapped - start));
      StopProgram(pid);
    }
  }
  for (int run = 0; run < runs; ++run) {
    TempFolder home;
    const std::string service = next_service();
    Editor editor(korvel, bus, service, "False", home.File("events"));
    if (!editor.Ready()) continue;
    const long long start = NowNs();
    const int pid = Spawn(self, {"--shown-child", "/S:" + service},
                          ProgramEnvironment(home, bus.Address(), "offscreen"),
                          home.File("child-out"), home.File("child-err"));
    if (const auto asked = LocationAsked(editor, start)) child_location_ms.push_back(*asked);
    WaitExit(pid);
    long long shown = 0, exposed = 0;
    if (std::sscanf(ReadFileBytesIfAny(home.File("child-out")).c_str(), "shown %lld exposed %lld",
                    &shown, &exposed) == 2) {
      show_ms.push_back(Ms(shown - start));
      exposed_ms.push_back(Ms(exposed - start));
    }
  }
  for (int run = 0; run < runs; ++run) {
    TempFolder home;
    const std::string service = next_service();
    Editor editor(korvel, bus, service, "False", home.File("events"));
    if (!editor.Ready()) continue;
    const long long start = NowNs();
    const int pid =
        Spawn(transform, {"/S:" + service}, ProgramEnvironment(home, bus.Address(), "offscreen"),
              {}, home.File("err"));
    if (const auto asked = LocationAsked(editor, start)) location_ms.push_back(*asked);
    StopProgram(pid);
  }
  std::printf("From the start until the dialog is shown (%s)\n", transform.c_str());
  Report("xcb", xcb_ms, runs);
  Report("offscreen", exposed_ms, runs);
  Report("(its Show)", show_ms, runs);
  Report("location", location_ms, runs);
  Report("(child's)", child_location_ms, runs);
  all_well = all_well && static_cast<int>(xcb_ms.size()) == runs &&
             static_cast<int>(exposed_ms.size()) == runs &&
             static_cast<int>(location_ms.size()) == runs;

  // The hand-over of a document of about 5 MB.
  TempFolder work;
  for (const char* sub : {"data", "config", "cache", "docs", "registry"}) {
    ::mkdir(work.File(sub).c_str(), 0700);
  }
  const std::string xml = work.File("orders.xml");
  const std::string xsl = work.File("table.xsl");
  WriteFileBytes(xml, Orders(34000));
  WriteFileBytes(xsl, kTableSheet);
  for (const auto& [name, value] : ProgramEnvironment(work, bus.Address(), "offscreen")) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else if (name != "DBUS_SESSION_BUS_ADDRESS") {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  std::vector<double> in_process_ms, process_ms, pair_ms;
  bool html_same = true, message_same = true, process_same = true;
  std::string html_difference;
  for (int run = 0; run < transform_runs; ++run) {
    const std::string tag = std::to_string(run);
    // The pair first: its output is what the dialog's is compared with.
    const std::string pair_html = work.File("pair" + tag + ".htm");
    const std::string pair_text = work.File("pair" + tag + ".txt");
    long long start = NowNs();
    const int xsltproc_status = WaitExit(Spawn("xsltproc", {xsl, xml}, {}, pair_html));
    const int html2text_status = WaitExit(Spawn(korvel, {"html2text", pair_html}, {}, pair_text));
    if (xsltproc_status == 0 && html2text_status == 0) pair_ms.push_back(Ms(NowNs() - start));
    const std::string expected_html = ReadFileBytesIfAny(pair_html);
    const std::string expected_message = "POKE MESSAGE " + Escaped(ReadFileBytesIfAny(pair_text));

    {
      const std::string service = next_service();
      const std::string output = work.File("docs/dialog" + tag + ".htm");
      Editor editor(korvel, bus, service, "False", work.File("events" + tag));
      if (!editor.Ready()) continue;
      auto program = std::make_unique<TransformProgram>(
          TransformProgramFolders{work.File("registry/"), work.File("autostart/"),
                                  work.File("profiles/")},
          bus.Connection(), work.File("lib/transform"));
      frmMain& window = program->Window();
      if (program->StartUp("/S:" + service) != StartOutcome::kShown) continue;
      SetBox(window, "txtXML", xml);
      SetBox(window, "txtXSL", xsl);
      SetBox(window, "txtHTML", output);
      QTest::qWait(50);
      // The last run's memory goes back to the system first: a user's run is
      // a fresh program's, whose heap has yet to grow to the document's size
      // (kept, a grown heap makes the later runs some 40% faster).
      malloc_trim(0);
      start = NowNs();
      const bool clicked = ClickTransform(window);
      const long long end = NowNs();
      const std::string events = editor.Events();
      const bool handed_over = events.find("POKE HTMLFILE " + Escaped(output)) != std::string::npos;
      if (clicked && window.Ended() && handed_over) in_process_ms.push_back(Ms(end - start));
      const std::string html = ReadFileBytesIfAny(output);
      if (html != expected_html) {
        html_same = false;
        html_difference =
            "sizes " + std::to_string(html.size()) + " and " + std::to_string(expected_html.size());
      }
      if (events.find(expected_message + "\n") == std::string::npos) message_same = false;
      program.reset();
      ::unlink(output.c_str());
    }
    {
      const std::string service = next_service();
      const std::string output = work.File("docs/process" + tag + ".htm");
      Editor editor(korvel, bus, service, "False", work.File("process-events" + tag));
      if (!editor.Ready()) continue;
      start = NowNs();
      const int status = WaitExit(
          Spawn(self, {"--hand-over-child", "/S:" + service, xml, xsl, output},
                ProgramEnvironment(work, bus.Address(), "offscreen"), {}, work.File("child-err")));
      const long long end = NowNs();
      const std::string events = editor.Events();
      if (status == 0 && events.find("POKE HTMLFILE " + Escaped(output)) != std::string::npos) {
        process_ms.push_back(Ms(end - start));
      }
      if (ReadFileBytesIfAny(output) != expected_html ||
          events.find(expected_message + "\n") == std::string::npos) {
        process_same = false;
      }
      ::unlink(output.c_str());
    }
    ::unlink(pair_html.c_str());
    ::unlink(pair_text.c_str());
  }
  struct stat input {};
  stat(xml.c_str(), &input);
  std::printf("The hand-over of %lld bytes of XML, plain-text message (%d runs each, by turns)\n",
              static_cast<long long>(input.st_size), transform_runs);
  Report("in-process", in_process_ms, transform_runs);
  Report("process", process_ms, transform_runs);
  Report("pair", pair_ms, transform_runs);
  const double pair = Median(pair_ms);
  if (pair > 0) {
    std::printf("  ratio of medians: in-process / pair %.2f, process / pair %.2f\n",
                Median(in_process_ms) / pair, Median(process_ms) / pair);
  }
  std::printf("  HTML file equals xsltproc's byte for byte: %s%s\n", html_same ? "yes" : "NO, ",
              html_same ? "" : html_difference.c_str());
  std::printf("  MESSAGE equals korvel html2text's output: %s\n", message_same ? "yes" : "NO");
  std::printf("  the child's file and MESSAGE the same: %s\n", process_same ? "yes" : "NO");
  all_well = all_well && html_same && message_same && process_same &&
             static_cast<int>(in_process_ms.size()) == transform_runs &&
             static_cast<int>(process_ms.size()) == transform_runs &&
             static_cast<int>(pair_ms.size()) == transform_runs;
  return all_well ? 0 : 1;
}
