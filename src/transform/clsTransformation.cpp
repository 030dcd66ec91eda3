/*
 * Runs one transformation and turns its failures into the add-on's raised reports. Transform
 * gathers the pieces TransformTo hands on; if TransformTo raises, what was gathered is lost.
 */
#include "transform/clsTransformation.h"

#include "transform/modUtilities.h"

namespace korvel {

namespace {
constexpr const char* kSource = "clsTransformation.Transform";
}

std::string clsTransformation::Transform() {
  std::string output;
  TransformTo([&output](std::string_view piece) {
    output.append(piece);
    return true;
  });
  return output;
}

void clsTransformation::TransformTo(const std::function<bool(std::string_view)>& write) {
  // Names the style sheet's FileName, not a name that Load was given.
  const std::string message =
      "Unable to transform XML document using xsl transformation file \"" +
      stylesheet_.FileName() + "\"";
  try {
    document_.DOM().TransformNodeTo(stylesheet_.DOM(), write);
    // Pieces may already have reached `write` when this check fails. The raise lands in the catch
    // below, which passes it on unchanged because its number is already the add-on's.
    if (stylesheet_.DOM().GetParseError().error_code != 0) {
      modUtilities::RaiseAppError(&document_.DOM(), &stylesheet_.DOM(), 2, message, kSource,
                                  nullptr);
    }
  } catch (const RaisedError& error) {
    // Neither document is passed, so this report carries the engine's error without any parse
    // errors.
    if (error.Number() == kEFail) {
      modUtilities::RaiseAppError(nullptr, nullptr, error.Number(), error.Description(),
                                  error.Source(), &error);
    }
    modUtilities::RaiseAppError(&document_.DOM(), &stylesheet_.DOM(), 2, message, kSource,
                                &error);
  }
}

}  // namespace korvel
