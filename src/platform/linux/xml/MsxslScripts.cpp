#include "platform/linux/xml/MsxslScripts.h"

#include <libxml/tree.h>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/functions.h>
#include <libxslt/transform.h>

#include <string>
#include <vector>

#include "platform/linux/xml/MsxslFunctions.h"

namespace korvel::libxml {

namespace {

// What one script block stands for: its functions are those of `uri`, written
// with `prefix` in the style sheet.
struct ScriptNamespace {
  std::string prefix;
  std::string uri;
};

bool IsScriptBlock(xmlNodePtr node) {
  return node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         xmlStrEqual(node->ns->href, BAD_CAST kMsxslNamespace) &&
         xmlStrEqual(node->name, BAD_CAST "script");
}

void CollectFrom(xmlDocPtr doc, std::vector<ScriptNamespace>& found) {
  xmlNodePtr sheet = doc != nullptr ? xmlDocGetRootElement(doc) : nullptr;
  if (sheet == nullptr) return;
  for (xmlNodePtr child = sheet->children; child != nullptr; child = child->next) {
    if (!IsScriptBlock(child)) continue;
    xmlChar* prefix = xmlGetNoNsProp(child, BAD_CAST "implements-prefix");
    if (prefix == nullptr) continue;
    xmlNsPtr ns = xmlSearchNs(doc, child, prefix);
    if (ns != nullptr && ns->href != nullptr) {
      found.push_back(
          {reinterpret_cast<const char*>(prefix), reinterpret_cast<const char*>(ns->href)});
    }
    xmlFree(prefix);
  }
}

// The style sheet, what it includes and what it imports, however deep.
void CollectFrom(xsltStylesheetPtr style, std::vector<ScriptNamespace>& found) {
  CollectFrom(style->doc, found);
  for (xsltDocumentPtr included = style->docList; included != nullptr; included = included->next) {
    CollectFrom(included->doc, found);
  }
  for (xsltStylesheetPtr imported = style->imports; imported != nullptr;
       imported = imported->next) {
    CollectFrom(imported, found);
  }
}

std::vector<ScriptNamespace> ScriptNamespaces(xsltTransformContextPtr context) {
  std::vector<ScriptNamespace> found;
  if (context->style != nullptr) CollectFrom(context->style, found);
  return found;
}

const ScriptNamespace* Find(const std::vector<ScriptNamespace>& scripts, const xmlChar* uri) {
  if (uri == nullptr) return nullptr;
  for (const ScriptNamespace& script : scripts) {
    if (xmlStrEqual(BAD_CAST script.uri.c_str(), uri)) return &script;
  }
  return nullptr;
}

void CallScriptFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  for (int i = 0; i < nargs; ++i) xmlXPathFreeObject(valuePop(ctxt));
  const xmlXPathContextPtr xpath = ctxt->context;
  std::string prefix;
  if (xsltTransformContextPtr context = xsltXPathGetTransformContext(ctxt)) {
    const std::vector<ScriptNamespace> scripts = ScriptNamespaces(context);
    if (const ScriptNamespace* script = Find(scripts, xpath->functionURI)) {
      prefix = script->prefix + ":";
    }
  }
  const std::string name =
      xpath->function != nullptr ? reinterpret_cast<const char*>(xpath->function) : "";
  FailFunctionCall(ctxt, "msxsl:script blocks are not supported: the style sheet calls " + prefix +
                             name + "(), a function of a script block, which cannot run here.");
}

// Script namespaces first; every other name as libxslt looks it up.
xmlXPathFunction LookUpFunction(void* data, const xmlChar* name, const xmlChar* uri) {
  auto* context = static_cast<xsltTransformContextPtr>(data);
  if (uri != nullptr && Find(ScriptNamespaces(context), uri) != nullptr) {
    return CallScriptFunction;
  }
  return xsltXPathFunctionLookup(context->xpathCtxt, name, uri);
}

}  // namespace

void RefuseScriptCalls(xsltTransformContextPtr context) {
  xmlXPathContextPtr xpath = context->xpathCtxt;
  // Only in front of libxslt's own lookup, which is the one passed on to.
  if (xpath == nullptr || xpath->funcLookupFunc != xsltXPathFunctionLookup ||
      xpath->funcLookupData != xpath || ScriptNamespaces(context).empty()) {
    return;
  }
  xmlXPathRegisterFuncLookup(xpath, LookUpFunction, context);
}

}  // namespace korvel::libxml
