/*
 * Turns a value into text by letting std::visit pick the overload for the type it holds.
 */
#include "base/Variant.h"

namespace korvel {

std::string ToText(const Variant& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int16_t n) const { return std::to_string(n); }
    std::string operator()(std::int32_t n) const { return std::to_string(n); }
    // Zero bytes are copied too: 0x41 0x00 gives a text of length 2.
    std::string operator()(const Bytes& b) const { return std::string(b.begin(), b.end()); }
  };
  return std::visit(Visitor{}, v);
}

}  // namespace korvel
