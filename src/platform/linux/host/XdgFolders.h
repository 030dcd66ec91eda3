#pragma once
// The per-user folders of the XDG base-directory layout, and the product's
// folders placed in them. Every folder is answered ending in "/".
#include <string>

namespace korvel::xdg {

std::string HomeFolder();
std::string ConfigHome();   // $XDG_CONFIG_HOME, else ~/.config/
std::string DataHome();     // $XDG_DATA_HOME, else ~/.local/share/
std::string CacheHome();    // $XDG_CACHE_HOME, else ~/.cache/
std::string DocumentsFolder();  // XDG_DOCUMENTS_DIR of user-dirs.dirs, else the home folder

// $KORVEL_REGISTRY_DIR, else ConfigHome() + "korvel/registry/".
std::string RegistryFolder();
// $KORVEL_PROFILE_DIR, else ConfigHome() + "korvel/".
std::string ProfileFolder();
// ConfigHome() + "autostart/".
std::string AutostartFolder();

}  // namespace korvel::xdg
