#pragma once
// Port: creates the XML documents of the add-on.
#include <memory>

#include "platform/XmlDocument.h"

namespace korvel {

class XmlEngine {
 public:
  virtual ~XmlEngine() = default;

  // A fresh, empty document with the default settings. Documents of one engine
  // may be transformed with each other only; the engine outlives them.
  virtual std::unique_ptr<XmlDocument> CreateDocument() = 0;
};

}  // namespace korvel
