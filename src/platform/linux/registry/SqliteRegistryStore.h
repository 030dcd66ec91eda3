#pragma once
// The registry on Linux: one SQLite hive file per predefined root in the
// registry folder ("HKEY_CURRENT_USER.db", ...), created on the first write. The
// current user's Run key is the exception: its values are XDG autostart entries,
// so that registering a program to start with Windows starts it at login here.
// One store serves one thread; other processes may use the same files freely.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/RegistryStore.h"
#include "platform/linux/registry/AutostartEntries.h"
#include "platform/linux/registry/RegistryHive.h"

namespace korvel {

class SqliteRegistryStore final : public RegistryStore {
 public:
  // Both folders end in "/".
  SqliteRegistryStore(std::string registry_folder, std::string autostart_folder);

  std::int32_t OpenKey(std::int32_t root, std::string_view path, std::uint32_t access,
                       RegistryKeyHandle* key) override;
  std::int32_t CreateKey(std::int32_t root, std::string_view path, std::uint32_t access,
                         RegistryKeyHandle* key) override;
  std::int32_t QueryValue(RegistryKeyHandle key, std::string_view name, std::uint32_t* type,
                          std::uint8_t* data, std::uint32_t* size) override;
  std::int32_t SetValue(RegistryKeyHandle key, std::string_view name, std::uint32_t type,
                        const std::uint8_t* data, std::uint32_t size) override;
  std::int32_t DeleteValue(RegistryKeyHandle key, std::string_view name) override;
  void CloseKey(RegistryKeyHandle key) override;
  std::uint32_t ExpandReferences(std::string_view source, char* destination,
                                         std::uint32_t capacity) const override;

 private:
  static constexpr std::size_t kRootCount = 7;

  // What a handle stands for. Key ids are tied to the connection they came
  // from; the root key is the same in every file, so it outlives a replacement.
  struct OpenedKey {
    std::size_t hive = 0;
    std::int64_t key = 0;
    std::uint64_t generation = 0;
    bool autostart = false;
  };

  std::int32_t Open(std::int32_t root, std::string_view path, bool create, RegistryKeyHandle* key);
  RegistryKeyHandle Issue(const OpenedKey& opened);
  // The opened key behind `key` with its hive attached; kFileNotFound when the
  // key went away with its file. `may_create` lets a write to the root key make
  // the hive file.
  std::int32_t Resolve(RegistryKeyHandle key, bool may_create, OpenedKey* opened);

  std::array<std::unique_ptr<RegistryHive>, kRootCount> hives_;
  AutostartEntries autostart_;
  std::unordered_map<RegistryKeyHandle, OpenedKey> open_keys_;
  RegistryKeyHandle next_handle_ = 1;
};

}  // namespace korvel
