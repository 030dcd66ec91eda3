#pragma once
// One registry value: named by root, key path and value name, read or written
// through Value with the type ValueType, removed with DeleteValue. Every operation
// opens the key, does its one job and closes it again.
#include <cstdint>
#include <string>

#include "platform/RegistryStore.h"
#include "base/Variant.h"

namespace korvel {

class cRegistry {
 public:
  // `program_name` is the running program's file name without its extension; it
  // starts the source of every error this object raises.
  cRegistry(RegistryStore& store, std::string program_name);

  std::int32_t ClassKey() const { return class_key_; }
  void SetClassKey(std::int32_t root) { class_key_ = root; }
  const std::string& SectionKey() const { return section_key_; }
  void SetSectionKey(std::string path) { section_key_ = std::move(path); }
  const std::string& ValueKey() const { return value_key_; }
  void SetValueKey(std::string name) { value_key_ = std::move(name); }
  std::uint32_t ValueType() const { return value_type_; }
  void SetValueType(std::uint32_t type) { value_type_ = type; }
  const Variant& Default() const { return default_; }
  void SetDefault(Variant value) { default_ = std::move(value); }

  // The value converted by its stored type, or Default when it cannot be read.
  // Never raises. A successful read replaces ValueType with the stored type.
  Variant Value();

  // Stores `value` by ValueType, creating the key path as needed. Raises
  // RaisedError 26001 when the key cannot be created or opened (and, without
  // source or description, when type 3 gets anything but a byte array), and
  // InterfaceError(27049) when the write fails. A number type given anything but
  // a whole number writes nothing and raises nothing.
  void SetValue(const Variant& value);

  // Removes the value; raises RaisedError 26001 when the key cannot be opened or
  // the value cannot be removed (a missing value included).
  bool DeleteValue();

  static constexpr std::int32_t kErrorKeyOrDelete = 26001;
  static constexpr std::int32_t kErrorWriteFailed = static_cast<std::int32_t>(0x800469A9u);

 private:
  std::string Source() const;
  std::string SetFailureDescription(const Variant& value) const;

  RegistryStore& store_;
  std::string program_name_;
  std::int32_t class_key_ = 0;
  std::string section_key_;
  std::string value_key_;
  std::uint32_t value_type_ = 0;
  Variant default_;
};

}  // namespace korvel
