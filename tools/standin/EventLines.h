#pragma once
// The stand-ins' output: one line for each thing they receive, which a person
// reads in a terminal and a test reads from a pipe as it comes.
#include <string>
#include <vector>

namespace korvel::tool {

// `bytes` made printable on one line: \r \n \t \\ \0 spelled so, any other
// byte below 0x20 and 0x7F as \xHH; everything else as it is.
std::string EscapeEventText(const std::string& bytes);

// The line a stand-in prints first, so that whoever started it can tell in
// which working folder and with what: `kvmain started in /opt/korvel with
// arguments: "-x" "a b"`, or `... with no arguments`. The folder and each
// argument are escaped as event text, and a double quote inside an argument as
// \".
std::string StartLine(const std::string& program, const std::vector<std::string>& arguments);

// Writes `line` and a line end to standard output at once, not when a buffer
// fills; whether it got written.
bool PrintEventLine(const std::string& line);

}  // namespace korvel::tool
