// Fuzz target: any bytes through the plain-text rendering and the reference
// decoder. Both must return without fault whatever they are given.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transform/modGeneral.h"

namespace {

class NoEvents final : public korvel::Pump {
 public:
  void Sleep(std::chrono::milliseconds) override {}
  void ProcessPendingEvents() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  NoEvents pump;
  // A zero interval makes every look at the clock run the pump.
  (void)korvel::modGeneral::HtmlToText(bytes, pump, std::chrono::nanoseconds(0));
  (void)korvel::modGeneral::DecodeEntity(bytes.substr(0, 16));
  (void)korvel::modGeneral::RemoveSpaces(bytes.substr(0, 64));
  return 0;
}
