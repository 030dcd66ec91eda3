#pragma once
// Blanks and digits as the product's text values read them: a value typed into
// a settings file or sent by another program may carry spaces or tabs around it.
#include <string_view>

namespace korvel {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `text` without the blanks at its ends.
inline std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace korvel
