/*
 * Escapes a DDE service name into a D-Bus name; since "_" is itself escaped, two services share a
 * name only when they differ just in ASCII case.
 */
#include "platform/linux/dde/DdeBusNames.h"

#include "base/AsciiCase.h"

namespace korvel::dde_bus {

namespace {

constexpr std::size_t kMaxBusName = 255;

bool Kept(char c, bool first) {
  if (c >= 'a' && c <= 'z') return true;
  // A name element may not begin with a digit.
  return c >= '0' && c <= '9' && !first;
}

}  // namespace

std::string BusNameOf(std::string_view service) {
  if (service.empty()) return std::string();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = kNamePrefix;
  bool first = true;
  for (const char original : service) {
    const char c = LowerAscii(original);
    if (Kept(c, first)) {
      name += c;
    } else {
      // Unsigned, so that a byte above 0x7F gives no negative index. A leading "3" (0x33) becomes
      // "_33".
      const auto byte = static_cast<unsigned char>(c);
      name += '_';
      name += kHex[byte >> 4];
      name += kHex[byte & 0x0F];
    }
    first = false;
  }
  // Refused rather than cut, since two long names could be cut to the same one.
  if (name.size() > kMaxBusName) return std::string();
  return name;
}

}  // namespace korvel::dde_bus
