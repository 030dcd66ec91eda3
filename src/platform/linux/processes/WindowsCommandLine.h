#pragma once
// Command lines written the Windows way: one text that the started program splits
// into its arguments. Stored settings hold such texts (the Run key's commands, the
// parameters of a program to start), so they are split as a Windows program would.
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The arguments of `line` by the rules of the Windows argument splitter: blanks
// (space, TAB) outside quotes separate arguments; a quote toggles quoting; 2n
// backslashes before a quote give n backslashes and the quote toggles, 2n+1 give
// n backslashes and a literal quote; other backslashes are literal; inside quotes
// "" gives a literal quote and ends the quoting, """ gives one and keeps it.
// Every word follows these argument rules, the first one too.
std::vector<std::string> SplitWindowsCommandLine(std::string_view line);

// One command line that SplitWindowsCommandLine turns back into `arguments`;
// arguments that need no quotes are written as they are.
std::string JoinWindowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace korvel
