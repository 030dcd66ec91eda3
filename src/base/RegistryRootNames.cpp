/*
 * Translates between registry root handles and their names through one table, searched by name
 * when parsing and by value when printing. Text that matches no name is read as a number.
 */
#include "base/RegistryRootNames.h"

#include <array>
#include <charconv>

#include "base/AsciiCase.h"

namespace korvel {

namespace {

struct RootName {
  RegistryRoot root;
  std::string_view full;
  std::string_view abbreviation;
};

constexpr std::array<RootName, 7> kRoots = {{
    {RegistryRoot::kClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RegistryRoot::kCurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RegistryRoot::kLocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RegistryRoot::kUsers, "HKEY_USERS", "HKU"},
    {RegistryRoot::kPerformanceData, "HKEY_PERFORMANCE_DATA", "HKPD"},
    {RegistryRoot::kCurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC"},
    {RegistryRoot::kDynData, "HKEY_DYN_DATA", "HKDD"},
}};

}  // namespace

std::optional<std::int32_t> ParseRegistryRoot(std::string_view text) {
  for (const auto& r : kRoots) {
    if (SameLettersAscii(text, r.full) || SameLettersAscii(text, r.abbreviation)) {
      return static_cast<std::int32_t>(r.root);
    }
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  const char* end = text.data() + text.size();
  // from_chars takes no minus for an unsigned type, so negative decimals are read as signed here:
  // "-2147483647" is the current user root.
  if (base == 10 && text.front() == '-') {
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
  }
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // Stopping before the end means trailing characters, as in "12x"; a value above 4294967295 sets
  // ec instead.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  // The 32 bits are kept, so "0x80000001" and "2147483649" both become -2147483647.
  return static_cast<std::int32_t>(value);
}

std::string RegistryRootName(std::int32_t root) {
  for (const auto& r : kRoots) {
    if (static_cast<std::int32_t>(r.root) == root) return std::string(r.full);
  }
  return std::to_string(root);
}

}  // namespace korvel
