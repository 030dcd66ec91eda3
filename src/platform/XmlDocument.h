#pragma once
// Port: one XML document as the add-on's transformations use it: load it from a
// path or URL, read why a load failed, transform it with another document.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The engine's general failure: a transformation that started and could not
// finish raises this number, with the engine's own description and source.
inline constexpr std::int32_t kEFail = static_cast<std::int32_t>(0x80004005u);

// Why the last load failed. `error_code` is 0 after a load that succeeded and
// never 0 after one that failed. Positions count from 1 (`line`, `linepos`) and
// from 0 (`filepos`, in bytes); a position that is not known is 0.
struct ParseError {
  std::int32_t error_code = 0;
  std::int32_t filepos = 0;
  std::int32_t line = 0;
  std::int32_t linepos = 0;
  std::string reason;
  std::string src_text;  // the line of the source that holds the fault
  std::string url;       // the document (or the part of it) that failed
};

class XmlDocument {
 public:
  virtual ~XmlDocument() = default;

  // Settings read by the next load. A new document starts with validation on,
  // white space that is only white space dropped, and asynchronous loading on
  // (an engine that loads synchronously keeps the flag and ignores it).
  virtual bool ValidateOnParse() const = 0;
  virtual void SetValidateOnParse(bool value) = 0;
  virtual bool PreserveWhiteSpace() const = 0;
  virtual void SetPreserveWhiteSpace(bool value) = 0;
  virtual bool Async() const = 0;
  virtual void SetAsync(bool value) = 0;

  // Loads the document named by `source`: a local path, a file: URL, or an
  // http or https URL. Answers true on success; on any failure to read or
  // parse (missing file, HTTP error status, not well-formed, invalid) answers
  // false, leaves the document empty and the reason in GetParseError(). Raises
  // RaisedError only when the engine itself cannot work (no memory).
  virtual bool Load(std::string_view source) = 0;

  virtual const ParseError& GetParseError() const = 0;

  // What the last load had to do without while it still succeeded, one line
  // of text each, naming it: a DTD or external entity that could not be had
  // (unreachable, or kept out because a document from the network may read
  // only from its own origin). Entities such a DTD declares stay unresolved.
  // Empty after a load that lacked nothing and after a failed load. An engine
  // that cannot tell answers empty.
  virtual std::vector<std::string> LoadWarnings() const { return {}; }

  // Transforms this document with `stylesheet` (XSLT 1.0) and answers the
  // output as UTF-8 text, serialized as the style sheet's output element asks.
  // Raises RaisedError numbered kEFail when the transformation fails while it
  // runs, and with another number when it cannot start (either document empty,
  // `stylesheet` not a usable style sheet). Style sheets may read documents but
  // never write files or create folders.
  virtual std::string TransformNode(const XmlDocument& stylesheet) = 0;

  // The same transformation, its output handed to `write` piece by piece as it
  // is serialized rather than gathered into one answer (a large output is then
  // never held whole). Nothing is written unless the transformation succeeded.
  // `write` answers false to stop; the transformation then raises kEFail (the
  // output could not be written). Raises as TransformNode does otherwise.
  virtual void TransformNodeTo(const XmlDocument& stylesheet,
                               const std::function<bool(std::string_view)>& write) = 0;
};

}  // namespace korvel
