/*
 * Desktop entry text is written and read in two independent layers. The inner one joins arguments
 * into a command line with quotes and doubled percent signs, and splits it again. The outer one
 * escapes characters that a line-based key file cannot hold as they are. MainGroupKeys returns
 * values still in the outer form, so a caller unescapes a value before passing it to
 * ExecArguments, and escapes the result of ExecLine before storing it.
 */
#include "platform/linux/registry/DesktopEntryText.h"

#include <iterator>

namespace korvel::desktop_entry {

namespace {

// One of these in an argument makes ExecLine quote it. The percent sign is absent because it is
// doubled with or without quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The escapes of the key-file format; \s (a space) only matters at the start.
constexpr struct {
  char plain;
  const char* escaped;
} kEscapes[] = {{'\\', "\\\\"}, {'\n', "\\n"}, {'\t', "\\t"}, {'\r', "\\r"}};

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string EscapeString(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* escape = i == 0 && text[i] == ' ' ? "\\s" : nullptr;
    for (const auto& e : kEscapes) {
      if (e.plain == text[i]) escape = e.escaped;
    }
    if (escape != nullptr) {
      escaped += escape;
    } else {
      escaped += text[i];
    }
  }
  return escaped;
}

std::string UnescapeString(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has no partner and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    // Pairs are taken from left to right, and i++ steps over the second character. Two backslashes
    // followed by n therefore give one backslash and an n, not a backslash and a newline.
    const std::string_view pair = text.substr(i++, 2);
    if (pair == "\\s") {
      plain += ' ';
      continue;
    }
    std::size_t known = 0;
    while (known < std::size(kEscapes) && pair != kEscapes[known].escaped) ++known;
    if (known < std::size(kEscapes)) {
      plain += kEscapes[known].plain;
    } else {
      plain.append(pair);
    }
  }
  return plain;
}

std::string ExecLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    if (quote) line += '"';
    for (const char c : argument) {
      // The argument a$b 5% becomes "a\$b 5%%": quoted for the dollar sign and the space, with the
      // percent sign doubled.
      if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) line += '\\';
      line += c;
      if (c == '%') line += '%';
    }
    if (quote) line += '"';
  }
  return line;
}

std::vector<std::string> ExecArguments(std::string_view exec) {
  std::vector<std::string> arguments;
  std::string current;
  // Kept apart from current so that "" yields an empty argument instead of none.
  bool in_argument = false;
  std::size_t i = 0;
  auto percent = [&](std::size_t at) {
    // "%%" is a percent sign; any other field code stands for nothing here.
    if (at + 1 < exec.size() && exec[at + 1] == '%') {
      current += '%';
      in_argument = true;
    }
    // Both characters are consumed even when the second lies past the end; the loops test i with
    // <, so an index beyond the size just ends them.
    return at + 2;
  };
  while (i < exec.size()) {
    const char c = exec[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_argument) arguments.push_back(std::move(current));
      current.clear();
      in_argument = false;
      ++i;
    } else if (c == '"') {
      in_argument = true;
      for (++i; i < exec.size() && exec[i] != '"';) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
          current += exec[i + 1];
          i += 2;
        } else if (exec[i] == '%') {
          i = percent(i);
        } else {
          current += exec[i++];
        }
      }
      ++i;
    } else if (c == '\'') {
      in_argument = true;
      const std::size_t close = exec.find('\'', i + 1);
      // An unclosed single quote runs to the end of the text.
      const std::size_t end = close == std::string_view::npos ? exec.size() : close;
      current.append(exec.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '\\' && i + 1 < exec.size()) {
      in_argument = true;
      current += exec[i + 1];
      i += 2;
    } else if (c == '%') {
      i = percent(i);
    } else {
      in_argument = true;
      current += c;
      ++i;
    }
  }
  if (in_argument) arguments.push_back(std::move(current));
  return arguments;
}

std::optional<std::map<std::string, std::string, std::less<>>> MainGroupKeys(
    std::string_view text) {
  std::map<std::string, std::string, std::less<>> keys;
  bool found = false;
  bool in_main = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // line is already cut off here, so removing it leaves the remaining lines. A last line without
    // a newline takes everything that is left.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed.front() == '[') {
      // Another group header switches reading off, so an Exec key in an action's group does not
      // mix with the main one.
      in_main = trimmed == "[Desktop Entry]";
      found = found || in_main;
      continue;
    }
    // The first "=" divides the line: "Exec=env A=1 run" has the key Exec and the value "env A=1
    // run".
    const std::size_t equals = line.find('=');
    if (!in_main || equals == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    keys.emplace(std::string(key), std::string(value));  // emplace keeps the first
  }
  if (!found) return std::nullopt;
  return keys;
}

}  // namespace korvel::desktop_entry
