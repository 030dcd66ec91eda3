#pragma once
// A transformation of an XML source with an XSL style sheet, made for one run.
#include <string>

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

 private:
  iTransDocument document_;
  iTransDocument stylesheet_;
};

}  // namespace korvel
