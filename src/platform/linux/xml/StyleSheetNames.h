#pragma once
// Names with spaces in style sheets. Style sheets of the Windows era live in
// folders such as "My Documents" and name their neighbours as they are
// ("sub dir/x.xsl"); libxslt resolves such a name as a URI reference, which a
// space makes invalid: xsl:include and xsl:import fail to compile, document()
// answers nothing. The spaces are escaped before the names are resolved (a
// local file is then still found: its name is unescaped when opened).
#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

namespace korvel::libxml {

// Escapes the spaces in the hrefs of a style sheet's xsl:include and
// xsl:import elements.
void EscapeStyleSheetNames(xmlDocPtr stylesheet);

// Does the same for every style sheet libxslt loads itself (those included or
// imported). Once per process, before the first compilation.
void EscapeNamesOfLoadedStyleSheets();

// Makes document() in this transformation escape the spaces of the names it
// is given.
void EscapeDocumentFunctionNames(xsltTransformContextPtr context);

}  // namespace korvel::libxml
