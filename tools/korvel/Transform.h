#pragma once
// `korvel transform XML XSL [OUT]`: the dialog's transformation on its own.
#include "Commands.h"
#include "platform/XmlEngine.h"

namespace korvel::tool {

// Uses the libxml2 engine with the settings of the environment.
int RunTransform(const Words& words, Backends& backends);

// The transformation with a given engine: the output to OUT or standard
// output; on failure the raised number and the report on standard error.
int RunTransformWith(const Words& words, XmlEngine& engine);

}  // namespace korvel::tool
