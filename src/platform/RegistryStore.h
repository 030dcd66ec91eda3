#pragma once
// Port: the registry, as the registry entry object needs it.
//
// The calls answer with Win32 error codes (0 = success) because callers branch on
// them exactly as they would on the Windows registry functions: a two-step query
// relies on "more data", a missing value on "file not found".
#include <cstdint>
#include <string_view>

#include "base/RegistryRootNames.h"

namespace korvel {

namespace reg {
// Status codes.
inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kFileNotFound = 2;
inline constexpr std::int32_t kAccessDenied = 5;
inline constexpr std::int32_t kInvalidHandle = 6;
inline constexpr std::int32_t kInvalidData = 13;
inline constexpr std::int32_t kInvalidParameter = 87;
inline constexpr std::int32_t kBadPathName = 161;
inline constexpr std::int32_t kMoreData = 234;
inline constexpr std::int32_t kBadDatabase = 1009;  // the store's file is unusable

// Value types.
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kSz = 1;
inline constexpr std::uint32_t kExpandSz = 2;
inline constexpr std::uint32_t kBinary = 3;
inline constexpr std::uint32_t kDword = 4;
inline constexpr std::uint32_t kDwordBigEndian = 5;
inline constexpr std::uint32_t kMultiSz = 7;

// Access masks.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeyReadWrite = 0x003F;  // query, set, create sub key, enumerate, notify, create link
}  // namespace reg

// An open key. 0 is never a valid handle.
using RegistryKeyHandle = std::uint64_t;

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  // Opens an existing key below `root`. `path` is a backslash-separated key path:
  // empty names the root itself, a trailing backslash is accepted, a doubled one
  // counts as one, a leading one fails with kBadPathName. Key names match without
  // regard to case. Fails with kFileNotFound for a missing key, kInvalidHandle for
  // a root that is not a predefined key, kBadDatabase when the store is unusable.
  // On success `*key` receives a handle the caller must close.
  virtual std::int32_t OpenKey(std::int32_t root, std::string_view path, std::uint32_t access,
                               RegistryKeyHandle* key) = 0;

  // Like OpenKey, but creates every missing key of the path first (in one step:
  // either all of them or none).
  virtual std::int32_t CreateKey(std::int32_t root, std::string_view path, std::uint32_t access,
                                 RegistryKeyHandle* key) = 0;

  // Reads value `name` ("" is the key's default value).
  // - `data` null: reports type and size only, answers kSuccess.
  // - `*size` smaller than the data: answers kMoreData, reports type and the
  //   needed size, writes nothing to `data`.
  // - otherwise copies the data, sets `*size` to its length, answers kSuccess.
  // Text types stored without a final NUL are reported one byte longer, with the
  // NUL added. `type` may be null. A missing value answers kFileNotFound.
  virtual std::int32_t QueryValue(RegistryKeyHandle key, std::string_view name,
                                  std::uint32_t* type, std::uint8_t* data,
                                  std::uint32_t* size) = 0;

  // Stores `size` bytes of `data` as value `name` with `type`, replacing any
  // value of that name (whose stored spelling is kept).
  virtual std::int32_t SetValue(RegistryKeyHandle key, std::string_view name, std::uint32_t type,
                                const std::uint8_t* data, std::uint32_t size) = 0;

  // Removes value `name`; kFileNotFound when there is none.
  virtual std::int32_t DeleteValue(RegistryKeyHandle key, std::string_view name) = 0;

  // Releases the handle. Closing 0 or an unknown handle does nothing.
  virtual void CloseKey(RegistryKeyHandle key) = 0;

  // Replaces %NAME% references in `source` by the process environment's values
  // (names without regard to case; unknown names stay as written). Copies the
  // result with its terminating NUL to `destination` when `capacity` allows, and
  // answers the size needed including the NUL either way.
  virtual std::uint32_t ExpandReferences(std::string_view source, char* destination,
                                                 std::uint32_t capacity) const = 0;
};

}  // namespace korvel
