#pragma once
// One document of a transformation: where it comes from and the DOM that
// holds it once loaded.
#include <memory>
#include <string>

#include "platform/XmlDocument.h"
#include "platform/XmlEngine.h"

namespace korvel {

class iTransDocument {
 public:
  explicit iTransDocument(XmlEngine& engine);

  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string file_name) { file_name_ = std::move(file_name); }

  // The caller changes the DOM's settings here before loading.
  XmlDocument& DOM() { return *dom_; }
  const XmlDocument& DOM() const { return *dom_; }

  // Loads `file_name`, or FileName() when it is empty; FileName() is left as
  // it is. Raises the add-on's report on any failure.
  void Load(const std::string& file_name);

 private:
  std::string file_name_;
  std::unique_ptr<XmlDocument> dom_;
};

}  // namespace korvel
