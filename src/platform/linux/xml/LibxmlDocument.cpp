#include "platform/linux/xml/LibxmlDocument.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/valid.h>
#include <libxml/xpath.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/linux/xml/LibxmlErrors.h"
#include "platform/linux/xml/LibxmlFetch.h"
#include "platform/linux/xml/LibxmlLoadScope.h"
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

int AppendOutput(void* target, const char* bytes, int length) {
  static_cast<std::string*>(target)->append(bytes, static_cast<size_t>(length));
  return length;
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

std::string LibxmlDocument::TransformNode(const XmlDocument& stylesheet) {
  const auto* sheet = dynamic_cast<const LibxmlDocument*>(&stylesheet);
  if (sheet == nullptr) Raise(kInvalidArgument, "The style sheet belongs to another engine.");
  if (doc_ == nullptr) Raise(kUnexpected, "The source document holds nothing: it is not loaded.");
  if (sheet->doc_ == nullptr) Raise(kUnexpected, "The style sheet holds nothing: it is not loaded.");

  libxml::MessageCollector messages;
  // Compiling takes the tree over and changes it; the DOM stays as loaded.
  xmlDocPtr copy = xmlCopyDoc(sheet->doc_, 1);
  if (copy == nullptr) Raise(kOutOfMemory, "The style sheet could not be copied.");
  std::unique_ptr<xsltStylesheet, decltype(&xsltFreeStylesheet)> style(
      xsltParseStylesheetDoc(copy), xsltFreeStylesheet);
  if (!style) {
    xmlFreeDoc(copy);
    Raise(kInvalidArgument,
          "The style sheet is not a valid XSLT 1.0 style sheet. " + Trimmed(messages.Text()));
  }
  std::unique_ptr<xsltTransformContext, decltype(&xsltFreeTransformContext)> context(
      xsltNewTransformContext(style.get(), doc_), xsltFreeTransformContext);
  if (!context) Raise(kOutOfMemory, "The transformation could not be set up.");
  xsltSetCtxtSecurityPrefs(security_, context.get());
  xsltSetTransformErrorFunc(context.get(), &messages, &libxml::MessageCollector::Collect);

  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> result(
      xsltApplyStylesheetUser(style.get(), doc_, nullptr, nullptr, nullptr, context.get()),
      xmlFreeDoc);
  if (!result || context->state != XSLT_STATE_OK) {
    const std::string text = Trimmed(messages.Text());
    Raise(kEFail, text.empty() ? "The transformation failed." : text);
  }

  // Serialized as xsltproc does, into UTF-8: an output in another encoding
  // keeps its declaration and writes characters beyond ASCII as references.
  // Written straight into the answer, so a large output is held only once.
  std::string output;
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(&AppendOutput, nullptr, &output, nullptr);
  if (buffer == nullptr) Raise(kOutOfMemory, "The output buffer could not be created.");
  const int written = xsltSaveResultTo(buffer, result.get(), style.get());
  const int closed = xmlOutputBufferClose(buffer);
  if (written < 0 || closed < 0) {
    Raise(kEFail, "The output of the transformation could not be written.");
  }
  return output;
}

}  // namespace korvel
