/*
 * Checks the conversion of registry roots in both directions, between text and a signed 32-bit
 * number.
 */
#include "base/RegistryRootNames.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(RegistryRootNames, ParsesNamesAndNumbers) {
  // The unsigned spelling wraps to the signed one: "2147483649" is 0x80000001, and less 4294967296
  // that is -2147483647, the same root as HKCU. "4294967296" needs a 33rd bit, so it gives no
  // root.
  const struct {
    const char* text;
    std::optional<std::int32_t> root;
  } cases[] = {
      {"HKCU", -2147483647},
      {"hkey_current_user", -2147483647},
      {"HKLM", -2147483646},
      {"HKEY_CLASSES_ROOT", INT32_MIN},
      {"HKU", -2147483645},
      {"-2147483647", -2147483647},
      {"2147483649", -2147483647},
      {"0x80000002", -2147483646},
      {"17", 17},
      {"", std::nullopt},
      {"HKXX", std::nullopt},
      {"0x", std::nullopt},
      {"12abc", std::nullopt},
      {"4294967296", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRegistryRoot(c.text), c.root) << c.text;
}

TEST(RegistryRootNames, NamesPredefinedRootsAndNumbersOthers) {
  EXPECT_EQ(RegistryRootName(-2147483647), "HKEY_CURRENT_USER");
  EXPECT_EQ(RegistryRootName(-2147483646), "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(RegistryRootName(17), "17");
}

}  // namespace
}  // namespace korvel
