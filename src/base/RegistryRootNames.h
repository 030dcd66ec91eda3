#pragma once
// The predefined registry roots, and their names for places where people type them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Predefined root keys, as their 32-bit handle values.
enum class RegistryRoot : std::int32_t {
  kClassesRoot = static_cast<std::int32_t>(0x80000000u),
  kCurrentUser = static_cast<std::int32_t>(0x80000001u),
  kLocalMachine = static_cast<std::int32_t>(0x80000002u),
  kUsers = static_cast<std::int32_t>(0x80000003u),
  kPerformanceData = static_cast<std::int32_t>(0x80000004u),
  kCurrentConfig = static_cast<std::int32_t>(0x80000005u),
  kDynData = static_cast<std::int32_t>(0x80000006u),
};

// "HKCU", "HKEY_CURRENT_USER" (any letter case) and the like, or a number in
// decimal (signed or unsigned) or "0x" hexadecimal. Nothing when the text is
// neither; a number is taken as given, predefined root or not.
std::optional<std::int32_t> ParseRegistryRoot(std::string_view text);

// "HKEY_CURRENT_USER" and the like; the signed decimal handle value for others.
std::string RegistryRootName(std::int32_t root);

}  // namespace korvel
