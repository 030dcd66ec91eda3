// transform, the XML Transformer: an add-on the message editor starts with
// "/S:" and its DDE service name; "/INSTALL" registers it with the editor.
#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <string>

#include "platform/linux/host/RunningProgram.h"
#include "platform/linux/host/XdgFolders.h"
#include "transform/app/TransformProgram.h"
#include "ui/Resources.h"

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

  // Registering runs from scripts and installers, where there is no display.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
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
