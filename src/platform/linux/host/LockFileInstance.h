#pragma once
// The single-instance rule and the product mutex as lock files in the user's
// runtime folder. A lock dies with its process, so a crash never blocks the
// next start.
#include <string>
#include <vector>

#include "platform/Instance.h"

namespace korvel {

class LockFileInstance final : public Instance {
 public:
  // `folder` ends in "/"; by default the runtime folder (RuntimeLockFolder()).
  explicit LockFileInstance(std::string folder);
  ~LockFileInstance() override;
  LockFileInstance(const LockFileInstance&) = delete;
  LockFileInstance& operator=(const LockFileInstance&) = delete;

  // An exclusive lock on "<program>.lock".
  bool ClaimSingleInstance(std::string_view program) override;
  // A shared lock on "<name>.lock": any number of the product's programs hold it.
  bool CreateProductMutex(std::string_view name) override;

  // $XDG_RUNTIME_DIR/korvel/, else a folder of this user's own under /tmp.
  static std::string RuntimeLockFolder();

 private:
  bool Lock(std::string_view name, int operation);

  std::string folder_;
  std::vector<int> held_;
};

}  // namespace korvel
