#include "transform/iTransDocument.h"

#include "transform/modUtilities.h"

namespace korvel {

namespace {
constexpr const char* kSource = "iTransDocument.Load";
}

iTransDocument::iTransDocument(XmlEngine& engine) : dom_(engine.CreateDocument()) {}

void iTransDocument::Load(const std::string& file_name) {
  const std::string name = file_name.empty() ? file_name_ : file_name;
  try {
    if (name.empty()) {
      modUtilities::RaiseAppError(dom_.get(), nullptr, 3, "Document Filename is not set.",
                                  kSource, nullptr);
    }
    if (dom_->Load(name)) return;
    // A load that answered false left its reason in the parse error; there is
    // no engine error to report beside it.
    modUtilities::RaiseAppError(dom_.get(), nullptr, 1, "Unable to load XML Document.", kSource,
                                nullptr);
  } catch (const RaisedError& error) {
    // Errors 3 and 1 pass through here unchanged; only an error the engine
    // raised while loading becomes error 5.
    modUtilities::RaiseAppError(
        dom_.get(), nullptr, 5,
        "Unable to load document from specified location ('" + name + "').", kSource, &error);
  }
}

}  // namespace korvel
