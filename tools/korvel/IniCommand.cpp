#include <cstdio>

#include "Commands.h"
#include "shared/modTools.h"

namespace korvel::tool {

int RunIni(const Words& words, Backends& backends) {
  const std::string action = words.empty() ? std::string() : words[0];
  if (action == "get" && (words.size() == 4 || words.size() == 5)) {
    const std::string value = modTools::ReadIniValue(backends.profiles, words[1], words[2],
                                                     words[3], words.size() == 5 ? words[4] : "");
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputc('\n', stdout);
    return kOk;
  }
  // The write itself is silent about failure, as it is for the programs; the
  // tool reads the value back to tell the user whether it took.
  if (action == "set" && words.size() == 5) {
    modTools::WriteIniValue(backends.profiles, words[1], words[2], words[3], words[4]);
    if (backends.profiles.GetString(words[1], words[2], words[3], "\x01", 2) == "\x01") {
      std::fprintf(stderr, "korvel: could not write to '%s'\n", words[1].c_str());
      return kFailed;
    }
    return kOk;
  }
  if (action == "delete" && words.size() == 4) {
    modTools::WriteIniValue(backends.profiles, words[1], words[2], words[3], std::nullopt);
    return kOk;
  }
  std::fputs(
      "usage: korvel ini get FILE SECTION KEY [DEFAULT]\n"
      "       korvel ini set FILE SECTION KEY VALUE\n"
      "       korvel ini delete FILE SECTION KEY\n",
      stderr);
  return kUsage;
}

}  // namespace korvel::tool
