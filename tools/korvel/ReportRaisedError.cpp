/*
 * Prints a raised error as tab-separated number, source and description on stderr, and gives
 * kFailed to return.
 */
#include <cstdio>

#include "Commands.h"
#include "base/RaisedError.h"

namespace korvel::tool {

int ReportRaisedError(const RaisedError& error) {
  std::fprintf(stderr, "%d\t%s\t%s\n", error.Number(), error.Source().c_str(),
               error.Description().c_str());
  return kFailed;
}

}  // namespace korvel::tool
