/*
 * Maps the whole argument text to a request by exact comparison, so "--Help" gives kNone.
 */
#include "base/ProgramInfoRequest.h"

namespace korvel {

ProgramInfoRequest ProgramInfoRequestIn(std::string_view arguments) {
  if (arguments == "--help") return ProgramInfoRequest::kHelp;
  if (arguments == "--version") return ProgramInfoRequest::kVersion;
  return ProgramInfoRequest::kNone;
}

}  // namespace korvel
