#pragma once
// The pass lock as an flock on a lock file in the data folder itself, so that
// every program that runs a pass over that folder, under any login, meets it.
#include "platform/PassLock.h"

namespace korvel {

class FolderPassLock final : public PassLock {
 public:
  // The lock file's name in the data folder.
  static constexpr char kLockName[] = ".korvel-pass.lock";

  // Opens the lock file afresh on each call, so that two claims in one process
  // exclude each other as claims of two processes do. The file is made (mode
  // 0600) when missing and never removed: removing an flock file lets a
  // second holder lock a new file of the same name while the first still holds
  // the old one.
  Claim TryTake(std::string_view data_folder) override;
};

}  // namespace korvel
