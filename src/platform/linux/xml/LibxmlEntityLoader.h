#pragma once
// The one way libxml2 opens what a document pulls in (its DTD, external
// entities) and, through libxslt's loader, what a style sheet pulls in
// (xsl:import, xsl:include, document()):
//   1. the XML catalogs answer first: a copy they hold is local and trusted;
//   2. what a document from the network names must lie at that document's
//      origin (scheme, host, port), redirects included; anything else is not
//      loaded. A local document reads local files and the network;
//   3. only http, https and local files are read.
// A DTD or entity that is not loaded leaves the document without it (noted
// for the load's warnings); an import or document() that is refused fails
// the transformation with a message naming it.
namespace korvel::libxml {

// Installs both loaders for the whole process; once is enough, more is
// harmless.
void InstallEntityLoaders();

}  // namespace korvel::libxml
