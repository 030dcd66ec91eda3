#include "platform/linux/xml/LibxmlEntityLoader.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxslt/documents.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <mutex>
#include <new>
#include <string>

#include "platform/linux/xml/LibxmlCatalog.h"
#include "platform/linux/xml/LibxmlErrors.h"
#include "platform/linux/xml/LibxmlFetch.h"
#include "platform/linux/xml/LibxmlLoadScope.h"

namespace korvel::libxml {

namespace {

xmlExternalEntityLoader libxml_loader = nullptr;
xsltDocLoaderFunc libxslt_loader = nullptr;

// The origin, if any, that what is opened next must lie at.
struct Bound {
  bool bounded = false;
  Origin origin;
  const Origin* Get() const { return bounded ? &origin : nullptr; }
};

Bound RemoteBound(const std::string& name) {
  if (!IsRemoteUrl(name)) return {};
  return {true, OriginOf(name)};
}

// The innermost named input decides: a DTD fetched for a document bounds its
// own parameter entities, and a local input (the document itself, or a
// catalog copy) reads anywhere. Without one (a general entity gets a parser
// of its own, and so does a DTD read again for validation) the current load
// decides.
Bound BoundFor(xmlParserCtxtPtr parser, LoadScope* scope) {
  // Taken first: the document's own opening comes once, catalog copy or not.
  const bool own_opening = scope != nullptr && scope->TakeOwnOpening();
  if (parser != nullptr) {
    for (int i = parser->inputNr - 1; i >= 0; --i) {
      const xmlParserInputPtr input = parser->inputTab[i];
      if (input != nullptr && input->filename != nullptr) return RemoteBound(input->filename);
    }
  }
  if (scope == nullptr) return {};
  if (own_opening) {
    const Origin* named_from = scope->NamedFrom();
    return named_from != nullptr ? Bound{true, *named_from} : Bound{};
  }
  return scope->IsRemote() ? Bound{true, scope->DocumentOrigin()} : Bound{};
}

// The parser is reading its document's external subset (not an entity the
// subset names).
bool IsExternalSubset(xmlParserCtxtPtr parser) {
  return parser != nullptr && parser->inSubset == 2 && parser->inputNr <= 1;
}

void NoteMissing(xmlParserCtxtPtr parser, std::string url, std::string reason, bool refused) {
  if (LoadScope* scope = LoadScope::Current()) {
    scope->NoteMissing({std::move(url), std::move(reason), refused, IsExternalSubset(parser)});
  }
}

std::string RefusalReason(const std::string& url, const Origin& origin) {
  return url + " is refused: it is not at " + origin.Text() +
         ", the origin of the document that names it.";
}

// Opens `url`: over the network with the engine's own fetch, within `bound`
// (nullptr: anywhere); anything else with libxml2's own loader.
xmlParserInputPtr Open(xmlParserCtxtPtr parser, const char* url, const char* public_id,
                       const Origin* bound) {
  const std::string name = url;
  if (!IsRemoteUrl(name)) {
    xmlParserInputPtr input = libxml_loader(url, public_id, parser);
    if (input == nullptr) NoteMissing(parser, name, "It could not be read.", false);
    return input;
  }
  FetchResult fetched = FetchUrl(name, bound);
  if (!fetched.ok) {
    if (fetched.error_code == kOutOfMemory) LoadScope::NoteOutOfMemory(url);
    NoteMissing(parser, name, fetched.reason, fetched.refused);
    return nullptr;
  }
  xmlParserInputPtr input = NewFetchedInput(parser, url, std::move(fetched.body));
  if (input == nullptr) LoadScope::NoteOutOfMemory(url);
  return input;
}

// Called by libxml2 (C): nothing may be thrown through it.
xmlParserInputPtr LoadEntity(const char* url, const char* public_id, xmlParserCtxtPtr parser) {
  try {
    const Bound bound = BoundFor(parser, LoadScope::Current());
    if (const std::string copy = CatalogCopyOf(url, public_id); !copy.empty()) {
      return Open(parser, copy.c_str(), public_id, nullptr);
    }
    if (url == nullptr) return libxml_loader(url, public_id, parser);
    const std::string name = url;
    if (bound.bounded && !IsAtOrigin(name, bound.origin)) {
      NoteMissing(parser, name, RefusalReason(name, bound.origin), true);
      return nullptr;
    }
    if (const std::string scheme = UrlSchemeOf(name);
        !scheme.empty() && scheme != "http" && scheme != "https" && scheme != "file") {
      NoteMissing(parser, name, "Only http and https URLs and local files are read.", false);
      return nullptr;
    }
    return Open(parser, url, public_id, bound.Get());
  } catch (const std::bad_alloc&) {
    LoadScope::NoteOutOfMemory(url);
    return nullptr;
  }
}

// The URL of the document that names what libxslt loads: the style sheet
// (or imported or included part) holding the import, or holding the
// instruction that calls document().
const xmlChar* NamingDocument(void* context, xsltLoadType type) {
  if (context == nullptr) return nullptr;
  if (type == XSLT_LOAD_STYLESHEET) {
    const auto style = static_cast<xsltStylesheetPtr>(context);
    return style->doc != nullptr ? style->doc->URL : nullptr;
  }
  if (type == XSLT_LOAD_DOCUMENT) {
    const auto transform = static_cast<xsltTransformContextPtr>(context);
    if (transform->inst != nullptr && transform->inst->doc != nullptr) {
      return transform->inst->doc->URL;
    }
    if (transform->style != nullptr && transform->style->doc != nullptr) {
      return transform->style->doc->URL;
    }
  }
  return nullptr;
}

// A message that fails what the load serves: the transformation for
// document(), the style sheet's compilation for an import or include.
void Report(void* context, xsltLoadType type, const char* message) {
  if (type == XSLT_LOAD_DOCUMENT && context != nullptr) {
    xsltTransformError(static_cast<xsltTransformContextPtr>(context), nullptr, nullptr, "%s\n",
                       message);
  } else if (type == XSLT_LOAD_STYLESHEET && context != nullptr) {
    const auto style = static_cast<xsltStylesheetPtr>(context);
    xsltTransformError(nullptr, style, nullptr, "%s\n", message);
    style->errors++;
  } else {
    xsltTransformError(nullptr, nullptr, nullptr, "%s\n", message);
  }
}

// Called by libxslt (C): nothing may be thrown through it.
xmlDocPtr LoadForStyleSheet(const xmlChar* uri, xmlDictPtr dict, int options, void* context,
                            xsltLoadType type) {
  const char* url = reinterpret_cast<const char*>(uri);
  try {
    const xmlChar* naming = NamingDocument(context, type);
    const Bound bound =
        naming != nullptr ? RemoteBound(reinterpret_cast<const char*>(naming)) : Bound{};
    const std::string name = url != nullptr ? url : "";
    // The entity loader holds the document's own opening (and its
    // redirects) to the naming document's origin, catalog first.
    LoadScope scope(name, bound.Get(), true);
    xmlDocPtr doc = libxslt_loader(uri, dict, options, context, type);
    if (scope.OutOfMemory()) {
      if (doc != nullptr) xmlFreeDoc(doc);
      Report(context, type,
             ("Memory ran out while " + scope.OutOfMemoryUrl() + " was read.").c_str());
      return nullptr;
    }
    if (doc == nullptr) {
      if (const LoadScope::Missing* missing = scope.MissingFor(name)) {
        // A style sheet that cannot be had says why, in the transfer's own
        // words (libxslt's "unable to load" alone loses a 404); document()
        // of a missing document is an empty node-set, as libxslt has it.
        if (missing->refused) {
          Report(context, type, missing->reason.c_str());
        } else if (type == XSLT_LOAD_STYLESHEET) {
          Report(context, type, (name + ": " + missing->reason).c_str());
        }
      }
    }
    return doc;
  } catch (const std::bad_alloc&) {
    Report(context, type, "Memory ran out while a document was read for the style sheet.");
    return nullptr;
  }
}

}  // namespace

void InstallEntityLoaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Catalogs named by a document's own processing instruction would let a
    // document from the network choose what its names resolve to.
    xmlCatalogSetDefaults(XML_CATA_ALLOW_GLOBAL);
    libxml_loader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(LoadEntity);
    libxslt_loader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(LoadForStyleSheet);
  });
}

}  // namespace korvel::libxml
