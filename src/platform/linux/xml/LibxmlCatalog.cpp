/*
 * Looks up a resource's local copy in libxml2's catalogs, first by public and system identifier,
 * then by URI if that finds nothing.
 */
#include "platform/linux/xml/LibxmlCatalog.h"

#include <libxml/catalog.h>
#include <libxml/globals.h>

#include <memory>

namespace korvel::libxml {

namespace {

std::string Taken(xmlChar* text) {
  if (text == nullptr) return {};
  // Frees libxml2's string once it is copied, even if building the std::string throws.
  const std::unique_ptr<xmlChar, xmlFreeFunc> owned(text, xmlFree);
  return reinterpret_cast<const char*>(text);
}

}  // namespace

std::string CatalogCopyOf(const char* url, const char* public_id) {
  if (url == nullptr && public_id == nullptr) return {};
  const auto* system = reinterpret_cast<const xmlChar*>(url);
  std::string copy = Taken(xmlCatalogResolve(reinterpret_cast<const xmlChar*>(public_id), system));
  // Style sheets are listed by URI rather than by system identifier.
  if (copy.empty() && url != nullptr) copy = Taken(xmlCatalogResolveURI(system));
  return copy;
}

}  // namespace korvel::libxml
