#pragma once
// msxsl:script blocks hold code in a scripting language that cannot run here.
// A style sheet that only carries one transforms as before; one that calls a
// function of a script block stops with a report that names the function,
// rather than with an unknown-function message that would leave its author
// guessing.
#include <libxslt/xsltInternals.h>

namespace korvel::libxml {

// Called for each transformation, after its context is created and before it
// runs. Does nothing for a style sheet without script blocks. A call of a
// script function then fails the transformation; function-available() still
// answers true for it, as it did where the script could run.
void RefuseScriptCalls(xsltTransformContextPtr context);

}  // namespace korvel::libxml
