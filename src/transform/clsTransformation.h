#pragma once
// A transformation of an XML source with an XSL style sheet, made for one run.
#include <functional>
#include <string>
#include <string_view>

#include "platform/XmlEngine.h"
#include "transform/iTransDocument.h"

namespace korvel {

class clsTransformation {
 public:
  explicit clsTransformation(XmlEngine& engine) : document_(engine), stylesheet_(engine) {}

  // Handed out so that the caller names, sets up and loads each document.
  iTransDocument& Document() { return document_; }
  iTransDocument& Stylesheet() { return stylesheet_; }

  // The output of transforming Document() with Stylesheet(). Raises the
  // add-on's report on failure; a run-time failure of the engine keeps its
  // own number (kEFail).
  std::string Transform();

  // The same, its output handed to `write` as it is made (see
  // XmlDocument::TransformNodeTo); raises as Transform does.
  void TransformTo(const std::function<bool(std::string_view)>& write);

 private:
  iTransDocument document_;
  iTransDocument stylesheet_;
};

}  // namespace korvel
