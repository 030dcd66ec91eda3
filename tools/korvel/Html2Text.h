#pragma once
// `korvel html2text [FILE]`: the plain-text rendering of an HTML document, as a
// plain-text message receives it, written to standard output byte for byte.
#include "Commands.h"

namespace korvel::tool {

// Needs no backend: it runs in the tool itself, which loads none.
int RunHtml2Text(const Words& words);

}  // namespace korvel::tool
