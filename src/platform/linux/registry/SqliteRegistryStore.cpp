/*
 * Turns registry calls on numeric roots and backslash paths into work on one of the hives, or on
 * the autostart entries when the key is the current user's Run key. Opening a key finds its hive
 * and key id and hands out a number for them. Later calls look that number up, attach the hive
 * again and check that the id still belongs to the connected file before they read, write or
 * delete. The handle table is shared by these calls without a lock.
 */
#include "platform/linux/registry/SqliteRegistryStore.h"

#include <cstring>
#include <optional>
#include <vector>

#include "base/AsciiCase.h"
#include "platform/linux/registry/EnvironmentStrings.h"
#include "base/RegistryRootNames.h"

namespace korvel {

namespace {

constexpr std::uint32_t kFirstRoot = 0x80000000u;

constexpr std::string_view kRunKey[] = {"software", "microsoft", "windows", "currentversion",
                                        "run"};

// Roots arrive signed and are compared as unsigned: -2147483647 is 0x80000001 and gives index 1.
// With a count of 7 the last root accepted is 0x80000006.
std::optional<std::size_t> HiveIndex(std::int32_t root, std::size_t count) {
  const auto value = static_cast<std::uint32_t>(root);
  if (value < kFirstRoot || value - kFirstRoot >= count) return std::nullopt;
  return value - kFirstRoot;
}

// The key names along `path`: empty names (a doubled or trailing backslash)
// are no keys. Nothing when the path starts with a backslash.
std::optional<std::vector<std::string_view>> KeyNames(std::string_view path) {
  if (!path.empty() && path.front() == '\\') return std::nullopt;
  // The names are views into `path` and last only as long as its text. An empty path gives an
  // empty list, which stands for the root key itself.
  std::vector<std::string_view> names;
  while (!path.empty()) {
    const std::size_t end = path.find('\\');
    const std::string_view name = path.substr(0, end);
    if (!name.empty()) names.push_back(name);
    // Without a further backslash `end` is npos, and npos + 1 would wrap to 0 and the loop would
    // not end; dropping the whole rest ends it.
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
  }
  return names;
}

// The lengths must be equal, so keys above or below Run are ordinary hive keys.
bool IsRunKey(std::int32_t root, const std::vector<std::string_view>& names) {
  if (root != static_cast<std::int32_t>(RegistryRoot::kCurrentUser)) return false;
  if (names.size() != std::size(kRunKey)) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!SameLettersAscii(names[i], kRunKey[i])) return false;
  }
  return true;
}

bool IsText(std::uint32_t type) {
  return type == reg::kSz || type == reg::kExpandSz || type == reg::kMultiSz;
}

// Hands a stored value to the caller by the two-step query's rules.
std::int32_t Deliver(std::uint32_t stored_type, std::string bytes, std::uint32_t* type,
                     std::uint8_t* data, std::uint32_t* size) {
  // Text stored without its NUL is answered with one: "abc" stored as 3 bytes comes back as 4, and
  // empty text as 1. The stored value itself stays as written.
  if (IsText(stored_type) && (bytes.empty() || bytes.back() != '\0')) bytes.push_back('\0');
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  if (type != nullptr) *type = stored_type;
  // No buffer means the caller asks for the size; with `size` null as well, it learns just the
  // type.
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return reg::kSuccess;
  }
  if (size == nullptr) return reg::kInvalidParameter;
  // The type is already given at this point, but no data is copied: a capacity of 3 for 4 bytes
  // answers kMoreData with `*size` set to 4, ready for the second call.
  if (*size < needed) {
    *size = needed;
    return reg::kMoreData;
  }
  if (needed > 0) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return reg::kSuccess;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

SqliteRegistryStore::SqliteRegistryStore(std::string registry_folder, std::string autostart_folder)
    : autostart_(WithSlash(std::move(autostart_folder))) {
  registry_folder = WithSlash(std::move(registry_folder));
  for (std::size_t i = 0; i < kRootCount; ++i) {
    // A hive's place in the array is its root's offset from kFirstRoot, which is what HiveIndex
    // works out again.
    const auto root = static_cast<std::int32_t>(kFirstRoot + i);
    hives_[i] = std::make_unique<RegistryHive>(registry_folder + RegistryRootName(root) + ".db");
  }
}

std::int32_t SqliteRegistryStore::OpenKey(std::int32_t root, std::string_view path,
                                          std::uint32_t /*access*/, RegistryKeyHandle* key) {
  return Open(root, path, false, key);
}

std::int32_t SqliteRegistryStore::CreateKey(std::int32_t root, std::string_view path,
                                            std::uint32_t /*access*/, RegistryKeyHandle* key) {
  return Open(root, path, true, key);
}

