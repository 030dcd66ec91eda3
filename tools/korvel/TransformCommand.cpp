#include <cstdio>
#include <string>
#include <string_view>

#include "Transform.h"
#include "platform/linux/xml/LibxmlEngine.h"
#include "base/RaisedError.h"
#include "transform/clsTransformation.h"

namespace korvel::tool {

namespace {

// A document that loaded without its DTD (or an entity) transforms without the
// entities it would have given: said on standard error, one line each.
void PrintLoadWarnings(const XmlDocument& document) {
  for (const std::string& warning : document.LoadWarnings()) {
    std::fprintf(stderr, "korvel transform: warning: %s\n", warning.c_str());
  }
}

}  // namespace

int RunTransform(const Words& words, Backends& /*backends*/) {
  LibxmlEngine engine(LibxmlEngine::SettingsFromEnvironment(), LibxmlEngine::LimitsFromEnvironment());
  return RunTransformWith(words, engine);
}

int RunTransformWith(const Words& words, XmlEngine& engine) {
  if (words.size() < 2 || words.size() > 3) {
    std::fputs("usage: korvel transform XML XSL [OUT]\n", stderr);
    return kUsage;
  }
  // The output goes to its file as it is made, never held whole: into a
  // temporary file beside it, which becomes the file only when the whole
  // transformation succeeded, so a failure leaves an earlier file as it was.
  const bool to_file = words.size() == 3;
  const std::string temporary = to_file ? words[2] + ".korvel-partial" : std::string();
  std::FILE* file = stdout;
  bool write_failed = false;
  const auto write = [&](std::string_view piece) {
    if (file == nullptr) {
      file = std::fopen(temporary.c_str(), "wb");
      if (file == nullptr) {
        write_failed = true;
        return false;
      }
    }
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
      write_failed = true;
      return false;
    }
    return true;
  };
  if (to_file) file = nullptr;
  const auto cannot_write = [&] {
    if (to_file) {
      if (file != nullptr) std::fclose(file);
      std::remove(temporary.c_str());
    }
    std::fprintf(stderr, "korvel transform: cannot write %s\n",
                 to_file ? words[2].c_str() : "the output");
    return kFailed;
  };
  try {
    // The same steps, in the same order, as the dialog's transformation.
    clsTransformation transformation(engine);
    transformation.Document().SetFileName(words[0]);
    XmlDocument& source = transformation.Document().DOM();
    source.SetValidateOnParse(false);
    source.SetPreserveWhiteSpace(true);
    source.SetAsync(false);
    transformation.Document().Load("");
    PrintLoadWarnings(source);
    transformation.Stylesheet().SetFileName(words[1]);
    transformation.Stylesheet().Load("");
    PrintLoadWarnings(transformation.Stylesheet().DOM());
    transformation.TransformTo(write);
  } catch (const RaisedError& error) {
    if (write_failed) return cannot_write();
    if (to_file && file != nullptr) {
      std::fclose(file);
      std::remove(temporary.c_str());
    }
    std::fprintf(stderr, "%d\n%s\n", error.Number(), error.Description().c_str());
    return kFailed;
  }

  if (!to_file) return std::fflush(stdout) == 0 ? kOk : kFailed;
  // An empty output still makes its file.
  if (file == nullptr && !write(std::string_view())) return cannot_write();
  if (std::fclose(file) != 0) {
    file = nullptr;
    return cannot_write();
  }
  file = nullptr;
  if (std::rename(temporary.c_str(), words[2].c_str()) != 0) return cannot_write();
  return kOk;
}

}  // namespace korvel::tool
