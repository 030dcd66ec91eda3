#pragma once
// The profile-file format on a file's bytes, without any I/O: finding a value the
// way the other programs of the product read it, and the smallest edit of the
// bytes that stores or removes one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The value of `key` in the first section named `section`, with surrounding
// blanks and one pair of matching quotes removed; nothing when the section or
// key is missing or the bytes hold a NUL (other programs then see no keys at
// all). The view points into `bytes`.
std::optional<std::string_view> FindProfileValue(std::string_view bytes, std::string_view section,
                                                 std::string_view key);

// What a buffer of `buffer_size` bytes holds after reading `key` of `section` from
// `bytes` as the other programs read it: the value cut to buffer_size - 1 bytes
// (one less for a quoted value that would exactly fill them), or `default_value`
// cut likewise when the key cannot be found.
std::string ReadProfileString(std::string_view bytes, std::string_view section,
                              std::string_view key, std::string_view default_value,
                              std::size_t buffer_size);

// False for an entry whose text would break out of its line or its section: a
// CR, LF or NUL anywhere, or a key that would read back as a section header.
bool IsStorableProfileEntry(std::string_view section, std::string_view key,
                            const std::optional<std::string>& value);

enum class ProfileEditOutcome {
  kUnchanged,   // the bytes already say this; leave the file alone
  kChanged,     // `bytes` holds the whole new file
  kRefused,     // the entry is not storable
  kUnreadable,  // the bytes hold a NUL, so no key added to them could be read
};

struct ProfileEdit {
  ProfileEditOutcome outcome = ProfileEditOutcome::kUnchanged;
  std::string bytes;
};

// The file `bytes` (empty for a missing file) after storing `value` as `key` of
// `section`, or after removing the key when there is no value. Every line the
// edit does not touch keeps its bytes; written lines end in CR LF. Setting trims
// the names for finding them; removing compares them as given.
ProfileEdit EditProfileText(std::string_view bytes, std::string_view section, std::string_view key,
                            const std::optional<std::string>& value);

}  // namespace korvel
