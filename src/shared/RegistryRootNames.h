#pragma once
// The predefined registry roots by name, for places where people type them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// "HKCU", "HKEY_CURRENT_USER" (any letter case) and the like, or a number in
// decimal (signed or unsigned) or "0x" hexadecimal. Nothing when the text is
// neither; a number is taken as given, predefined root or not.
std::optional<std::int32_t> ParseRegistryRoot(std::string_view text);

// "HKEY_CURRENT_USER" and the like; the signed decimal handle value for others.
std::string RegistryRootName(std::int32_t root);

}  // namespace korvel
