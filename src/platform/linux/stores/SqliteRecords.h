#pragma once
// The record set of one record file (see SqliteDataFile.h for the tables).
//
// A walk works on the record ids taken at MoveFirst, so records added
// meanwhile wait for the next walk. It reads the records ahead in batches, each
// in one short read transaction with statements prepared once per record set:
// a pass over a large file takes a few hundred transactions rather than one per
// record, and no lock is held between calls, so other programs write at will.
// A record deleted before its batch is read (here or by another process) is
// passed over; one deleted or changed by another process after its batch was
// read is still met with the values the batch holds. Whoever acts on a record
// outside the file calls Resync first, which reads it again on its own and
// answers false when it is gone. This set's own Update and Delete are seen at
// once. Values set are kept here until Update, and dropped when the walk moves
// on without one.
//
// A walk usually asks for the same few fields of every record (a pass looks at
// the time and the date of each item), so a batch holds only the fields from
// the lowest to the highest number this set has been asked for so far (all of
// them until it is asked for one). A field asked for that the batch lacks is
// read with its whole record at that moment (when another program deleted the
// record by then, it is no current record: 3021), and the next batches hold it
// too. A damaged field the batch holds raises 3343 when its record becomes
// current; one it lacks, when it is read.
//
// A file removed or replaced under an open set is reported when the set next
// reads or writes it (MoveFirst, the next batch, Resync, Update...).
//
// Errors (source "cRecords"): 3021 no current record, 3265 a field number
// outside 1..255, 3167 Update of a record another program deleted, 3218 the
// file stayed locked past the busy timeout, 3343 damaged data, 53 / 75 the file
// went away or was replaced.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cRecords.h"
#include "platform/linux/stores/KvsDatabase.h"

namespace korvel {

class SqliteRecords final : public cRecords {
 public:
  static constexpr std::int16_t kLastField = 255;
  // A batch holds up to kBatchRecords records, fewer once their values pass
  // kBatchBytes, so that a walk's memory does not grow with large records.
  static constexpr std::size_t kBatchRecords = 256;
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

  // Takes over an open connection and begins a walk, as MoveFirst does.
  explicit SqliteRecords(std::unique_ptr<KvsDatabase> database);
  ~SqliteRecords() override;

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
  using Fields = std::map<std::int16_t, FieldValue>;
  struct Statements;
  struct BatchField {
    std::int16_t number;
    FieldValue value;
  };
  struct BatchRecord {
    std::int64_t id;
    std::size_t position;     // in ids_
    std::size_t first_field;  // its fields are fields_[first_field, end_field)
    std::size_t end_field;
    std::string damage;  // why it cannot be read; empty when it can
  };

  // Adds the record within `fields`' checks; with `key`, only when no record
  // holds the same value in that field. Answers whether it added.
  bool Add(const Fields& fields, std::optional<std::int16_t> key);

  Statements& Prepared();
  // Makes the record at cursor_ current, reading batches from next_ on when the
  // batch is used up, until a record is found or the ids are.
  void Arrive();
  // Reads the next batch, from next_ on, in one read transaction.
  void ReadBatch();
  // Reads record `id` alone in its own read transaction; false when it no
  // longer exists.
  bool ReadRecord(std::int64_t id, Fields* fields);
  // Reads the current record whole when a field the batch did not read is
  // asked for; raises 3021 when another program deleted it meanwhile.
  void ReadCurrentWhole();
  // Forgets everything about the current record but its place.
  void LeaveCurrent();
  // The description of 3343 for field `number` of record `id`.
  std::string Damage(std::int64_t id, std::int64_t number) const;
  void RequireCurrent() const;
  void RequireFieldNumber(std::int16_t number) const;

  std::unique_ptr<KvsDatabase> database_;
  std::unique_ptr<Statements> statements_;

  std::vector<std::int64_t> ids_;  // the walk's records, as at MoveFirst
  std::size_t next_ = 0;           // the first of ids_ not read into a batch
  std::vector<BatchRecord> batch_;
  std::vector<BatchField> fields_;
  std::size_t cursor_ = 0;  // the current record in batch_
  // The batch holds the fields numbered batch_first_ to batch_last_, the
  // lowest and highest asked for from a batch so far (asked_first_ >
  // asked_last_: none yet).
  std::int16_t batch_first_ = 1;
  std::int16_t batch_last_ = kLastField;
  std::int16_t asked_first_ = kLastField + 1;
  std::int16_t asked_last_ = 0;

  bool deleted_ = false;         // Delete removed the current record, or a read found it gone
  std::optional<Fields> fresh_;  // the whole current record as read again since the batch
  Fields updated_;               // stored by Update since
  Fields pending_;               // set since, not yet stored
};

}  // namespace korvel
