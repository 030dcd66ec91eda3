#pragma once
// Every program answers "--help" and "--version" when that is its whole
// argument text. The programs' other argument texts keep the rules they have
// (KVSdlr reads none, transform reads "/INSTALL" and "/S:"), so only the exact
// text counts: a near miss goes on to the program's own start-up.
#include <string_view>

namespace korvel {

enum class ProgramInfoRequest {
  kNone,     // start as usual
  kHelp,     // print the usage and end
  kVersion,  // print "<program> <version>" and end
};

// `arguments` is the program's arguments joined by one blank each.
ProgramInfoRequest ProgramInfoRequestIn(std::string_view arguments);

}  // namespace korvel
