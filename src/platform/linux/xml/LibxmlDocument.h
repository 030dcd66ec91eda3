/*
 * Keeps one parsed tree together with the error and warnings of its latest load. Load drops the
 * old tree first, then parses, validates if asked and strips white space, so a failed load leaves
 * the document empty. A transformation needs both source and style sheet loaded, and TransformNode
 * only gathers what TransformNodeTo writes.
 */
#pragma once
// The XML document on libxml2, transformed with libxslt.
#include <libxml/tree.h>
#include <libxslt/security.h>

#include "platform/XmlDocument.h"
#include "platform/linux/xml/TransformLimits.h"

namespace korvel {

class LibxmlDocument final : public XmlDocument {
 public:
  // `security` (not owned) is applied to every transformation run with this
  // document as source, and `limits` are
  // the bounds of every transformation.
  LibxmlDocument(xsltSecurityPrefsPtr security, const TransformLimits& limits)
      : security_(security), limits_(limits) {}
  ~LibxmlDocument() override;
  LibxmlDocument(const LibxmlDocument&) = delete;
  LibxmlDocument& operator=(const LibxmlDocument&) = delete;

  bool ValidateOnParse() const override { return validate_on_parse_; }
  void SetValidateOnParse(bool value) override { validate_on_parse_ = value; }
  bool PreserveWhiteSpace() const override { return preserve_white_space_; }
  void SetPreserveWhiteSpace(bool value) override { preserve_white_space_ = value; }
  bool Async() const override { return async_; }
  void SetAsync(bool value) override { async_ = value; }

  bool Load(std::string_view source) override;
  const ParseError& GetParseError() const override { return parse_error_; }
  std::vector<std::string> LoadWarnings() const override { return load_warnings_; }
  std::string TransformNode(const XmlDocument& stylesheet) override;
  // `write` can receive the output in several pieces; returning false refuses the rest and ends in
  // a raised error.
  void TransformNodeTo(const XmlDocument& stylesheet,
                       const std::function<bool(std::string_view)>& write) override;

 private:
  void Clear();
  // Returns false every time, so a failing step can record its error and leave in one statement.
  bool Fail(ParseError error);
  bool ParseFrom(const std::string& source);
  // Reads `doc_`, so it runs only after ParseFrom has succeeded.
  bool Validate(const std::string& source);

  xsltSecurityPrefsPtr security_;
  TransformLimits limits_;
  bool validate_on_parse_ = true;
  bool preserve_white_space_ = false;
  bool async_ = true;
  // Owned, and null unless the last load succeeded; Clear frees it.
  xmlDocPtr doc_ = nullptr;
  ParseError parse_error_;
  std::vector<std::string> load_warnings_;
};

}  // namespace korvel
