/*
 * Answers where the product's folders and programs are, reading the environment variables again on
 * each call, so a change shows at the next one. Some defaults build on other answers: moving the
 * data folder also moves the job messages, unless those have their own variable. Paths are not
 * checked for existence or created here; only the registry root's value is checked.
 */
#include "platform/linux/host/LinuxHostEnvironment.h"

#include <cstdlib>

#include "platform/RegistryStore.h"
#include "platform/linux/host/RunningProgram.h"
#include "platform/linux/host/XdgFolders.h"
#include "base/Folders.h"
#include "base/RaisedError.h"
#include "base/RegistryRootNames.h"

namespace korvel {

namespace {

// Set and not empty: an empty variable is taken as not set, so that exporting
// KORVEL_DATA_PATH= does not point the programs at the current folder.
const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Folders are answered as found; the host environment component ends them in
// the separator.
std::string FolderSetting(const char* name, const std::string& fallback) {
  const char* value = Setting(name);
  // The caller has already computed the fallback, even when the variable is set and it goes
  // unused.
  return value ? std::string(value) : fallback;
}

}  // namespace

std::string LinuxHostEnvironment::DataPath() const {
  return FolderSetting("KORVEL_DATA_PATH", xdg::DataHome() + "korvel/");
}

std::string LinuxHostEnvironment::ProgramPath() const {
  return FolderSetting("KORVEL_PROGRAM_PATH", ProductProgramFolder());
}

std::string LinuxHostEnvironment::MailerPath() const {
  const char* value = Setting("KORVEL_MAILER_PATH");
  // The variable replaces the whole path, file name included, not just the folder.
  return value ? std::string(value) : ProgramPath() + ProgramFileName("kvmailer");
}

std::string LinuxHostEnvironment::SubscriberProgramPath() const {
  // There is no default here: an empty string tells the caller that no program is set.
  const char* value = Setting("KORVEL_SUBSCRIBER_PROGRAM_PATH");
  return value ? std::string(value) : std::string();
}

std::string LinuxHostEnvironment::JobMessagePath() const {
  // DataPath() may come back without a final separator, so one is added before joining: /srv/kv
  // gives /srv/kv/messages/.
  return FolderSetting("KORVEL_JOB_MESSAGE_PATH", WithTrailingSeparator(DataPath()) + "messages/");
}

std::int32_t LinuxHostEnvironment::RegistryRoot() const {
  const char* value = Setting("KORVEL_REGISTRY_ROOT");
  if (!value) return static_cast<std::int32_t>(RegistryRoot::kCurrentUser);
  const auto root = ParseRegistryRoot(value);
  // A set but unreadable name raises an error; falling back to the current user would quietly use
  // a different root than the one asked for.
  if (!root) {
    throw RaisedError(5, "cEnvironment",
                      std::string("KORVEL_REGISTRY_ROOT does not name a registry root: '") + value +
                          "'");
  }
  return *root;
}

std::string LinuxHostEnvironment::DocumentsPath() const {
  return FolderSetting("KORVEL_DOCUMENTS_PATH", xdg::DocumentsFolder());
}

std::string LinuxHostEnvironment::WorkPath() const {
  return FolderSetting("KORVEL_WORK_PATH", xdg::CacheHome() + "korvel/work/");
}

}  // namespace korvel
