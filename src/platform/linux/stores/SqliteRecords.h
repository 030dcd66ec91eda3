#pragma once
// The record set of one record file (see SqliteDataFile.h for the tables).
//
// A walk works on the record ids taken at MoveFirst, so records added
// meanwhile wait for the next walk and records deleted meanwhile (here or by
// another process) are passed over when the walk reaches them. A record's
// values are read in one go when it becomes current; values set are kept here
// until Update, and dropped when the walk moves on without one.
//
// Errors (source "cRecords"): 3021 no current record, 3265 a field number
// outside 1..255, 3167 Update of a record another program deleted, 3218 the
// file stayed locked past the busy timeout, 3343 damaged data, 53 / 75 the file
// went away or was replaced.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/cRecords.h"
#include "platform/linux/stores/KvsDatabase.h"

namespace korvel {

class SqliteRecords final : public cRecords {
 public:
  static constexpr std::int16_t kLastField = 255;

  // Takes over an open connection and begins a walk, as MoveFirst does.
  explicit SqliteRecords(std::unique_ptr<KvsDatabase> database);

  std::int32_t RecordCount() override;
  void MoveFirst() override;
  void MoveNext() override;
  bool Eof() override;
  FieldValue Value(std::int16_t number) override;
  bool Resync() override;
  void SetValue(std::int16_t number, const FieldValue& value) override;
  void Update() override;
  void Delete() override;
  void AddNew(const std::map<std::int16_t, FieldValue>& fields) override;
  bool AddNewUnique(std::int16_t key, const std::map<std::int16_t, FieldValue>& fields) override;

 private:
  // Adds the record within `fields`' checks; with `key`, only when no record
  // holds the same value in that field. Answers whether it added.
  bool Add(const std::map<std::int16_t, FieldValue>& fields, std::optional<std::int16_t> key);
  // Makes the first record from position_ on that still exists current.
  void LoadFromPosition();
  // Reads record `id` into `fields` within the caller's transaction; false when
  // it no longer exists.
  bool ReadRecord(std::int64_t id, std::map<std::int16_t, FieldValue>* fields);
  void RequireCurrent() const;
  void RequireFieldNumber(std::int16_t number) const;

  std::unique_ptr<KvsDatabase> database_;
  std::vector<std::int64_t> ids_;
  std::size_t position_ = 0;
  bool deleted_ = false;                        // Delete removed the current record
  std::map<std::int16_t, FieldValue> stored_;   // the current record as read
  std::map<std::int16_t, FieldValue> pending_;  // set since, not yet stored
};

}  // namespace korvel
