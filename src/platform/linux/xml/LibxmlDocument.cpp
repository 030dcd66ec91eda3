#include "platform/linux/xml/LibxmlDocument.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/valid.h>
#include <libxml/xpath.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/imports.h>
#include <libxslt/xsltutils.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/linux/xml/LibxmlErrors.h"
#include "platform/linux/xml/LibxmlFetch.h"
#include "platform/linux/xml/LibxmlLimits.h"
#include "platform/linux/xml/LibxmlLoadScope.h"
#include "platform/linux/xml/LibxmlMemory.h"
#include "platform/linux/xml/StyleSheetNames.h"
#include "platform/linux/xml/MsxslScripts.h"
#include "base/RaisedError.h"

namespace korvel {

namespace {

// The parse options xsltproc uses, so that the same documents give the same
// output: entities substituted, external DTDs read for their defaults, CDATA
// merged into text.
constexpr int kParseOptions =
    XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_NOCDATA;

using libxml::kAccessDenied;
using libxml::kDownloadFailure;
using libxml::kInvalidArgument;
using libxml::kInvalidUrl;
using libxml::kObjectNotFound;
using libxml::kOutOfMemory;
using libxml::kUnexpected;
constexpr const char* kEngineSource = "libxslt";

using ParserContext = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

// "file:" URLs name local files; anything else that is not http(s) is a path.
std::string LocalPath(const std::string& source) {
  if (source.size() < 5 || strncasecmp(source.c_str(), "file:", 5) != 0) return source;
  std::string rest = source.substr(5);
  if (rest.rfind("//localhost/", 0) == 0) {
    rest = rest.substr(11);
  } else if (rest.rfind("///", 0) == 0) {
    rest = rest.substr(2);
  }
  char* unescaped = xmlURIUnescapeString(rest.c_str(), 0, nullptr);
  if (unescaped == nullptr) return rest;
  std::string path(unescaped);
  xmlFree(unescaped);
  return path;
}

bool IsSpaceOnly(const xmlChar* text) {
  if (text == nullptr) return true;
  for (; *text; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

bool IsXslText(xmlNodePtr element) {
  return element->ns != nullptr && xmlStrEqual(element->ns->href, XSLT_NAMESPACE) &&
         xmlStrEqual(element->name, BAD_CAST "text");
}

// Drops text nodes that hold only white space, as a DOM that does not
// preserve white space does; xml:space="preserve" and xsl:text keep theirs.
// Iterative, so a deep document cannot exhaust the stack.
void StripWhiteSpace(xmlDocPtr doc) {
  xmlNodePtr node = xmlDocGetRootElement(doc);
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr &&
        xmlNodeGetSpacePreserve(node) != 1 && !IsXslText(node)) {
      for (xmlNodePtr child = node->children; child != nullptr;) {
        xmlNodePtr next = child->next;
        if (child->type == XML_TEXT_NODE && IsSpaceOnly(child->content)) {
          xmlUnlinkNode(child);
          xmlFreeNode(child);
        }
        child = next;
      }
    }
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node->type == XML_DOCUMENT_NODE) return;
    }
    if (node != nullptr) node = node->next;
  }
}

ParseError LoadFailure(std::int32_t code, std::string reason, const std::string& url) {
  ParseError error;
  error.error_code = code;
  error.reason = std::move(reason);
  error.url = url;
  return error;
}

// Where libxml2 writes the output. Whatever `write` throws (memory running out
// as an answer grows, say) must not cross libxml2's C frames: it is kept and
// thrown again once libxml2 has returned.
struct Output {
  const std::function<bool(std::string_view)>* write;
  bool refused = false;
  std::exception_ptr failure;
};

int WriteOutput(void* target, const char* bytes, int length) {
  auto* output = static_cast<Output*>(target);
  try {
    if ((*output->write)(std::string_view(bytes, static_cast<size_t>(length)))) return length;
    output->refused = true;
  } catch (...) {
    output->failure = std::current_exception();
  }
  return -1;
}

// One line for each DTD and external entity the load went without, each named
// once.
std::vector<std::string> WarningsOf(const libxml::LoadScope& scope) {
  std::vector<std::string> warnings;
  std::vector<std::string> named;
  for (const libxml::LoadScope::Missing& missing : scope.MissingResources()) {
    if (std::find(named.begin(), named.end(), missing.url) != named.end()) continue;
    named.push_back(missing.url);
    warnings.push_back(std::string(missing.dtd ? "The DTD " : "The external entity ") +
                       missing.url + " was not loaded; the document was read without it. " +
                       missing.reason);
  }
  return warnings;
}

