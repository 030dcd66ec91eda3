#pragma once
// %NAME% references in stored texts, expanded the way Windows programs expect:
// stored settings were written with them, so their syntax is kept on Linux.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A variable's value by name; nothing when there is no such variable.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// `source` up to its first NUL with each %NAME% whose variable `lookup` knows
// replaced by the value. An unknown name, "%%" (no name) and a lone "%" stay as
// written; scanning goes on after the closing "%" of an unknown reference.
std::string ExpandEnvironmentReferences(std::string_view source, const VariableLookup& lookup);

// The process environment's variable `name`, letter case aside (a variable
// spelled exactly so wins over one that differs in case).
std::optional<std::string> ProcessEnvironmentVariable(std::string_view name);

// ExpandEnvironmentReferences over the process environment, delivered as the
// registry store's ExpandReferences does: the result and its NUL are
// copied only when `capacity` holds them; the needed size is answered either way.
std::uint32_t ExpandEnvironmentStringsInto(std::string_view source, char* destination,
                                           std::uint32_t capacity);

}  // namespace korvel
