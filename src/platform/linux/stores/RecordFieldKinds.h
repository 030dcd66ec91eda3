#pragma once
// How a record's field is stored: a kind code beside the value, so that a
// date read back is a date alone, a time of day a time alone, and other
// programs can tell a whole number from yes/no without knowing the field.
//
//   kind  value column
//   1     TEXT     text
//   2     INTEGER  whole number (32-bit)
//   3     REAL     real number (an INTEGER is read as the same real)
//   4     INTEGER  yes/no: 0 no, anything else yes
//   5     TEXT     date 'YYYY-MM-DD'
//   6     TEXT     time of day 'HH:MM:SS'
//   7     TEXT     date and time 'YYYY-MM-DD HH:MM:SS'
// A field holding nothing has no row; a row whose value is NULL reads as
// nothing too.
#include "platform/cRecords.h"

namespace korvel {

class KvsStatement;

enum class FieldKind : int {
  kText = 1,
  kWholeNumber = 2,
  kReal = 3,
  kYesNo = 4,
  kDate = 5,
  kTime = 6,
  kDateTime = 7,
};

// Binds the kind and the stored form of `value`, which is not nothing.
void BindFieldValue(KvsStatement& statement, int kind_index, int value_index,
                    const FieldValue& value);

// Sets `value` to what a row's kind and value columns hold; false when the two
// do not fit together (an unknown kind, a date that is no date, ...).
bool ReadFieldValue(const KvsStatement& statement, int kind_column, int value_column,
                    FieldValue* value);

}  // namespace korvel