// Closes the file when the load is done with it.
struct FileDescriptor {
  explicit FileDescriptor(int value) : fd(value) {}
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  const int fd;
};

[[noreturn]] void Raise(std::int32_t number, const std::string& description) {
  throw RaisedError(number, kEngineSource, description);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool IsUtf8Name(const xmlChar* name) {
  return xmlStrcasecmp(name, BAD_CAST "UTF-8") == 0 || xmlStrcasecmp(name, BAD_CAST "UTF8") == 0;
}

// The answer is UTF-8 text, whatever encoding the style sheet asks for, so it
// says so: the XML declaration and the html method's meta element name UTF-8,
// as the original engine's result named the encoding of the string it
// answered. A style sheet that asks for UTF-8 is left as it is, so its output
// stays what xsltproc writes.
void DeclareUtf8(xsltStylesheetPtr style) {
  const xmlChar* encoding = nullptr;
  XSLT_GET_IMPORT_PTR(encoding, style, encoding);
  if (encoding == nullptr || IsUtf8Name(encoding)) return;
  if (style->encoding != nullptr) xmlFree(style->encoding);
  style->encoding = xmlStrdup(BAD_CAST "UTF-8");
}

// libxslt's report of a recursion deeper than its limit tells the reader to
// change a command-line option they do not have; it becomes a sentence about
// the style sheet, with the innermost template named. The line that says where
// (file, line, element) stays.
std::string ExplainedRecursion(std::string text) {
  const std::string detected = "A potential infinite template recursion was detected.";
  const std::size_t at = text.find(detected);
  if (at == std::string::npos) return text;
  std::size_t begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::string depth = std::to_string(xsltMaxDepth);
  const std::string set = "(currently set to ";
  std::size_t end = text.find(set, at);
  if (end != std::string::npos) {
    const std::size_t close = text.find(')', end);
    if (close != std::string::npos) depth = text.substr(end + set.size(), close - end - set.size());
    end = text.find('\n', end);
  }
  end = end == std::string::npos ? text.size() : end + 1;
  std::string innermost;
  // "Templates:\n#0 name down \n#1 ..." and "Variables:\n#0 ..." lists.
  std::size_t rest = end;
  for (const char* list : {"Templates:\n", "Variables:\n"}) {
    if (text.compare(rest, std::strlen(list), list) != 0) continue;
    rest += std::strlen(list);
    bool first = true;
    while (rest < text.size() && text[rest] == '#') {
      std::size_t line_end = text.find('\n', rest);
      if (line_end == std::string::npos) line_end = text.size();
      if (first && innermost.empty() && std::strcmp(list, "Templates:\n") == 0) {
        std::string line = text.substr(rest, line_end - rest);
        const std::size_t name = line.find(" name ");
        innermost = name != std::string::npos ? line.substr(name + 6) : line.substr(line.find(' ') + 1);
        innermost = Trimmed(innermost);
      }
      first = false;
      rest = std::min(line_end + 1, text.size());
    }
  }
  std::string sentence = "Templates were nested more than " + depth +
                         " deep: the style sheet calls itself without end, so the transformation "
                         "was stopped.";
  if (!innermost.empty()) sentence += " The innermost template is \"" + innermost + "\".";
  return text.substr(0, begin) + sentence + "\n" + text.substr(rest);
}

// Why a transformation failed, in the words the engine and the style sheet
// gave. One stopped with no error reported was stopped by the style sheet
// (xsl:message terminate="yes"); its message says why, or the report says that
// it gave none, never an earlier note.
std::string FailureDescription(const libxml::MessageCollector& messages, int state) {
  if (!messages.HasErrors() && state == XSLT_STATE_STOPPED) {
    const std::string said = Trimmed(messages.TerminatingMessage());
    return said.empty() ? "The style sheet stopped the transformation (xsl:message "
                          "terminate=\"yes\") without saying why."
                        : said;
  }
  const std::string text = Trimmed(ExplainedRecursion(messages.Text()));
  return text.empty() ? "The transformation failed." : text;
}

std::string MiB(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

LibxmlDocument::~LibxmlDocument() { Clear(); }

void LibxmlDocument::Clear() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
  doc_ = nullptr;
}

bool LibxmlDocument::Fail(ParseError error) {
  Clear();
  parse_error_ = std::move(error);
  return false;
}

bool LibxmlDocument::Load(std::string_view source_view) {
  Clear();
  parse_error_ = ParseError();
  load_warnings_.clear();
  const std::string source(source_view);
  // The loaders' callbacks note here what the load went without, and memory
  // that ran out, for as long as the load runs.
  libxml::LoadScope scope(source, nullptr, false);
  const bool loaded = ParseFrom(source) && (!validate_on_parse_ || Validate(source));
  // Memory that ran out in a callback left the document incomplete, whatever
  // the parser made of it.
  if (scope.OutOfMemory()) {
    const std::string& url = scope.OutOfMemoryUrl().empty() ? source : scope.OutOfMemoryUrl();
    return Fail(LoadFailure(kOutOfMemory, "Memory ran out while " + url + " was read.", url));
  }
  if (!loaded) return false;
  if (!preserve_white_space_) StripWhiteSpace(doc_);
  load_warnings_ = WarningsOf(scope);
  return true;
}

bool LibxmlDocument::ParseFrom(const std::string& source) {
  ParserContext parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!parser) Raise(kOutOfMemory, "The parser could not be created.");
  parser->linenumbers = 1;

  xmlDocPtr doc = nullptr;
  libxml::ParseErrorCapture capture(parser.get());
  const std::string scheme = libxml::UrlSchemeOf(source);
  if (libxml::IsRemoteUrl(source) || scheme == "http" || scheme == "https") {
    libxml::FetchResult fetched = libxml::FetchUrl(source);
    if (!fetched.ok) {
      return Fail(LoadFailure(fetched.error_code, fetched.reason, source));
    }
    doc = xmlCtxtReadMemory(parser.get(), fetched.body.data(),
                            static_cast<int>(fetched.body.size()), source.c_str(), nullptr,
                            kParseOptions);
  } else if (!scheme.empty() && scheme != "file") {
    return Fail(LoadFailure(
        kInvalidUrl,
        scheme + ": URLs are not read; only http and https URLs, file: URLs and paths are.",
        source));
  } else {
    const std::string path = LocalPath(source);
    const FileDescriptor file(path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
      const int error = path.empty() ? ENOENT : errno;
      if (error == EACCES || error == EPERM) {
        return Fail(LoadFailure(
            kAccessDenied, "Access is denied: " + std::string(std::strerror(error)) + ".", source));
      }
      return Fail(LoadFailure(kObjectNotFound,
                              "The system cannot locate the object specified: " +
                                  std::string(std::strerror(error)) + ".",
                              source));
    }
    struct stat info {};
    if (fstat(file.fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      return Fail(LoadFailure(kDownloadFailure, "The name is a folder, not a document.", source));
    }
    // Parsed under the name as given, so every report names the document
    // (and resolves what it names) the way the caller wrote it.
    doc = xmlCtxtReadFd(parser.get(), file.fd, source.c_str(), nullptr, kParseOptions);
  }
  if (doc != nullptr && parser->wellFormed && parser->nsWellFormed) {
    doc_ = doc;
    return true;
  }
  if (doc != nullptr) xmlFreeDoc(doc);
  ParseError error = capture.First();
  if (!capture.HasError()) {
    error.error_code = libxml::CodeOfParserError(XML_ERR_DOCUMENT_EMPTY);
    error.reason = "The document could not be read.";
  }
  if (error.url.empty()) error.url = source;
  return Fail(std::move(error));
}

bool LibxmlDocument::Validate(const std::string& source) {
  // As on the original platform, a document without a DTD has nothing to be
  // checked against and counts as valid.
  if (doc_->intSubset == nullptr && doc_->extSubset == nullptr) return true;
  std::unique_ptr<xmlValidCtxt, decltype(&xmlFreeValidCtxt)> validator(xmlNewValidCtxt(),
                                                                       xmlFreeValidCtxt);
  if (!validator) Raise(kOutOfMemory, "The validator could not be created.");
  libxml::ParseErrorCapture capture(nullptr);
  if (xmlValidateDocument(validator.get(), doc_) == 1) return true;
  ParseError error = capture.First();
  if (!capture.HasError()) {
    error.error_code = libxml::CodeOfParserError(XML_DTD_UNKNOWN_ELEM);
    error.reason = "The document does not match its DTD.";
  }
  // libxml2 names the document by the URI it made of the name (spaces
  // escaped); the report uses the name as given.
  if (error.url.empty() ||
      (doc_->URL != nullptr && error.url == reinterpret_cast<const char*>(doc_->URL))) {
    error.url = source;
  }
  return Fail(std::move(error));
}

void LibxmlDocument::TransformNodeTo(const XmlDocument& stylesheet,
                                     const std::function<bool(std::string_view)>& write) {
  const auto* sheet = dynamic_cast<const LibxmlDocument*>(&stylesheet);
  if (sheet == nullptr) Raise(kInvalidArgument, "The style sheet belongs to another engine.");
  if (doc_ == nullptr) Raise(kUnexpected, "The source document holds nothing: it is not loaded.");
  if (sheet->doc_ == nullptr) Raise(kUnexpected, "The style sheet holds nothing: it is not loaded.");

  libxml::MessageCollector messages;
  // Compiling takes the tree over and changes it; the DOM stays as loaded.
  xmlDocPtr copy = xmlCopyDoc(sheet->doc_, 1);
  if (copy == nullptr) Raise(kOutOfMemory, "The style sheet could not be copied.");
  libxml::EscapeStyleSheetNames(copy);
  std::unique_ptr<xsltStylesheet, decltype(&xsltFreeStylesheet)> style(
      xsltParseStylesheetDoc(copy), xsltFreeStylesheet);
  if (!style) {
    xmlFreeDoc(copy);
    std::string description =
        "The style sheet is not a valid XSLT 1.0 style sheet. " + Trimmed(messages.Text());
    Raise(kInvalidArgument, description);
  }
  DeclareUtf8(style.get());
  std::unique_ptr<xsltTransformContext, decltype(&xsltFreeTransformContext)> context(
      xsltNewTransformContext(style.get(), doc_), xsltFreeTransformContext);
  if (!context) Raise(kOutOfMemory, "The transformation could not be set up.");
  libxml::RefuseScriptCalls(context.get());
  xsltSetCtxtSecurityPrefs(security_, context.get());
  xsltSetTransformErrorFunc(context.get(), &messages, &libxml::MessageCollector::Collect);
  libxml::EscapeDocumentFunctionNames(context.get());
  messages.Watch(context.get());

  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> result(nullptr, xmlFreeDoc);
  bool time_passed = false;
  libxml::ResetMemoryBoundReached();
  libxml::SetMemoryBound(limits_.memory_bound);
  {
    libxml::TimeLimit time_limit(context.get(), limits_.time_limit, limits_.memory_bound);
    result.reset(
        xsltApplyStylesheetUser(style.get(), doc_, nullptr, nullptr, nullptr, context.get()));
    time_passed = time_limit.Passed();
  }
  libxml::SetMemoryBound(0);
  // The memory first: a transformation stopped for it may also have run long.
  if (libxml::MemoryBoundReached()) {
    Raise(kEFail, "The transformation needed more memory than the program may hold while it "
                  "transforms (" +
                      MiB(limits_.memory_bound) +
                      ", the setting KORVEL_XSLT_MEMORY_MB) and was stopped.");
  }
  if (time_passed) {
    Raise(kEFail, "The transformation ran longer than its limit of " +
                      std::to_string(limits_.time_limit.count() / 1000) +
                      " seconds and was stopped (the setting KORVEL_XSLT_TIMEOUT_S).");
  }
  // An error the engine reported fails the transformation even when libxslt
  // went on: its output would lack what the failed step should have made.
  if (!result || context->state != XSLT_STATE_OK || messages.HasErrors()) {
    Raise(kEFail, FailureDescription(messages, context->state));
  }

  // Serialized as xsltproc does, straight to the writer.
  Output output{&write, false, {}};
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(&WriteOutput, nullptr, &output, nullptr);
  if (buffer == nullptr) Raise(kOutOfMemory, "The output buffer could not be created.");
  const int written = xsltSaveResultTo(buffer, result.get(), style.get());
  const int closed = xmlOutputBufferClose(buffer);
  if (output.failure) {
    try {
      std::rethrow_exception(output.failure);
    } catch (const std::bad_alloc&) {
      Raise(kOutOfMemory, "Memory ran out while the output of the transformation was written.");
    }
  }
  if (written < 0 || closed < 0 || output.refused) {
    Raise(kEFail, "The output of the transformation could not be written.");
  }
}

std::string LibxmlDocument::TransformNode(const XmlDocument& stylesheet) {
  std::string answer;
  TransformNodeTo(stylesheet, [&answer](std::string_view piece) {
    answer.append(piece);
    return true;
  });
  return answer;
}

}  // namespace korvel
