/*
 * Forwards each property to the host on every call and caches nothing, passing the five folder
 * paths through WithTrailingSeparator so that callers can append a file name directly.
 */
#include "shared/cEnvironment.h"

#include "base/Folders.h"

namespace korvel {

std::string cEnvironment::DataPath() const { return WithTrailingSeparator(host_.DataPath()); }
std::string cEnvironment::ProgramPath() const {
  return WithTrailingSeparator(host_.ProgramPath());
}
// Unlike the folders, this path and the next are returned exactly as the host gives them.
std::string cEnvironment::MailerPath() const { return host_.MailerPath(); }
std::string cEnvironment::SubscriberProgramPath() const { return host_.SubscriberProgramPath(); }
std::string cEnvironment::JobMessagePath() const {
  return WithTrailingSeparator(host_.JobMessagePath());
}
std::int32_t cEnvironment::RegistryRoot() const { return host_.RegistryRoot(); }
std::string cEnvironment::DocumentsPath() const {
  return WithTrailingSeparator(host_.DocumentsPath());
}
std::string cEnvironment::WorkPath() const { return WithTrailingSeparator(host_.WorkPath()); }

}  // namespace korvel
