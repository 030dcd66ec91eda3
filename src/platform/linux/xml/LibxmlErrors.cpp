#include "platform/linux/xml/LibxmlErrors.h"

#include <libxml/globals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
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

// The line as text a report can carry: bytes that are not UTF-8, NUL and other
// control characters (tab aside) become U+FFFD.
std::string Printable(const std::string& line) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(line.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    }
    bool valid = length != 0 && i + length <= size;
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (bytes[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text either.
    static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kSmallest[length] && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF) && (code >= 0x20 || code == '\t') && code != 0x7F;
    if (valid) {
      out.append(line, i, length);
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

std::int32_t CharactersIn(const xmlChar* begin, const xmlChar* end) {
  std::int32_t count = 0;
  for (const xmlChar* p = begin; p < end; ++p) count += (*p & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Where the parser stands, in characters of the source from its start. The
// buffer holds the text as UTF-8 from `consumed` bytes on; what was consumed
// before is counted from the file when that is UTF-8 as well (no decoder).
// A source in another encoding is counted in the decoded text's bytes before
// the buffer and its characters within (docs/xml-engine.md).
std::int32_t CharacterPosition(const xmlParserInput& input) {
  std::int32_t before = static_cast<std::int32_t>(input.consumed);
  if (input.consumed > 0 && input.filename != nullptr &&
      (input.buf == nullptr || input.buf->encoder == nullptr)) {
    if (std::FILE* file = std::fopen(input.filename, "rb")) {
      std::int32_t characters = 0;
      unsigned long left = input.consumed;
      unsigned char chunk[65536];
      while (left > 0) {
        const std::size_t got = std::fread(chunk, 1, std::min<unsigned long>(left, sizeof chunk), file);
        if (got == 0) break;
        characters += CharactersIn(chunk, chunk + got);
        left -= got;
      }
      std::fclose(file);
      if (left == 0) before = characters;
    }
  }
  return before + CharactersIn(input.base, input.cur);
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
    if (input.base != nullptr && input.cur != nullptr) first_.filepos = CharacterPosition(input);
    first_.src_text = Printable(CurrentLine(input));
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
