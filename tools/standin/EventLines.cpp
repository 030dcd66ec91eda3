#include "standin/EventLines.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvel::tool {

namespace {

std::string WorkingFolder() {
  std::vector<char> buffer(4096);
  // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and on.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "(unknown)";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string EscapeEventText(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // Compared unsigned, since a plain char may be negative from 0x80 up; UTF-8 bytes thus
        // pass unchanged, while 0x1B gives \x1B.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string StartLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = program + " started in " + EscapeEventText(WorkingFolder());
  if (arguments.empty()) return line + " with no arguments";
  line += " with arguments:";
  for (const std::string& argument : arguments) {
    line += " \"";
    for (const char c : EscapeEventText(argument)) {
      // Backslashes are already doubled by now, so the one added here stays single.
      if (c == '"') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

bool PrintEventLine(const std::string& line) {
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                       std::fputc('\n', stdout) != EOF;
  // The flush comes first so that it runs even after a failed write.
  return std::fflush(stdout) == 0 && written;
}

}  // namespace korvel::tool
