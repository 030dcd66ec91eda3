#pragma once
// The fields of a record set's current record, addressed by number, in the
// shape the scheduler's code reads: Fields().Item(4).Value().
#include <cstdint>

#include "platform/cRecords.h"

namespace korvel {

class cField {
 public:
  cField(cRecords& records, std::int16_t number) : records_(records), number_(number) {}
  FieldValue Value() const { return records_.Value(number_); }
  void SetValue(const FieldValue& value) { records_.SetValue(number_, value); }

 private:
  cRecords& records_;
  std::int16_t number_;
};

class cFields {
 public:
  explicit cFields(cRecords& records) : records_(records) {}
  cField Item(std::int16_t number) const { return cField(records_, number); }

 private:
  cRecords& records_;
};

inline cFields Fields(cRecords& records) { return cFields(records); }

}  // namespace korvel
