/*
 * Builds an error report as nested text elements and throws it as the description of a
 * RaisedError. RaiseAppError drives the rest: it rethrows an add-on error already in flight, or
 * else joins its arguments, the documents' parse errors and the engine error into one report.
 * Nothing is kept between calls.
 */
#include "transform/modUtilities.h"

namespace korvel::modUtilities {

namespace {

// Reports are plain concatenation: inserted texts are not escaped, so a
// reason holding "<" shows as the engine wrote it.
std::string Element(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + value + "</" + name + ">";
}

std::string Element(const char* name, std::int32_t value) {
  return Element(name, std::to_string(value));
}

// The range is the one RaiseAppError gives the numbers 0 to 6, so a report raised once is
// recognised when an outer handler catches it.
bool IsAddOnError(std::int32_t number) {
  return number >= InterfaceError(0) && number <= InterfaceError(6);
}

// Empty for a null document or one without a parse error; the caller still wraps it, so the report
// then holds an empty AppDocument or AppStylesheet element.
std::string DocumentPart(const char* name, const XmlDocument* document) {
  if (document == nullptr || document->GetParseError().error_code == 0) return {};
  return Element(name, GetParseErrorText(*document));
}

}  // namespace

std::string GetSystemErrorText(const RaisedError* current) {
  const std::int32_t number = current ? current->Number() : 0;
  const std::string description = current ? current->Description() : std::string();
  const std::string source = current ? current->Source() : std::string();
  // No statement of the add-on carries a number, so the failing one is 0.
  return "<SystemError>" + Element("SysNumber", number) +
         Element("SysDescription", description) + Element("SysSource", source) +
         "<SysErl>0</SysErl></SystemError>";
}

std::string GetParseErrorText(const XmlDocument& document) {
  const ParseError& error = document.GetParseError();
  return "<ParseError>" + Element("errorCode", error.error_code) +
         Element("filepos", error.filepos) + Element("line", error.line) +
         Element("linepos", error.linepos) + Element("reason", error.reason) +
         Element("srcText", error.src_text) + Element("url", error.url) + "</ParseError>";
}

void RaiseAppError(const XmlDocument* document, const XmlDocument* stylesheet,
                   std::int32_t number, const std::string& description,
                   const std::string& source, const RaisedError* current) {
  // The other arguments are dropped here: when Load raises 3 and its own catch asks for 5, the
  // error that leaves is still 3.
  if (current != nullptr && IsAddOnError(current->Number())) throw *current;

  // Without an engine error the SystemError element is left out altogether, not written empty.
  const std::string system_part =
      (current != nullptr && current->Number() != 0) ? GetSystemErrorText(current) : "";
  const std::string report = "<ApplicationError>" + Element("AppErrNumber", number) +
                             Element("AppErrDescription", description) +
                             Element("AppErrSource", source) +
                             Element("AppDocument", DocumentPart("Document", document)) +
                             Element("AppStylesheet", DocumentPart("Stylesheet", stylesheet)) +
                             system_part + "</ApplicationError>";
  // The report shows the number as given, while the thrown error carries the mapped one: 2 is
  // written as 2 but raised as 0x80040002. Numbers outside 0 to 6 are raised as they are.
  const bool small = number >= 0 && number <= 6;
  throw RaisedError(small ? InterfaceError(static_cast<std::uint32_t>(number)) : number, source,
                    report);
}

}  // namespace korvel::modUtilities