std::int32_t SqliteRegistryStore::Open(std::int32_t root, std::string_view path, bool create,
                                       RegistryKeyHandle* key) {
  if (key == nullptr) return reg::kInvalidParameter;
  *key = 0;
  // `*key` stays 0 on every failure below. Issued handles start at 1, so 0 is not mistaken for
  // one.
  const auto index = HiveIndex(root, kRootCount);
  if (!index) return reg::kInvalidHandle;
  const auto names = KeyNames(path);
  if (!names) return reg::kBadPathName;
  // Decided before the hive is attached, so creating the Run key does not make a hive file.
  if (IsRunKey(root, *names)) {
    *key = Issue({*index, 0, 0, true});
    return reg::kSuccess;
  }
  RegistryHive& hive = *hives_[*index];
  const auto attached = hive.Attach(create);
  // The root key exists before anything was written below it.
  if (attached == reg::kFileNotFound && names->empty()) {
    *key = Issue({*index, RegistryHive::kRootKey, 0, false});
    // Generation 0 is enough here, as Resolve does not compare generations for the root key.
    return reg::kSuccess;
  }
  if (attached != reg::kSuccess) return attached;
  std::int64_t id = 0;
  // The id means something only within the connection just attached, so the generation is stored
  // beside it in the handle.
  const auto status = create ? hive.CreateKey(*names, &id) : hive.FindKey(*names, &id);
  if (status != reg::kSuccess) return status;
  *key = Issue({*index, id, hive.Generation(), false});
  return reg::kSuccess;
}

RegistryKeyHandle SqliteRegistryStore::Issue(const OpenedKey& opened) {
  // Closing a key does not give its number back, so a stale handle does not come to mean a key
  // opened later.
  const RegistryKeyHandle handle = next_handle_++;
  open_keys_.emplace(handle, opened);
  return handle;
}

std::int32_t SqliteRegistryStore::Resolve(RegistryKeyHandle key, bool may_create,
                                          OpenedKey* opened) {
  const auto it = open_keys_.find(key);
  if (it == open_keys_.end()) return reg::kInvalidHandle;
  *opened = it->second;
  if (opened->autostart) return reg::kSuccess;
  const bool root = opened->key == RegistryHive::kRootKey;
  RegistryHive& hive = *hives_[opened->hive];
  // Only a write to the root key may make a missing file. The id of another key would mean nothing
  // in a new file, so that write answers kFileNotFound instead.
  if (const auto status = hive.Attach(may_create && root); status != reg::kSuccess) return status;
  // This has to follow Attach, which changes the generation when it reconnects. A key opened at
  // generation 3 is gone at generation 4, even if the new file has a key of the same name; the
  // caller must open it again.
  if (!root && opened->generation != hive.Generation()) return reg::kFileNotFound;
  return reg::kSuccess;
}

std::int32_t SqliteRegistryStore::QueryValue(RegistryKeyHandle key, std::string_view name,
                                             std::uint32_t* type, std::uint8_t* data,
                                             std::uint32_t* size) {
  OpenedKey opened;
  if (const auto status = Resolve(key, false, &opened); status != reg::kSuccess) return status;
  std::uint32_t stored_type = 0;
  std::string bytes;
  // The whole value is read even for a size query, because Deliver looks at the last byte to
  // decide whether a NUL is added.
  const auto status = opened.autostart
                          ? autostart_.Query(name, &stored_type, &bytes)
                          : hives_[opened.hive]->ReadValue(opened.key, name, &stored_type, &bytes);
  if (status != reg::kSuccess) return status;
  return Deliver(stored_type, std::move(bytes), type, data, size);
}

std::int32_t SqliteRegistryStore::SetValue(RegistryKeyHandle key, std::string_view name,
                                           std::uint32_t type, const std::uint8_t* data,
                                           std::uint32_t size) {
  // Null data with size 0 is an empty value. The upper limit keeps the length within a signed
  // 32-bit integer.
  if ((data == nullptr && size > 0) || size > 0x7FFFFFFFu) return reg::kInvalidParameter;
  OpenedKey opened;
  if (const auto status = Resolve(key, true, &opened); status != reg::kSuccess) return status;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (opened.autostart) return autostart_.Set(name, type, bytes);
  return hives_[opened.hive]->WriteValue(opened.key, name, type, bytes);
}

std::int32_t SqliteRegistryStore::DeleteValue(RegistryKeyHandle key, std::string_view name) {
  OpenedKey opened;
  // Nothing is created for a delete: on the root key of a missing hive it answers kFileNotFound.
  if (const auto status = Resolve(key, false, &opened); status != reg::kSuccess) return status;
  if (opened.autostart) return autostart_.Delete(name);
  return hives_[opened.hive]->RemoveValue(opened.key, name);
}

// An unknown or already closed handle is ignored.
void SqliteRegistryStore::CloseKey(RegistryKeyHandle key) { open_keys_.erase(key); }

std::uint32_t SqliteRegistryStore::ExpandReferences(std::string_view source,
                                                            char* destination,
                                                            std::uint32_t capacity) const {
  return ExpandEnvironmentStringsInto(source, destination, capacity);
}

}  // namespace korvel
