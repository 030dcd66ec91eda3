#include "platform/linux/xml/MsxslFunctions.h"

#include <libexslt/exslt.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <locale.h>
#include <stdlib.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/xml/MsxslDates.h"
#include "platform/linux/xml/MsxslStringCompare.h"

namespace korvel::libxml {

namespace {

// The top argument as text: a node-set gives the text of its first node, as
// string() would.
std::string PopText(xmlXPathParserContextPtr ctxt) {
  xmlChar* text = xmlXPathPopString(ctxt);
  std::string result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return result;
}

void PushText(xmlXPathParserContextPtr ctxt, const std::string& text) {
  valuePush(ctxt, xmlXPathNewString(BAD_CAST text.c_str()));
}

bool TakesArguments(xmlXPathParserContextPtr ctxt, int nargs, int least, int most) {
  if (nargs >= least && nargs <= most) return true;
  xmlXPathSetArityError(ctxt);
  return false;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An XSD number: what number() reads, and also a leading "+", an exponent,
// "INF" and "-INF". Anything else is NaN.
double XsdNumber(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (text == "INF") return kInfinity;
  if (text == "-INF") return -kInfinity;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // strtod reads "+" too, but only one sign may stand before the digits.
  size_t i = !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
  size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return kNaN;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponent_start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == exponent_start) return kNaN;
  }
  if (i != text.size()) return kNaN;
  // The program may run under a locale whose decimal sign is a comma.
  static const locale_t kC = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(std::string(text).c_str(), nullptr, kC);
}

void FormatDateFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (!TakesArguments(ctxt, nargs, 1, 3)) return;
  if (nargs == 3) PopText(ctxt);  // the locale: the names are English
  const std::string picture = nargs >= 2 ? PopText(ctxt) : "";
  PushText(ctxt, FormatDate(PopText(ctxt), picture));
}

void FormatTimeFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (!TakesArguments(ctxt, nargs, 1, 3)) return;
  if (nargs == 3) PopText(ctxt);  // the locale: AM and PM are English
  const std::string picture = nargs >= 2 ? PopText(ctxt) : "";
  PushText(ctxt, FormatTime(PopText(ctxt), picture));
}

void StringCompareFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (!TakesArguments(ctxt, nargs, 2, 4)) return;
  const std::string options = nargs == 4 ? PopText(ctxt) : "";
  const std::string language = nargs >= 3 ? PopText(ctxt) : "";
  const std::string y = PopText(ctxt);
  const std::string x = PopText(ctxt);
  // The original engine stopped on a language or option it did not know; a
  // style sheet that passes one expects that, not a quiet default.
  if (!IsLanguageName(language)) {
    return FailFunctionCall(ctxt,
                            "ms:string-compare: \"" + language + "\" is not a language name.");
  }
  const std::optional<CaseOrder> order = CaseOrderFromOptions(options);
  if (!order) {
    return FailFunctionCall(ctxt, "ms:string-compare: the options \"" + options +
                                      "\" are not supported; the options are \"u\" and \"i\".");
  }
  valuePush(ctxt, xmlXPathNewFloat(StringCompare(x, y, *order)));
}

void UtcFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (!TakesArguments(ctxt, nargs, 1, 1)) return;
  PushText(ctxt, Utc(PopText(ctxt)));
}

void NumberFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (!TakesArguments(ctxt, nargs, 1, 1)) return;
  valuePush(ctxt, xmlXPathNewFloat(XsdNumber(PopText(ctxt))));
}

bool IsQName(const std::string& name) { return xmlValidateQName(BAD_CAST name.c_str(), 0) == 0; }

void LocalNameFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (!TakesArguments(ctxt, nargs, 1, 1)) return;
  const std::string name = PopText(ctxt);
  if (!IsQName(name)) return PushText(ctxt, "");
  const size_t colon = name.find(':');
  PushText(ctxt, colon == std::string::npos ? name : name.substr(colon + 1));
}

// The prefix is looked up where the current node is; a name without one
// stands for the default namespace there, as an element's name does.
void NamespaceUriFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (!TakesArguments(ctxt, nargs, 1, 1)) return;
  const std::string name = PopText(ctxt);
  xmlNodePtr node = ctxt->context->node;
  if (!IsQName(name) || node == nullptr || node->type == XML_NAMESPACE_DECL) {
    return PushText(ctxt, "");
  }
  const size_t colon = name.find(':');
  const std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
  xmlNsPtr ns = xmlSearchNs(node->doc, node, prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
  PushText(ctxt,
           ns != nullptr && ns->href != nullptr ? reinterpret_cast<const char*>(ns->href) : "");
}

}  // namespace

void FailFunctionCall(xmlXPathParserContextPtr ctxt, const std::string& message) {
  xsltTransformContextPtr transform = xsltXPathGetTransformContext(ctxt);
  xsltTransformError(transform, nullptr, transform != nullptr ? transform->inst : nullptr, "%s\n",
                     message.c_str());
  if (transform != nullptr) transform->state = XSLT_STATE_STOPPED;
  valuePush(ctxt, xmlXPathNewFloat(std::numeric_limits<double>::quiet_NaN()));
}

void RegisterMsxslFunctions() {
  struct Entry {
    const char* name;
    xmlXPathFunction function;
  };
  // node-set is EXSLT's, registered before: a result-tree fragment becomes a
  // node-set of its root, a string a text node.
  xmlXPathFunction node_set =
      xsltExtModuleFunctionLookup(BAD_CAST "node-set", EXSLT_COMMON_NAMESPACE);
  const Entry functions[] = {
      {"node-set", node_set != nullptr ? node_set : xsltFunctionNodeSet},
      {"format-date", FormatDateFunction},
      {"format-time", FormatTimeFunction},
      {"string-compare", StringCompareFunction},
      {"utc", UtcFunction},
      {"number", NumberFunction},
      {"local-name", LocalNameFunction},
      {"namespace-uri", NamespaceUriFunction},
  };
  for (const Entry& entry : functions) {
    xsltRegisterExtModuleFunction(BAD_CAST entry.name, BAD_CAST kMsxslNamespace, entry.function);
  }
}

}  // namespace korvel::libxml
