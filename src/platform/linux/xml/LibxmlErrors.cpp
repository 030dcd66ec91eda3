#include "platform/linux/xml/LibxmlErrors.h"

#include <libxml/globals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>

namespace korvel::libxml {

namespace {

// A message longer than this is cut: the description ends up in a dialog.
constexpr size_t kMaxCollected = 8192;

std::string Trimmed(const char* text) {
  std::string result = text ? text : "";
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

// The line around the parser's current position, as far as the input buffer
// still holds it.
std::string CurrentLine(const xmlParserInput& input) {
  if (input.base == nullptr || input.cur == nullptr) return {};
  constexpr std::ptrdiff_t kMaxLine = 4096;
  const xmlChar* start = input.cur;
  while (start > input.base && input.cur - start < kMaxLine && start[-1] != '\n') --start;
  const xmlChar* end = input.cur;
  while (end < input.end && end - input.cur < kMaxLine && *end != '\n') ++end;
  std::string line(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::int32_t CodeOfParserError(int libxml2_code) {
  return static_cast<std::int32_t>(0xC00C0000u | (static_cast<unsigned>(libxml2_code) & 0xFFFFu));
}

static void Ignore(void*, const char*, ...) {}

ParseErrorCapture::ParseErrorCapture(xmlParserCtxtPtr parser)
    : parser_(parser),
      old_context_(xmlStructuredErrorContext),
      old_handler_(xmlStructuredError),
      old_generic_context_(xmlGenericErrorContext),
      old_generic_(xmlGenericError) {
  xmlSetStructuredErrorFunc(this, &ParseErrorCapture::OnError);
  // Everything worth telling arrives structured; the rest would only print.
  xmlSetGenericErrorFunc(nullptr, &Ignore);
}

ParseErrorCapture::~ParseErrorCapture() {
  xmlSetGenericErrorFunc(old_generic_context_, old_generic_);
  xmlSetStructuredErrorFunc(old_context_, old_handler_);
}

void ParseErrorCapture::OnError(void* self, xmlErrorPtr error) {
  if (error != nullptr) static_cast<ParseErrorCapture*>(self)->Record(*error);
}

void ParseErrorCapture::Record(const xmlError& error) {
  if (has_error_ || error.level < XML_ERR_ERROR) return;
  has_error_ = true;
  first_.error_code = CodeOfParserError(error.code == 0 ? XML_ERR_INTERNAL_ERROR : error.code);
  first_.line = error.line;
  first_.linepos = error.int2;
  first_.reason = Trimmed(error.message);
  first_.url = error.file ? error.file : "";
  if (error.ctxt == parser_ && parser_ != nullptr && parser_->input != nullptr) {
    const xmlParserInput& input = *parser_->input;
    if (input.base != nullptr && input.cur != nullptr) {
      first_.filepos = static_cast<std::int32_t>(input.consumed + (input.cur - input.base));
    }
    first_.src_text = CurrentLine(input);
    if (first_.url.empty() && input.filename != nullptr) first_.url = input.filename;
  }
}

MessageCollector::MessageCollector()
    : old_context_(xmlStructuredErrorContext),
      old_handler_(xmlStructuredError),
      old_generic_context_(xmlGenericErrorContext),
      old_generic_(xmlGenericError) {
  xmlSetStructuredErrorFunc(this, &MessageCollector::OnStructured);
  xmlSetGenericErrorFunc(this, &MessageCollector::Collect);
  xsltSetGenericErrorFunc(this, &MessageCollector::Collect);
}

MessageCollector::~MessageCollector() {
  xsltSetGenericErrorFunc(nullptr, nullptr);
  xmlSetGenericErrorFunc(old_generic_context_, old_generic_);
  xmlSetStructuredErrorFunc(old_context_, old_handler_);
}

void MessageCollector::Watch(xsltTransformContextPtr context) {
  context_ = context;
  text_.clear();
  has_errors_ = false;
}

namespace {

// The xsl:message instruction the transformation is running, if it is one.
xmlNodePtr RunningMessage(xsltTransformContextPtr context) {
  if (context == nullptr || context->inst == nullptr) return nullptr;
  xmlNodePtr inst = context->inst;
  if (inst->type != XML_ELEMENT_NODE || inst->ns == nullptr ||
      !xmlStrEqual(inst->ns->href, XSLT_NAMESPACE) || !xmlStrEqual(inst->name, BAD_CAST "message")) {
    return nullptr;
  }
  return inst;
}

bool IsWarning(const std::string& text) {
  return text.rfind("Warning", 0) == 0 || text.rfind("warning", 0) == 0;
}

}  // namespace

void MessageCollector::Add(const std::string& text, bool is_error) {
  if (xmlNodePtr message = RunningMessage(context_)) {
    xmlChar* terminate = xmlGetNsProp(message, BAD_CAST "terminate", nullptr);
    if (terminate != nullptr && xmlStrEqual(terminate, BAD_CAST "yes") &&
        terminating_message_.size() < kMaxCollected) {
      terminating_message_ += text;
    }
    if (terminate != nullptr) xmlFree(terminate);
    return;
  }
  has_errors_ = has_errors_ || is_error;
  if (text_.size() >= kMaxCollected) return;
  text_ += text;
  if (text_.size() > kMaxCollected) text_.resize(kMaxCollected);
}

void MessageCollector::Collect(void* self, const char* format, ...) {
  char buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  auto* collector = static_cast<MessageCollector*>(self);
  // libxslt writes an error in pieces (where, then what); a piece that only
  // ends a line or says where is no error of its own, the rest are errors
  // unless they say they are warnings.
  const std::string text(buffer);
  const bool blank = text.find_first_not_of(" \r\n") == std::string::npos;
  collector->Add(text, !blank && !IsWarning(text));
}

void MessageCollector::OnStructured(void* self, xmlErrorPtr error) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  std::string text = error->message ? error->message : "";
  if (text.empty() || text.back() != '\n') text += '\n';
  static_cast<MessageCollector*>(self)->Add(text, true);
}

}  // namespace korvel::libxml
