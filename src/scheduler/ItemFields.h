#pragma once
// Reading a scheduled item's fields as the values the pass works with. Another
// program writes the items file, so a field may hold a value of another kind
// than expected: text that reads as the kind is taken, anything else raises the
// error the programs raise for a value of the wrong kind, and the pass fails.
#include <cstdint>
#include <string>

#include "base/DateTime.h"
#include "platform/cRecords.h"

namespace korvel {

inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kInvalidUseOfNull = 94;

// The field as the status line shows it: a date as "YYYY-MM-DD", a time of day
// as "HH:MM:SS", both joined for a value that has both, text as it is, numbers
// in decimal, nothing as empty text.
std::string FieldText(const FieldValue& value);

// Yes/no: a yes/no value, a number (zero is no), or text that reads as one.
// Raises RaisedError with `source` otherwise.
bool FieldYesNo(const FieldValue& value, const std::string& source);

// A whole number: a number (a fraction rounded half to even), yes/no as -1 or
// 0, or text that reads as one. Raises RaisedError with `source` otherwise.
std::int32_t FieldNumber(const FieldValue& value, const std::string& source);

// The moment `item_text` (a date's text, a space, a time's text) stands for.
// Raises RaisedError with `source` when it stands for none.
DateTime ItemMoment(const std::string& item_text, const std::string& source);

}  // namespace korvel
