// transform, the XML Transformer: an add-on the message editor starts with
// "/S:" and its DDE service name; "/INSTALL" registers it with the editor.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ProductVersion.h"
#include "base/ProgramInfoRequest.h"
#include "platform/linux/host/RunningProgram.h"
#include "platform/linux/host/XdgFolders.h"
#include "platform/linux/qt/RuntimeFolderNotice.h"
#include "transform/app/TransformProgram.h"
#include "ui/Resources.h"

namespace {

constexpr char kUsage[] = R"(Usage: transform /S:SERVICE
  or:  transform /INSTALL
  or:  transform [--help | --version]
The XML Transformer, an add-on of the Korvel message editor: transforms an XML
file with an XSL style sheet and hands the result to the editor as the
message's text or HTML. The editor starts it with /S: and the name of its DDE
service on the session bus; started any other way it shows why it cannot work
and ends.

Options:
  /S:SERVICE  work for the editor serving SERVICE (capital S)
  /INSTALL    register the program as an editor add-on and end (any case)
  --help      print this text and exit
  --version   print the version and exit
Without arguments it registers itself, then shows the refusal.

Environment:
  KORVEL_DATA_PATH
      the data folder; kv.dat there keeps the folders last picked
  KORVEL_DOCUMENTS_PATH
      where the pickers start the first time
  KORVEL_REGISTRY_ROOT, KORVEL_REGISTRY_DIR
      where the registration is written
  DBUS_SESSION_BUS_ADDRESS
      the session bus it shares with the editor
)";

}  // namespace

int main(int argc, char** argv) {
  using namespace korvel;
  using namespace korvel::transform_app;
  // The argument text as the editor's command line gives it, taken before Qt
  // removes the arguments it reads itself.
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }

  // Answered before Qt starts: asking needs no display, no bus and no registry.
  switch (ProgramInfoRequestIn(arguments)) {
    case ProgramInfoRequest::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case ProgramInfoRequest::kVersion:
      std::printf("transform %s\n", product::kVersion);
      return 0;
    case ProgramInfoRequest::kNone:
      break;
  }

  // Registering runs from scripts and installers, where there is no display.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  ExplainMissingRuntimeFolder("transform", "");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  InitKorvelResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/transform.svg")));

  TransformProgram program({xdg::RegistryFolder(), xdg::AutostartFolder(), xdg::ProfileFolder()},
                           QDBusConnection::sessionBus(), RunningProgramFile());
  QObject::connect(&program.Window(), &frmMain::ProgramEnded, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  if (program.StartUp(arguments) != StartOutcome::kShown) return 0;
  return program.Window().Ended() ? 0 : QApplication::exec();
}
