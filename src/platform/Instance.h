#pragma once
// Port: what other running programs can see of this one: the single-instance
// rule and the product's shared mutex.
#include <string_view>

namespace korvel {

class Instance {
 public:
  virtual ~Instance() = default;

  // Claims the right to be the only running copy of `program`. False when
  // another copy holds it; the claim lasts until this process ends (a crash
  // included). Touches nothing another copy could notice when it fails.
  virtual bool ClaimSingleInstance(std::string_view program) = 0;

  // Creates (or opens) the named mutex shared by the product's programs, not
  // owned, and keeps it open until the process ends. False when it cannot.
  virtual bool CreateProductMutex(std::string_view name) = 0;
};

}  // namespace korvel
