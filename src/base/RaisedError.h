#pragma once
// A raised error: how a failure travels from the component that detects it to the
// one recovery path of the operation that called it.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvel {

class RaisedError : public std::runtime_error {
 public:
  RaisedError(std::int32_t number, std::string source, std::string description);

  std::int32_t Number() const { return number_; }
  const std::string& Source() const { return source_; }
  const std::string& Description() const { return description_; }

 private:
  std::int32_t number_;
  std::string source_;
  std::string description_;
};

// Error numbers of the interface-defined range (0x80040000 + n), as the signed
// 32-bit numbers they travel as.
constexpr std::int32_t InterfaceError(std::uint32_t n) {
  return static_cast<std::int32_t>(0x80040000u + n);
}

}  // namespace korvel
