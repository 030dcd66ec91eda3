#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "Commands.h"
#include "base/RaisedError.h"
#include "base/RegistryRootNames.h"
#include "shared/cEnvironment.h"

namespace korvel::tool {

int RunEnv(const Words& words, Backends& backends) {
  if (!words.empty()) {
    std::fputs("usage: korvel env\n", stderr);
    return kUsage;
  }
  const cEnvironment environment(backends.environment);
  int status = kOk;
  // Each value on its own: one that cannot be told is reported and the rest
  // still printed, as the programs' start-up goes on past such a value.
  const auto show = [&](const char* name, const std::function<std::string()>& value) {
    try {
      std::printf("%s=%s\n", name, value().c_str());
    } catch (const RaisedError& error) {
      std::printf("%s=\n", name);
      std::fprintf(stderr, "%s: %d\t%s\t%s\n", name, error.Number(), error.Source().c_str(),
                   error.Description().c_str());
      status = kFailed;
    }
  };
  // The programs the product starts: one that is not there fails only later,
  // when it is due, so it is said now. Standard output stays NAME=VALUE lines
  // for the scripts that read them.
  const auto show_started = [&](const char* name, const std::function<std::string()>& value) {
    show(name, [&] {
      std::string path = value();
      std::error_code error;
      if (!path.empty() && !std::filesystem::exists(path, error)) {
        std::fprintf(stderr, "korvel: %s %s does not exist\n", name, path.c_str());
      }
      return path;
    });
  };
  show("DataPath", [&] { return environment.DataPath(); });
  show_started("ProgramPath", [&] { return environment.ProgramPath(); });
  show_started("MailerPath", [&] { return environment.MailerPath(); });
  show_started("SubscriberProgramPath", [&] { return environment.SubscriberProgramPath(); });
  show("JobMessagePath", [&] { return environment.JobMessagePath(); });
  show("RegistryRoot", [&] {
    const auto root = environment.RegistryRoot();
    return RegistryRootName(root) + " (" + std::to_string(root) + ")";
  });
  show("DocumentsPath", [&] { return environment.DocumentsPath(); });
  show("WorkPath", [&] { return environment.WorkPath(); });
  std::printf("RegistryFolder=%s\n", backends.registry_folder.c_str());
  std::printf("ProfileFolder=%s\n", backends.profile_folder.c_str());
  std::printf("AutostartFolder=%s\n", backends.autostart_folder.c_str());
  return status;
}

}  // namespace korvel::tool
