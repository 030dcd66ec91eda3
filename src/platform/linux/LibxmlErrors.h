#pragma once
// Catches what libxml2 and libxslt report while the engine works, instead of
// letting them print it: the first error of a load, with where it happened,
// and the messages of a transformation, for its description.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string>

#include "platform/XmlDocument.h"

namespace korvel::libxml {

// While it lives, libxml2's errors on this thread come here. `parser` is the
// context of the load, so positions can be read from its input.
class ParseErrorCapture {
 public:
  explicit ParseErrorCapture(xmlParserCtxtPtr parser);
  ~ParseErrorCapture();
  ParseErrorCapture(const ParseErrorCapture&) = delete;
  ParseErrorCapture& operator=(const ParseErrorCapture&) = delete;

  bool HasError() const { return has_error_; }
  const ParseError& First() const { return first_; }

 private:
  static void OnError(void* self, xmlErrorPtr error);
  void Record(const xmlError& error);

  xmlParserCtxtPtr parser_;
  bool has_error_ = false;
  ParseError first_;
  void* old_context_;
  xmlStructuredErrorFunc old_handler_;
  void* old_generic_context_;
  xmlGenericErrorFunc old_generic_;
};

// While it lives, libxml2's and libxslt's messages on this thread are kept in
// Text() rather than printed.
class MessageCollector {
 public:
  MessageCollector();
  ~MessageCollector();
  MessageCollector(const MessageCollector&) = delete;
  MessageCollector& operator=(const MessageCollector&) = delete;

  const std::string& Text() const { return text_; }
  // printf-style callback with a MessageCollector* as context.
  static void Collect(void* self, const char* format, ...);

 private:
  static void OnStructured(void* self, xmlErrorPtr error);

  std::string text_;
  void* old_context_;
  xmlStructuredErrorFunc old_handler_;
  void* old_generic_context_;
  xmlGenericErrorFunc old_generic_;
};

// The code a parse error of libxml2 is reported with: stable, never 0.
std::int32_t CodeOfParserError(int libxml2_code);

}  // namespace korvel::libxml
