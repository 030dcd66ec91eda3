/*
 * Works out the per-user folders afresh on each call, from environment variables with fallbacks
 * under the home folder. The home folder feeds the config, data and cache folders; the config
 * folder in turn locates user-dirs.dirs and the product's own folders. Nothing is created here, so
 * an answered folder may not exist.
 */
#include "platform/linux/host/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

#include "base/Folders.h"

namespace korvel::xdg {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The base-directory rules ignore relative paths: they would depend on where a
// program happens to be started.
std::string AbsoluteVariableOr(const char* name, const std::string& fallback) {
  std::string value = Variable(name);
  if (value.empty() || value.front() != '/') return WithTrailingSeparator(fallback);
  return WithTrailingSeparator(value);
}

// A line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string DocumentsFromUserDirs(const std::string& home) {
  std::ifstream in(ConfigHome() + "user-dirs.dirs");
  std::string line;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  // A file that cannot be opened fails the first read and ends in the empty answer, which
  // DocumentsFolder turns into the home folder.
  while (std::getline(in, line)) {
    if (line.rfind(kKey, 0) != 0) continue;
    std::string_view value(line);
    value.remove_prefix(kKey.size());
    // The first line with the key decides. A lone quote would pass as both front and back, and
    // size() - 2 would then wrap, hence the length test.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      // `home` ends in "/", which is dropped because the rest brings its own: /home/u/ and
      // $HOME/Documents give /home/u/Documents/.
      return WithTrailingSeparator(home.substr(0, home.size() - 1) + std::string(value.substr(5)));
    }
    if (!value.empty() && value.front() == '/') return WithTrailingSeparator(std::string(value));
    return {};
  }
  return {};
}

// The product's own settings are taken as given, relative or not.
std::string VariableOr(const char* name, const std::string& fallback) {
  std::string value = Variable(name);
  return WithTrailingSeparator(value.empty() ? fallback : value);
}

}  // namespace

std::string HomeFolder() {
  std::string home = Variable("HOME");
  if (home.empty()) {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) home = entry->pw_dir;
  }
  // The last resort "/" keeps the result non-empty, which the size() - 1 in DocumentsFromUserDirs
  // relies on.
  return home.empty() ? std::string("/") : WithTrailingSeparator(std::move(home));
}

std::string ConfigHome() { return AbsoluteVariableOr("XDG_CONFIG_HOME", HomeFolder() + ".config"); }
std::string DataHome() { return AbsoluteVariableOr("XDG_DATA_HOME", HomeFolder() + ".local/share"); }
std::string CacheHome() { return AbsoluteVariableOr("XDG_CACHE_HOME", HomeFolder() + ".cache"); }

std::string DocumentsFolder() {
  const std::string home = HomeFolder();
  std::string documents = DocumentsFromUserDirs(home);
  return documents.empty() ? home : documents;
}

std::string RegistryFolder() {
  return VariableOr("KORVEL_REGISTRY_DIR", ConfigHome() + "korvel/registry");
}
std::string ProfileFolder() { return VariableOr("KORVEL_PROFILE_DIR", ConfigHome() + "korvel"); }
std::string AutostartFolder() { return ConfigHome() + "autostart/"; }

}  // namespace korvel::xdg
