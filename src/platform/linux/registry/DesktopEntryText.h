#pragma once
// The text forms of desktop entry files (the files of XDG autostart): string
// escaping of the key-file format, the quoting of Exec lines, and reading the
// keys of the main group.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::desktop_entry {

// `text` as a string value: backslash, newline, TAB and CR escaped, a leading
// space written as \s so that readers do not trim it.
std::string EscapeString(std::string_view text);

// The inverse of EscapeString; an unknown escape is kept as written.
std::string UnescapeString(std::string_view text);

// The Exec value (before string escaping) that runs `arguments`: an argument is
// put in double quotes when it is empty or holds a reserved character, with
// ", `, $ and \ escaped inside; "%" is written "%%" so it is no field code.
std::string ExecLine(const std::vector<std::string>& arguments);

// The arguments of an Exec value that was already string-unescaped: quotes and
// their escapes removed, "%%" read as "%", field codes (%f, %U, ...) dropped.
// Single quotes and backslashes outside quotes are taken as a shell would, since
// hand-written entries use them.
std::vector<std::string> ExecArguments(std::string_view exec);

// The keys of the "[Desktop Entry]" group with their values as written (still
// escaped); the first of a name wins. Nothing when the text has no such group.
std::optional<std::map<std::string, std::string, std::less<>>> MainGroupKeys(std::string_view text);

}  // namespace korvel::desktop_entry
