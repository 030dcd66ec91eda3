#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "Html2Text.h"
#include "platform/linux/ThreadPump.h"
#include "transform/modGeneral.h"

namespace korvel::tool {
namespace {

// The whole of `file` (an open stream), or false on a read error. A regular
// file is read into a buffer of its exact size: the document is held once.
bool ReadAll(std::FILE* file, std::string& bytes) {
  struct stat status {};
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
  }
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  return std::ferror(file) == 0;
}

}  // namespace

int RunHtml2Text(const Words& words, Backends& /*backends*/) {
  if (words.size() > 1) {
    std::fputs("usage: korvel html2text [FILE]\n", stderr);
    return kUsage;
  }
  const bool from_stdin = words.empty() || words[0] == "-";
  const std::string name = from_stdin ? std::string("standard input") : words[0];
  std::FILE* file = from_stdin ? stdin : std::fopen(words[0].c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "korvel html2text: %s: %s\n", name.c_str(), std::strerror(errno));
    return kFailed;
  }
  std::string html;
  const bool read = ReadAll(file, html);
  const int read_error = errno;
  if (!from_stdin) std::fclose(file);
  if (!read) {
    std::fprintf(stderr, "korvel html2text: %s: %s\n", name.c_str(), std::strerror(read_error));
    return kFailed;
  }

  ThreadPump pump;
  const std::string text = modGeneral::HtmlToText(html, pump);
  html = std::string();  // the document is not needed while the text goes out
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "korvel html2text: standard output: %s\n", std::strerror(errno));
    return kFailed;
  }
  return kOk;
}

}  // namespace korvel::tool
