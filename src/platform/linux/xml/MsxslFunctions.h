#pragma once
// The XPath functions of the Microsoft XSLT namespace
// (urn:schemas-microsoft-com:xslt), which style sheets written for the
// original engine call: node-set, format-date, format-time, string-compare,
// utc, number, local-name and namespace-uri.
#include <libxml/xpath.h>

#include <string>

namespace korvel::libxml {

inline constexpr const char* kMsxslNamespace = "urn:schemas-microsoft-com:xslt";

// Makes the functions known to every transformation of the process. Called
// once, after the EXSLT functions are registered and before the first
// transformation.
void RegisterMsxslFunctions();

// Stops the running transformation from inside an XPath function, reported
// with `message` like any other run-time error. The function's arguments must
// already be taken; the value pushed only lets the expression finish.
void FailFunctionCall(xmlXPathParserContextPtr ctxt, const std::string& message);

}  // namespace korvel::libxml
