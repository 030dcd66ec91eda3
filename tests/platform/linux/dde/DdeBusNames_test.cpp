// The bus name rule is shared with other programs of the product, so each case
// here is a name such a program must be able to compute the same way.
#include "platform/linux/dde/DdeBusNames.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

TEST(DdeBusNames, ServiceNamesMapToOneValidBusNameRegardlessOfCase) {
  struct Case {
    std::string service;
    std::string bus_name;
  };
  const Case cases[] = {
      {"DDE_KV_Main", "org.korvel.Dde.dde_5fkv_5fmain"},
      {"dde_kv_main", "org.korvel.Dde.dde_5fkv_5fmain"},
      {"KVEditor2", "org.korvel.Dde.kveditor2"},
      {"2nd", "org.korvel.Dde._32nd"},  // an element may not begin with a digit
      {"a.b-c d", "org.korvel.Dde.a_2eb_2dc_20d"},
      {"\xc3\xa9t\xc3\xa9", "org.korvel.Dde._c3_a9t_c3_a9"},  // bytes, not letters
      {"", ""},
      // The bus allows 255 bytes: 15 of prefix and 80 escaped bytes fit, 81 do not.
      {std::string(80, '.'), "org.korvel.Dde." + Repeat("_2e", 80)},
      {std::string(81, '.'), ""},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(dde_bus::BusNameOf(test.service), test.bus_name) << test.service;
  }
}

}  // namespace
}  // namespace korvel
