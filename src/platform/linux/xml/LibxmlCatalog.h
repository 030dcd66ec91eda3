#pragma once
// The system's XML catalogs (/etc/xml/catalog, or those XML_CATALOG_FILES
// names): local copies of well-known DTDs, entity sets and style sheets, so
// that documents naming them by public identifier or web URL load offline.
#include <string>

namespace korvel::libxml {

// The local copy the catalogs hold for a resource named by `url` (a system
// identifier or URI) and `public_id`; either may be null. Empty when they
// hold none.
std::string CatalogCopyOf(const char* url, const char* public_id);

}  // namespace korvel::libxml
