#pragma once
// Everything the transform program is made of, wired together: the Linux
// backends, the dialog, and the add-on's core over them. main.cpp builds one
// on the user's folders and session bus; tests build one on their own.
#include <QDBusConnection>
#include <string>

#include "platform/linux/dde/QtDbusDde.h"
#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/processes/ProcProcesses.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/qt/QtPump.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "platform/linux/xml/LibxmlEngine.h"
#include "transform/TransformStartup.h"
#include "transform/TransformWorkflow.h"
#include "transform/app/frmMain.h"

namespace korvel::transform_app {

struct TransformProgramFolders {
  std::string registry;   // the registry's hives
  std::string autostart;  // where the Run key's entries live
  std::string profiles;   // where bare settings-file names resolve
};

class TransformProgram {
 public:
  // `program_file` is the path the add-on registers itself under.
  TransformProgram(const TransformProgramFolders& folders, const QDBusConnection& bus,
                   const std::string& program_file);
  TransformProgram(const TransformProgram&) = delete;
  TransformProgram& operator=(const TransformProgram&) = delete;

  StartOutcome StartUp(const std::string& arguments) { return startup_.StartUp(arguments); }

  frmMain& Window() { return window_; }
  TransformStartup& Startup() { return startup_; }

 private:
  SqliteRegistryStore registry_;
  PosixProfileFiles profiles_;
  LinuxHostEnvironment environment_;
  QtDbusDde dde_;
  PosixFileSystem files_;
  ProcProcesses processes_;
  QtPump pump_;
  LibxmlEngine engine_;
  frmMain window_;
  TransformStartup startup_;
  TransformWorkflow workflow_;
};

}  // namespace korvel::transform_app
