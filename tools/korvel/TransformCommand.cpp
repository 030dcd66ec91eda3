#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Transform.h"
#include "base/RaisedError.h"
#include "platform/linux/xml/LibxmlEngine.h"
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

std::string FirstLine(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  std::string line = text.substr(start, text.find_first_of("\r\n", start) - start);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// The text of the first element `name` in a failure's report, its escapes undone.
std::string ReportElement(const std::string& report, const std::string& name) {
  const std::string open = "<" + name + ">";
  const std::size_t start = report.find(open);
  if (start == std::string::npos) return std::string();
  const std::size_t from = start + open.size();
  const std::size_t end = report.find("</" + name + ">", from);
  if (end == std::string::npos) return std::string();
  std::string text;
  const std::pair<std::string_view, char> escapes[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (std::size_t i = from; i < end; ++i) {
    bool replaced = false;
    for (const auto& [escape, character] : escapes) {
      if (report.compare(i, escape.size(), escape) == 0) {
        text += character;
        i += escape.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) text += report[i];
  }
  return text;
}

// "FILE:LINE:COLUMN: REASON" for a document that did not load, as compilers
// and editors show a place in a file; the position is left out where unknown.
std::string ParseFailureLine(const ParseError& error, const std::string& given_name) {
  std::string line = error.url.empty() ? given_name : error.url;
  if (error.line > 0) {
    line += ":" + std::to_string(error.line);
    if (error.linepos > 0) line += ":" + std::to_string(error.linepos);
  }
  const std::string reason = FirstLine(error.reason);
  return line + ": " + (reason.empty() ? "could not be loaded" : reason);
}

}  // namespace

int RunTransform(const Words& words, Backends& /*backends*/) {
  LibxmlEngine engine(LibxmlEngine::SettingsFromEnvironment(),
                      LibxmlEngine::LimitsFromEnvironment());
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
  // The step a failure happened in, for the line a person reads.
  enum class Step { kDocument, kStylesheet, kTransformation } step = Step::kDocument;
  std::optional<clsTransformation> transformation_holder;
  try {
    // The same steps, in the same order, as the dialog's transformation.
    clsTransformation& transformation = transformation_holder.emplace(engine);
    transformation.Document().SetFileName(words[0]);
    XmlDocument& source = transformation.Document().DOM();
    source.SetValidateOnParse(false);
    source.SetPreserveWhiteSpace(true);
    source.SetAsync(false);
    transformation.Document().Load("");
    PrintLoadWarnings(source);
    step = Step::kStylesheet;
    transformation.Stylesheet().SetFileName(words[1]);
    transformation.Stylesheet().Load("");
    PrintLoadWarnings(transformation.Stylesheet().DOM());
    step = Step::kTransformation;
    transformation.TransformTo(write);
  } catch (const RaisedError& error) {
    if (write_failed) return cannot_write();
    if (to_file && file != nullptr) {
      std::fclose(file);
      std::remove(temporary.c_str());
    }
    std::string summary = "the transformation failed";
    if (transformation_holder) {
      clsTransformation& transformation = *transformation_holder;
      const ParseError& document = transformation.Document().DOM().GetParseError();
      const ParseError& stylesheet = transformation.Stylesheet().DOM().GetParseError();
      if (step == Step::kDocument && document.error_code != 0) {
        summary = ParseFailureLine(document, words[0]);
      } else if (step != Step::kDocument && stylesheet.error_code != 0) {
        summary = ParseFailureLine(stylesheet, words[1]);
      } else {
        // The engine's own words: beside the add-on's report when it was wrapped.
        std::string engine_text = ReportElement(error.Description(), "SysDescription");
        if (engine_text.empty())
          engine_text = ReportElement(error.Description(), "AppErrDescription");
        engine_text = FirstLine(engine_text);
        summary =
            (step == Step::kDocument ? words[0] : words[1]) + ": " +
            (step == Step::kTransformation ? "the transformation failed" : "could not be loaded") +
            (engine_text.empty() ? "" : ": " + engine_text);
      }
    }
    std::fprintf(stderr, "%s\n%d\n%s\n", summary.c_str(), error.Number(),
                 error.Description().c_str());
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
