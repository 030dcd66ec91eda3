#pragma once
// Catches what libxml2 and libxslt report while the engine works, instead of
// letting them print it: the first error of a load, with where it happened,
// and the messages of a transformation, for its description.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/xsltInternals.h>

#include <string>

#include "platform/XmlDocument.h"

namespace korvel::libxml {

// The numbers the engine's failures are reported with, in the ranges the
// original platform used for the same faults: 0x800C00xx for transfers and
// files that cannot be had, 0x80190000 + status for HTTP answers, 0x8007xxxx
// for system errors.
constexpr std::int32_t Code(std::uint32_t value) { return static_cast<std::int32_t>(value); }
inline constexpr std::int32_t kInvalidUrl = Code(0x800C0002u);
inline constexpr std::int32_t kCannotConnect = Code(0x800C0004u);
inline constexpr std::int32_t kHostNotFound = Code(0x800C0005u);
inline constexpr std::int32_t kObjectNotFound = Code(0x800C0006u);
inline constexpr std::int32_t kDownloadFailure = Code(0x800C0008u);
inline constexpr std::int32_t kTimeout = Code(0x800C000Bu);
inline constexpr std::int32_t kSecurityProblem = Code(0x800C000Eu);
inline constexpr std::uint32_t kHttpStatusBase = 0x80190000u;
inline constexpr std::int32_t kAccessDenied = Code(0x80070005u);
inline constexpr std::int32_t kInvalidArgument = Code(0x80070057u);
inline constexpr std::int32_t kOutOfMemory = Code(0x8007000Eu);
inline constexpr std::int32_t kUnexpected = Code(0x8000FFFFu);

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

// While it lives, libxml2's and libxslt's messages on this thread are kept
// rather than printed. Once a transformation runs (Watch), what its
// xsl:message instructions say is kept apart from what the engine reports, so
// that a note is never taken for an error, and an error the engine reports
// without stopping is still seen.
class MessageCollector {
 public:
  MessageCollector();
  ~MessageCollector();
  MessageCollector(const MessageCollector&) = delete;
  MessageCollector& operator=(const MessageCollector&) = delete;

  // From now on the reports belong to this transformation; what compiling the
  // style sheet said before is forgotten.
  void Watch(xsltTransformContextPtr context);

  // The engine's reports, as it wrote them (xsl:message output excluded).
  const std::string& Text() const { return text_; }
  // Whether any of them was an error rather than a warning.
  bool HasErrors() const { return has_errors_; }
  // What an xsl:message terminate="yes" said, the one that ended the
  // transformation; notes of other xsl:message instructions are not kept.
  const std::string& TerminatingMessage() const { return terminating_message_; }

  // printf-style callback with a MessageCollector* as context.
  static void Collect(void* self, const char* format, ...);

 private:
  static void OnStructured(void* self, xmlErrorPtr error);
  void Add(const std::string& text, bool is_error);

  std::string text_;
  std::string terminating_message_;
  bool has_errors_ = false;
  xsltTransformContextPtr context_ = nullptr;
  void* old_context_;
  xmlStructuredErrorFunc old_handler_;
  void* old_generic_context_;
  xmlGenericErrorFunc old_generic_;
};

// The code a parse error of libxml2 is reported with: stable, never 0.
std::int32_t CodeOfParserError(int libxml2_code);

}  // namespace korvel::libxml
