#pragma once
// How the editor's answer to "is this an HTML message" reads as a truth value:
// the way the editor's own language turns a text into one, so that every answer
// it can give ("True", "-1", " 1 ") means what it meant there.
#include <optional>
#include <string_view>

namespace korvel {

// "True" or "False" in any ASCII letter case, or a decimal number (blanks
// around it, an optional sign, digits with an optional fraction and exponent),
// non-zero meaning true. Nothing for any other text, the empty one included.
std::optional<bool> TruthFromText(std::string_view text);

}  // namespace korvel
