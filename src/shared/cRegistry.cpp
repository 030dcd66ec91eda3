/*
 * Reads, writes and deletes one registry value through the RegistryStore port, converting between
 * raw bytes and a Variant. Each operation opens its key in an OpenKeyScope, which closes it on
 * return or throw, so no handle is kept between calls. The value type links reading to writing:
 * Value records the stored type, and SetValue picks its conversion by it. A failed lookup gives
 * the default, while failed writes and deletes raise RaisedError.
 */
#include "shared/cRegistry.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/RaisedError.h"

namespace korvel {

namespace {

// Closes the key however the operation ends, so no handle outlives it.
class OpenKeyScope {
 public:
  explicit OpenKeyScope(RegistryStore& store) : store_(store) {}
  ~OpenKeyScope() { store_.CloseKey(key_); }
  // A copy would close the same handle a second time.
  OpenKeyScope(const OpenKeyScope&) = delete;
  OpenKeyScope& operator=(const OpenKeyScope&) = delete;
  RegistryKeyHandle* Out() { return &key_; }
  RegistryKeyHandle Get() const { return key_; }

 private:
  RegistryStore& store_;
  RegistryKeyHandle key_ = 0;
};

// Each byte is widened to unsigned 32 bits before shifting, so a top byte of 0x80 or more cannot
// overflow a signed int.
std::uint32_t LittleEndian32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

// Text is stored as REG_EXPAND_SZ only when it holds something that looks like a
// reference: two percent signs with at least one character between them.
bool LooksExpandable(const std::string& text) {
  const auto first = text.find('%');
  if (first == std::string::npos) return false;
  const auto last = text.rfind('%');
  // "%A%" has its signs at 0 and 2 and passes; "50%" (one sign found twice) and "%%" do not.
  return last >= first + 2;
}

std::optional<std::uint32_t> WholeNumber(const Variant& value) {
  if (const auto* n16 = std::get_if<std::int16_t>(&value)) {
    // Widening through int32 keeps the sign: -1 becomes 0xFFFFFFFF, which Value reads back as -1,
    // not 65535.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(*n16));
  }
  if (const auto* n32 = std::get_if<std::int32_t>(&value)) return static_cast<std::uint32_t>(*n32);
  return std::nullopt;
}

}  // namespace

cRegistry::cRegistry(RegistryStore& store, std::string program_name)
    : store_(store), program_name_(std::move(program_name)) {}

std::string cRegistry::Source() const { return program_name_ + ".cRegistry"; }

std::string cRegistry::SetFailureDescription(const Variant& value) const {
  return "Failed to set registry value Key: '" + std::to_string(class_key_) + "',Section: '" +
         section_key_ + "',Key: '" + value_key_ + "' to value: '" + ToText(value) + "'";
}

Variant cRegistry::Value() {
  OpenKeyScope key(store_);
  // A failed open is not reported: the query below fails on the empty handle.
  store_.OpenKey(class_key_, section_key_, reg::kKeyQueryValue, key.Out());

  std::uint32_t type = 0;
  std::uint8_t probe[4] = {};
  std::uint32_t size = 0;
  // The size goes in as zero, so a value with data answers kMoreData and reports its length, which
  // sizes the buffer below.
  const auto status = store_.QueryValue(key.Get(), value_key_, &type, probe, &size);
  if (status != reg::kSuccess && status != reg::kMoreData) return default_;
  value_type_ = type;

  // The second call's status is ignored: on failure the prepared buffer (zeros)
  // is what the caller gets.
  std::vector<std::uint8_t> data(std::max<std::uint32_t>(size, 4), 0);
  std::uint32_t stated = size;
  std::uint32_t second_type = 0;
  switch (type) {
    case reg::kDword:
    case reg::kDwordBigEndian: {
      store_.QueryValue(key.Get(), value_key_, &second_type, data.data(), &stated);
      // The buffer has at least four bytes, zero-filled, so a shorter stored number never reads
      // past its end.
      std::uint32_t n = LittleEndian32(data.data());
      if (type == reg::kDwordBigEndian) {
        // Big-endian 00 00 01 02 arrives as 0x02010000; swapping gives 0x00000102, or 258.
        n = (n >> 24) | ((n >> 8) & 0xFF00u) | ((n << 8) & 0xFF0000u) | (n << 24);
      }
      return static_cast<std::int32_t>(n);
    }
    case reg::kSz:
    case reg::kExpandSz:
    case reg::kMultiSz: {
      if (size == 0) return std::string();
      store_.QueryValue(key.Get(), value_key_, &second_type, data.data(), &stated);
      // The last byte is left off as the terminating zero; the empty case above keeps size - 1
      // from wrapping. Zeros between the strings of a REG_MULTI_SZ stay in the text.
      std::string text(reinterpret_cast<const char*>(data.data()), size - 1);
      if (type != reg::kExpandSz) return text;
      // Called without a buffer, this gives the length needed, terminating zero included.
      const std::uint32_t needed = store_.ExpandReferences(text, nullptr, 0);
      if (needed == 0) return std::string();
      std::string expanded(needed, '\0');
      store_.ExpandReferences(text, expanded.data(), needed);
      expanded.resize(needed - 1);
      return expanded;
    }
    default: {
      // Undoes the minimum of four, so a two-byte value returns two bytes without padding.
      data.resize(size);
      if (size > 0) store_.QueryValue(key.Get(), value_key_, &second_type, data.data(), &stated);
      return Bytes(data.begin(), data.end());
    }
  }
}

void cRegistry::SetValue(const Variant& value) {
  OpenKeyScope key(store_);
  if (store_.CreateKey(class_key_, section_key_, reg::kKeyReadWrite, key.Out()) != reg::kSuccess) {
    throw RaisedError(kErrorKeyOrDelete, Source(), SetFailureDescription(value));
  }

  std::int32_t status = reg::kSuccess;
  switch (value_type_) {
    case reg::kSz:
    case reg::kExpandSz: {
      const std::string text = ToText(value);
      std::vector<std::uint8_t> data(text.begin(), text.end());
      data.push_back(0);
      const auto stored_type = LooksExpandable(text) ? reg::kExpandSz : reg::kSz;
      status = store_.SetValue(key.Get(), value_key_, stored_type, data.data(),
                               static_cast<std::uint32_t>(data.size()));
      break;
    }
    case reg::kBinary: {
      const auto* bytes = std::get_if<Bytes>(&value);
      if (bytes == nullptr) throw RaisedError(kErrorKeyOrDelete, "", "");
      status = store_.SetValue(key.Get(), value_key_, reg::kBinary, bytes->data(),
                               static_cast<std::uint32_t>(bytes->size()));
      break;
    }
    case reg::kDword:
    case reg::kDwordBigEndian: {
      const auto number = WholeNumber(value);
      if (!number) return;  // not a whole number: silently nothing written
      // Lowest byte first, 258 as 02 01 00 00. Both number types are stored as REG_DWORD, so this
      // order suits either.
      const std::uint8_t data[4] = {
          static_cast<std::uint8_t>(*number), static_cast<std::uint8_t>(*number >> 8),
          static_cast<std::uint8_t>(*number >> 16), static_cast<std::uint8_t>(*number >> 24)};
      status = store_.SetValue(key.Get(), value_key_, reg::kDword, data, 4);
      break;
    }
    default:
      // REG_MULTI_SZ and a new object's type 0 end here, and the check below raises
      // kErrorWriteFailed; the key path has been created by then.
      status = reg::kInvalidData;
      break;
  }
  if (status != reg::kSuccess) {
    throw RaisedError(kErrorWriteFailed, Source(), SetFailureDescription(value));
  }
}

bool cRegistry::DeleteValue() {
  OpenKeyScope key(store_);
  const std::string root = std::to_string(class_key_);
  // Opens rather than creates, so a delete never leaves a new key path behind.
  if (store_.OpenKey(class_key_, section_key_, reg::kKeyReadWrite, key.Out()) != reg::kSuccess) {
    throw RaisedError(kErrorKeyOrDelete, Source(),
                      "Failed to open key '" + root + "',Section: '" + section_key_ +
                          "' for delete access");
  }
  if (store_.DeleteValue(key.Get(), value_key_) != reg::kSuccess) {
    throw RaisedError(kErrorKeyOrDelete, Source(),
                      "Failed to delete registry Key: '" + root + "',Section: '" + section_key_ +
                          "',Key: '" + value_key_);
  }
  return true;
}

}  // namespace korvel
