#include "platform/linux/xml/StyleSheetNames.h"

#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/functions.h>

#include <mutex>
#include <string>

namespace korvel::libxml {

namespace {

std::string WithSpacesEscaped(const xmlChar* name) {
  std::string escaped;
  for (const xmlChar* c = name; *c != 0; ++c) {
    if (*c == ' ') {
      escaped += "%20";
    } else {
      escaped += static_cast<char>(*c);
    }
  }
  return escaped;
}

bool HasSpace(const xmlChar* name) { return name != nullptr && xmlStrchr(name, ' ') != nullptr; }

bool IsXslt(xmlNodePtr node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         xmlStrEqual(node->ns->href, XSLT_NAMESPACE) && xmlStrEqual(node->name, BAD_CAST name);
}

xsltDocLoaderFunc previous_loader = nullptr;

xmlDocPtr LoadEscaping(const xmlChar* uri, xmlDictPtr dict, int options, void* context,
                       xsltLoadType type) {
  xmlDocPtr doc = previous_loader(uri, dict, options, context, type);
  if (doc != nullptr && type == XSLT_LOAD_STYLESHEET) EscapeStyleSheetNames(doc);
  return doc;
}

// document() with its names escaped; otherwise libxslt's own, which for a
// node-set is called once per node with the node's value, as here.
void DocumentEscaping(xmlXPathParserContextPtr ctxt, int nargs) {
  if (nargs < 1 || nargs > 2) {
    xsltDocumentFunction(ctxt, nargs);
    return;
  }
  xmlXPathObjectPtr base = nargs == 2 ? valuePop(ctxt) : nullptr;
  xmlXPathObjectPtr names = valuePop(ctxt);
  if (names == nullptr) {
    if (base != nullptr) xmlXPathFreeObject(base);
    xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
    return;
  }
  const auto call = [&](const xmlChar* name, xmlXPathObjectPtr base_for_call) {
    const std::string escaped = WithSpacesEscaped(name);
    valuePush(ctxt, xmlXPathNewString(BAD_CAST escaped.c_str()));
    int count = 1;
    if (base_for_call != nullptr) {
      valuePush(ctxt, base_for_call);
      count = 2;
    }
    xsltDocumentFunction(ctxt, count);
  };
  if (names->type == XPATH_NODESET || names->type == XPATH_XSLT_TREE) {
    xmlNodeSetPtr merged = xmlXPathNodeSetCreate(nullptr);
    const int count = names->nodesetval != nullptr ? names->nodesetval->nodeNr : 0;
    for (int i = 0; i < count && ctxt->error == XPATH_EXPRESSION_OK; ++i) {
      xmlNodePtr node = names->nodesetval->nodeTab[i];
      xmlChar* value = xmlXPathCastNodeToString(node);
      // The base is the second argument, or else the node the name came from.
      call(value, base != nullptr ? xmlXPathObjectCopy(base) : xmlXPathNewNodeSet(node));
      xmlFree(value);
      xmlXPathObjectPtr found = valuePop(ctxt);
      if (found != nullptr && found->nodesetval != nullptr) {
        merged = xmlXPathNodeSetMerge(merged, found->nodesetval);
      }
      if (found != nullptr) xmlXPathFreeObject(found);
    }
    valuePush(ctxt, xmlXPathWrapNodeSet(merged));
  } else {
    xmlChar* value = xmlXPathCastToString(names);
    call(value, base != nullptr ? xmlXPathObjectCopy(base) : nullptr);
    xmlFree(value);
  }
  xmlXPathFreeObject(names);
  if (base != nullptr) xmlXPathFreeObject(base);
}

}  // namespace

void EscapeStyleSheetNames(xmlDocPtr stylesheet) {
  xmlNodePtr root = xmlDocGetRootElement(stylesheet);
  if (root == nullptr) return;
  for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
    if (!IsXslt(child, "include") && !IsXslt(child, "import")) continue;
    xmlChar* href = xmlGetNsProp(child, BAD_CAST "href", nullptr);
    if (HasSpace(href)) {
      xmlSetNsProp(child, nullptr, BAD_CAST "href", BAD_CAST WithSpacesEscaped(href).c_str());
    }
    if (href != nullptr) xmlFree(href);
  }
}

void EscapeNamesOfLoadedStyleSheets() {
  static std::once_flag once;
  std::call_once(once, [] {
    previous_loader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(LoadEscaping);
  });
}

void EscapeDocumentFunctionNames(xsltTransformContextPtr context) {
  if (context == nullptr || context->xpathCtxt == nullptr) return;
  // Registering a name that is taken fails; the old entry goes first.
  xmlXPathRegisterFunc(context->xpathCtxt, BAD_CAST "document", nullptr);
  xmlXPathRegisterFunc(context->xpathCtxt, BAD_CAST "document", DocumentEscaping);
}

}  // namespace korvel::libxml
