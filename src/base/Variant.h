#pragma once
// The values a registry entry carries: nothing, text, a 16-bit or 32-bit whole
// number, or a byte array.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace korvel {

using Bytes = std::vector<std::uint8_t>;
using Variant = std::variant<std::monostate, std::string, std::int16_t, std::int32_t, Bytes>;

inline bool IsEmpty(const Variant& v) { return std::holds_alternative<std::monostate>(v); }

// The value as text: numbers in decimal, a byte array's bytes as they are,
// nothing as empty text.
std::string ToText(const Variant& v);

}  // namespace korvel
