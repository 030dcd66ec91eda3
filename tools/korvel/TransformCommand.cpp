#include <cstdio>
#include <string>

#include "Transform.h"
#include "platform/linux/xml/LibxmlEngine.h"
#include "base/RaisedError.h"
#include "transform/clsTransformation.h"

namespace korvel::tool {

namespace {

bool WriteAll(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// A document that loaded without its DTD (or an entity) transforms without the
// entities it would have given: said on standard error, one line each.
void PrintLoadWarnings(const XmlDocument& document) {
  for (const std::string& warning : document.LoadWarnings()) {
    std::fprintf(stderr, "korvel transform: warning: %s\n", warning.c_str());
  }
}

}  // namespace

int RunTransform(const Words& words, Backends& /*backends*/) {
  LibxmlEngine engine(LibxmlEngine::SettingsFromEnvironment());
  return RunTransformWith(words, engine);
}

int RunTransformWith(const Words& words, XmlEngine& engine) {
  if (words.size() < 2 || words.size() > 3) {
    std::fputs("usage: korvel transform XML XSL [OUT]\n", stderr);
    return kUsage;
  }
  std::string output;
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
    output = transformation.Transform();
  } catch (const RaisedError& error) {
    std::fprintf(stderr, "%d\n%s\n", error.Number(), error.Description().c_str());
    return kFailed;
  }

  if (words.size() == 2) {
    return WriteAll(stdout, output) && std::fflush(stdout) == 0 ? kOk : kFailed;
  }
  std::FILE* file = std::fopen(words[2].c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "korvel transform: cannot write %s\n", words[2].c_str());
    return kFailed;
  }
  const bool written = WriteAll(file, output);
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "korvel transform: cannot write %s\n", words[2].c_str());
    return kFailed;
  }
  return kOk;
}

}  // namespace korvel::tool
