/*
 * Builds the members in the order the header declares them, so the startup and workflow objects
 * are handed only parts that already exist.
 */
#include "transform/app/TransformProgram.h"

namespace korvel::transform_app {

TransformProgram::TransformProgram(const TransformProgramFolders& folders,
                                   const QDBusConnection& bus, const std::string& program_file)
    : registry_(folders.registry, folders.autostart),
      profiles_(folders.profiles),
      dde_(bus),
      engine_(LibxmlEngine::SettingsFromEnvironment(), LibxmlEngine::LimitsFromEnvironment()),
      startup_({registry_, profiles_, environment_, dde_, window_}, program_file),
      workflow_({startup_, window_, engine_, files_, processes_, environment_, pump_}) {
  // Built before both objects, the window can take their pointers only now.
  window_.Bind(&startup_, &workflow_);
}

}  // namespace korvel::transform_app
