#pragma once
// The single-instance rule and the product mutex as lock files in the user's
// runtime folder, and the data folder's own lock. A lock dies with its process,
// so a crash never blocks the next start.
#include <string>
#include <vector>

#include "platform/Instance.h"

namespace korvel {

class LockFileInstance final : public Instance {
 public:
  // Who else may have made the lock folder's name.
  enum class Folder {
    // A folder of this user's own (under $XDG_RUNTIME_DIR): when it is not a
    // private folder of this user, claims report it as unusable.
    kOwn,
    // A name in a folder every user may write to (/tmp), which anyone may have
    // taken first: then a fresh private folder beside it is used instead.
    kShared,
  };

  // `folder` ends in "/". Nothing is made or opened before the first claim.
  explicit LockFileInstance(std::string folder, Folder kind = Folder::kOwn);
  ~LockFileInstance() override;
  LockFileInstance(const LockFileInstance&) = delete;
  LockFileInstance& operator=(const LockFileInstance&) = delete;

  // $XDG_RUNTIME_DIR/korvel/, else /tmp/korvel-<uid>/ as a shared name.
  static LockFileInstance InRuntimeFolder();

  // Exclusive locks on "<program>.lock" in the lock folder and in `data_folder`.
  InstanceClaim ClaimSingleInstance(std::string_view program,
                                    std::string_view data_folder) override;
  // A shared lock on "<name>.lock": any number of the product's programs hold it.
  bool CreateProductMutex(std::string_view name) override;

  // The folder the locks are in, once a claim has found one; else empty.
  std::string LockFolder() const { return folder_fd_ >= 0 ? folder_ : std::string(); }

 private:
  bool OpenLockFolder();
  InstanceClaim Lock(int folder_fd, const std::string& folder, std::string_view name,
                     int operation);

  std::string folder_;
  Folder kind_;
  int folder_fd_ = -1;
  std::string folder_problem_;
  bool fresh_ = false;  // the folder was made for this process alone
  std::vector<int> held_;
  std::vector<std::string> lock_files_;  // taken in the lock folder
};

}  // namespace korvel
