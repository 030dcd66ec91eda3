/*
 * Walks the records by a sorted list of ids taken at the start, merging two ordered queries into
 * batches held in memory. MoveFirst and MoveNext drop what is held about the current record and
 * let Arrive fetch batches until the cursor stands on a record. Value then answers from the newest
 * layer that knows the field: values set, values stored by Update, a fresh reading of the record,
 * and last the batch. Changes go to the file in one write transaction per call, and the layers in
 * memory follow only after its commit.
 */
#include "platform/linux/stores/SqliteRecords.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

#include "platform/linux/stores/KvsStatement.h"
#include "platform/linux/stores/RecordFieldKinds.h"

namespace korvel {

namespace {

constexpr const char* kRecordExists = "SELECT 1 FROM records WHERE id = ?1";
// Storing a field that already has a row replaces its kind and value together, so the two cannot
// drift apart.
constexpr const char* kStoreField =
    "INSERT INTO record_fields (record_id, number, kind, value) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (record_id, number) DO UPDATE SET kind = excluded.kind, value = excluded.value";
constexpr const char* kRead = "read the records";
// Bounds of the field numbers to read that take every row.
constexpr std::pair<std::int64_t, std::int64_t> kAnyNumber{
    std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};

// A field holding nothing has no row of its own: Update deletes the row, Add writes none, and the
// readers leave such values out.
bool IsNothing(const FieldValue& value) { return std::holds_alternative<std::monostate>(value); }

// An estimate for the kBatchBytes limit: a text of 1000 bytes counts as sizeof(FieldValue) + 1000,
// any other value as sizeof(FieldValue) alone.
std::size_t BytesOf(const FieldValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return sizeof(FieldValue) + (text ? text->size() : 0);
}

// The field in the current row of `rows` (record id, number, kind, value);
// false when it is damaged.
bool ReadField(const KvsStatement& rows, std::int16_t* number, FieldValue* value) {
  const std::int64_t stored_number = rows.Integer(1);
  // Checked at 64 bits, before narrowing: a stored 65537 would otherwise become 1 and pass for
  // field 1.
  if (stored_number < 1 || stored_number > SqliteRecords::kLastField) return false;
  *number = static_cast<std::int16_t>(stored_number);
  return ReadFieldValue(rows, 2, 3, value);
}

// The rows of a statement whose first column is a record id, answered in the
// order of the ids, for the `parameters` bound in turn. The statement is reset
// when the reader goes, so that one left half-stepped by a failure holds no
// read lock.
class RowsById {
 public:
  // Steps to the first row at once, so At can be asked straight away. The statement is shared and
  // must outlive the reader.
  RowsById(KvsStatement& statement, std::initializer_list<std::int64_t> parameters)
      : statement_(statement) {
    // SQLite accepts new parameters only on a reset statement, and this one may have been stepped
    // for an earlier batch.
    statement_.Reset();
    int index = 0;
    for (const std::int64_t parameter : parameters) statement_.BindInteger(++index, parameter);
    Next();
  }
  ~RowsById() { statement_.Reset(); }
  // A copy would reset the shared statement when it went, under the reader still using it.
  RowsById(const RowsById&) = delete;
  RowsById& operator=(const RowsById&) = delete;

  // Whether the current row is one of record `id`.
  bool At(std::int64_t id) const { return !done_ && id_ == id; }
  const KvsStatement& Statement() const { return statement_; }
  // At the end id_ keeps its last value, so done_ must be tested before it.
  void Next() {
    done_ = !statement_.Step();
    if (!done_) id_ = statement_.Integer(0);
  }
  // Moves forward only, relying on ascending ids: with rows of 3, 5 and 9, skipping below 6 stops
  // at 9, and At(6) is then false.
  void SkipBelow(std::int64_t id) {
    while (!done_ && id_ < id) Next();
  }
  // Ends the reading before the transaction's end.
  void Done() { statement_.Reset(); }

 private:
  KvsStatement& statement_;
  std::int64_t id_ = 0;
  bool done_ = false;
};

}  // namespace

// The reading statements, prepared on first use and kept for the connection's
// life.
struct SqliteRecords::Statements {
  // The field rows are ordered by record only, so nothing may depend on the order of the numbers
  // within one record.
  explicit Statements(const KvsDatabase& database)
      : ids(database, "SELECT id FROM records WHERE id BETWEEN ?1 AND ?2 ORDER BY id", kRead),
        fields(database,
               "SELECT record_id, number, kind, value FROM record_fields "
               "WHERE record_id BETWEEN ?1 AND ?2 AND number BETWEEN ?3 AND ?4 "
               "ORDER BY record_id",
               kRead) {}

  KvsStatement ids;
  KvsStatement fields;
};

// The source is set before the first reading, so that errors raised by MoveFirst here already
// carry it.
SqliteRecords::SqliteRecords(std::unique_ptr<KvsDatabase> database)
    : database_(std::move(database)) {
  database_->SetSource("cRecords");
  MoveFirst();
}

// Defined here because destroying statements_ needs the complete Statements type. Being declared
// after database_, the statements go before the connection they belong to.
SqliteRecords::~SqliteRecords() = default;

SqliteRecords::Statements& SqliteRecords::Prepared() {
  if (!statements_) statements_ = std::make_unique<Statements>(*database_);
  return *statements_;
}

// Counts the table as it is now, not the walk: after MoveFirst over 10 records and one AddNew it
// answers 11, while the walk still meets 10.
std::int32_t SqliteRecords::RecordCount() {
  database_->CheckStillThere();
  return static_cast<std::int32_t>(
      QueryInteger(*database_, "SELECT count(*) FROM records", "count the records"));
}

void SqliteRecords::MoveFirst() {
  database_->CheckStillThere();
  LeaveCurrent();
  batch_.clear();
  fields_.clear();
  cursor_ = 0;
  next_ = 0;
  ids_.clear();
  // Gathered apart from ids_, so a failure halfway leaves an empty walk at its end rather than one
  // over part of the records.
  std::vector<std::int64_t> ids;
  {
    // The ascending order is required: ReadBatch uses the first and last id of a slice as bounds
    // and merges by it.
    KvsStatement select(*database_, "SELECT id FROM records ORDER BY id", kRead);
    while (select.Step()) ids.push_back(select.Integer(0));
  }
  ids_ = std::move(ids);
  Arrive();
}

void SqliteRecords::MoveNext() {
  if (Eof()) {
    database_->Raise(kvs_error::kNoCurrentRecord,
                     "No current record in '" + database_->Path() + "': the walk is at its end");
  }
  LeaveCurrent();
  if (cursor_ < batch_.size()) ++cursor_;  // otherwise reading it failed: try again
  Arrive();
}

// A used-up batch alone is not the end: after a failed read the batch is empty while ids remain,
// and MoveNext can try them again.
bool SqliteRecords::Eof() { return cursor_ >= batch_.size() && next_ >= ids_.size(); }

// Loops because a batch comes out empty when all its records were deleted. A damaged record raises
// with the cursor on it, so the next MoveNext steps past it.
void SqliteRecords::Arrive() {
  while (cursor_ >= batch_.size() && next_ < ids_.size()) ReadBatch();
  if (cursor_ < batch_.size() && !batch_[cursor_].damage.empty()) {
    database_->Raise(kvs_error::kNotOurFile, batch_[cursor_].damage);
  }
}

void SqliteRecords::ReadBatch() {
  database_->CheckStillThere();
  Statements& statements = Prepared();
  batch_.clear();
  fields_.clear();
  cursor_ = 0;
  const std::size_t from = next_;
  // With 600 ids and small records, the slices start at 0, 256 and 512, the last one ending at
  // 600.
  const std::size_t to = std::min(ids_.size(), from + kBatchRecords);
  try {
    // One transaction makes the ids and the fields come from the same state of the file. The
    // readers are declared after it, so on a failure they reset their statements before it ends.
    KvsTransaction transaction(*database_, KvsTransaction::kRead, kRead);
    // The fields asked for so far in this set; every row before any was, so
    // that damage is seen in fields numbered out of range too.
    const bool asked = asked_first_ <= asked_last_;
    // Value compares against these bounds to tell a field known to be empty from one that was not
    // read. After requests for 3 and 7 the batch covers 3 to 7.
    batch_first_ = asked ? asked_first_ : std::int16_t{1};
    batch_last_ = asked ? asked_last_ : kLastField;
    // Read apart from the fields, because a record without any field rows still exists and must be
    // met.
    RowsById present(statements.ids, {ids_[from], ids_[to - 1]});
    RowsById rows(statements.fields,
                  {ids_[from], ids_[to - 1], asked ? batch_first_ : kAnyNumber.first,
                   asked ? batch_last_ : kAnyNumber.second});
    std::size_t position = from;
    // The size is tested before each record, so one larger than the limit is still taken whole and
    // the walk gets on.
    for (std::size_t bytes = 0; position < to && bytes < kBatchBytes;) {
      const std::int64_t id = ids_[position++];
      present.SkipBelow(id);
      rows.SkipBelow(id);
      if (!present.At(id)) continue;  // deleted since MoveFirst
      BatchRecord record{id, position - 1, fields_.size(), 0, {}};
      for (; rows.At(id); rows.Next()) {
        if (!record.damage.empty()) continue;
        std::int16_t number = 0;
        FieldValue value;
        if (!ReadField(rows.Statement(), &number, &value)) {
          record.damage = Damage(id, rows.Statement().Integer(1));  // raised when it is reached
          // Drops the fields already gathered for this record, leaving it an empty range; its
          // remaining rows are only stepped over.
          fields_.resize(record.first_field);
        } else if (!IsNothing(value)) {
          bytes += BytesOf(value);
          fields_.push_back({number, std::move(value)});
        }
      }
      record.end_field = fields_.size();
      batch_.push_back(std::move(record));
    }
    present.Done();
    rows.Done();
    transaction.Commit();
    // Moved on only after the commit, so a failed batch is read again from the same id. If the
    // size limit stopped the loop after ids_[39], the next batch starts at 40.
    next_ = position;
  } catch (...) {
    batch_.clear();
    fields_.clear();
    throw;
  }
}

// Uses the same prepared statements as ReadBatch, so neither may run inside the other. Damage is
// raised at once here, not kept for later.
bool SqliteRecords::ReadRecord(std::int64_t id, Fields* fields) {
  Statements& statements = Prepared();
  fields->clear();
  KvsTransaction transaction(*database_, KvsTransaction::kRead, kRead);
  RowsById present(statements.ids, {id, id});
  RowsById rows(statements.fields, {id, id, kAnyNumber.first, kAnyNumber.second});
  const bool found = present.At(id);
  for (; found && rows.At(id); rows.Next()) {
    std::int16_t number = 0;
    FieldValue value;
    if (!ReadField(rows.Statement(), &number, &value)) {
      database_->Raise(kvs_error::kNotOurFile, Damage(id, rows.Statement().Integer(1)));
    }
    if (!IsNothing(value)) (*fields)[number] = std::move(value);
  }
  present.Done();
  rows.Done();
  transaction.Commit();
  return found;
}

std::string SqliteRecords::Damage(std::int64_t id, std::int64_t number) const {
  return "Field " + std::to_string(number) + " of record " + std::to_string(id) + " in '" +
         database_->Path() + "' is damaged: its kind and value do not fit together";
}

bool SqliteRecords::Resync() {
  RequireCurrent();
  database_->CheckStillThere();
  Fields fields;
  const bool found = ReadRecord(batch_[cursor_].id, &fields);
  // The fresh reading already contains what Update stored; values set but not stored are lost.
  // When the reading raises, both stay as they were.
  pending_.clear();
  updated_.clear();
  if (!found) {
    deleted_ = true;
    fresh_.reset();
    return false;
  }
  fresh_ = std::move(fields);
  return true;
}

void SqliteRecords::LeaveCurrent() {
  deleted_ = false;
  fresh_.reset();
  updated_.clear();
  pending_.clear();
}

void SqliteRecords::RequireCurrent() const {
  if (cursor_ >= batch_.size() || deleted_) {
    // Deletion is tested first, since a deleted record keeps its place in the batch. Otherwise,
    // ids still left over mean that the last batch failed.
    const char* why = deleted_               ? ": it was deleted"
                      : next_ >= ids_.size() ? ": the walk is at its end"
                                             : ": it could not be read";
    database_->Raise(kvs_error::kNoCurrentRecord,
                     "No current record in '" + database_->Path() + "'" + why);
  }
}

void SqliteRecords::RequireFieldNumber(std::int16_t number) const {
  if (number < 1 || number > kLastField) {
    database_->Raise(kvs_error::kFieldOutOfRange,
                     "Field number " + std::to_string(number) + " is out of range (1 to " +
                         std::to_string(kLastField) + ") in '" + database_->Path() + "'");
  }
}

FieldValue SqliteRecords::Value(std::int16_t number) {
  RequireFieldNumber(number);
  RequireCurrent();
  if (const auto set = pending_.find(number); set != pending_.end()) return set->second;
  if (const auto stored = updated_.find(number); stored != updated_.end()) return stored->second;
  if (!fresh_) {
    // The range only widens, and MoveFirst does not reset it, so a second walk reads from its
    // first batch what the earlier one was asked for.
    asked_first_ = std::min(asked_first_, number);
    asked_last_ = std::max(asked_last_, number);
    // Within the batch's range a field without an entry holds nothing, and no reading is needed.
    // With a batch of 3 to 5, asking for 9 reads the record whole and later batches cover 3 to 9.
    if (number >= batch_first_ && number <= batch_last_) {
      const BatchRecord& record = batch_[cursor_];
      for (std::size_t i = record.first_field; i < record.end_field; ++i) {
        if (fields_[i].number == number) return fields_[i].value;
      }
      return FieldValue();
    }
    ReadCurrentWhole();
  }
  const auto read = fresh_->find(number);
  return read != fresh_->end() ? read->second : FieldValue();
}

void SqliteRecords::ReadCurrentWhole() {
  database_->CheckStillThere();
  const BatchRecord& record = batch_[cursor_];
  Fields fields;
  const bool found = ReadRecord(record.id, &fields);
  // The rest of the batch lacks the field too: the next batch, read from the
  // next record on, holds it.
  next_ = record.position + 1;
  // Cuts the batch off after the current record, whose field indexes stay valid. With the cursor
  // at position 10 of the ids, the next batch starts at 11, even when the record proves deleted.
  fields_.resize(record.end_field);
  batch_.resize(cursor_ + 1);
  if (!found) {
    deleted_ = true;
    database_->Raise(kvs_error::kNoCurrentRecord, "No current record in '" + database_->Path() +
                                                      "': another program deleted it");
  }
  fresh_ = std::move(fields);
  // The fresh reading replaces these, while pending_ is kept, unlike in Resync: reading a field
  // must not lose values set before.
  updated_.clear();
}

void SqliteRecords::SetValue(std::int16_t number, const FieldValue& value) {
  RequireFieldNumber(number);
  RequireCurrent();
  pending_[number] = value;
}

void SqliteRecords::Update() {
  RequireCurrent();
  // With nothing set the file is not touched, so a deletion by another program goes unnoticed
  // here.
  if (pending_.empty()) return;
  database_->CheckStillThere();
  const std::int64_t id = batch_[cursor_].id;
  KvsTransaction transaction(*database_, KvsTransaction::kWrite, "update a record");
  {
    // Shares the transaction with the stores below, so the record cannot vanish between the check
    // and the writing.
    KvsStatement exists(*database_, kRecordExists, "update a record");
    if (!exists.BindInteger(1, id).Step()) {
      database_->Raise(kvs_error::kRecordDeleted, "Could not update record " + std::to_string(id) +
                                                      " in '" + database_->Path() +
                                                      "': another program deleted it");
    }
  }
  KvsStatement store(*database_, kStoreField, "update a record");
  KvsStatement erase(*database_, "DELETE FROM record_fields WHERE record_id = ?1 AND number = ?2",
                     "update a record");
  for (const auto& [number, value] : pending_) {
    // With field 2 set to a text and field 5 to nothing, row 2 is stored and row 5 deleted.
    KvsStatement& statement = IsNothing(value) ? erase : store;
    statement.Reset();
    statement.BindInteger(1, id).BindInteger(2, number);
    if (!IsNothing(value)) BindFieldValue(statement, 3, 4, value);
    statement.Run();
  }
  transaction.Commit();
  // Done after the commit, so a failed Update keeps its values for another try. Values of nothing
  // are kept too, or Value would fall back to the old ones in the batch.
  for (auto& [number, value] : pending_) updated_[number] = std::move(value);
  pending_.clear();
}

void SqliteRecords::Delete() {
  RequireCurrent();
  database_->CheckStillThere();
  const std::int64_t id = batch_[cursor_].id;
  KvsTransaction transaction(*database_, KvsTransaction::kWrite, "delete a record");
  // Fields first, so that a file whose other users enforce the foreign key
  // never holds fields of a missing record. A record another program deleted
  // already is simply gone, as asked.
  KvsStatement(*database_, "DELETE FROM record_fields WHERE record_id = ?1", "delete a record")
      .BindInteger(1, id)
      .Run();
  KvsStatement(*database_, "DELETE FROM records WHERE id = ?1", "delete a record")
      .BindInteger(1, id)
      .Run();
  transaction.Commit();
  // LeaveCurrent clears deleted_, so the flag must be set after it. The cursor stays, and MoveNext
  // goes on to the following record.
  LeaveCurrent();
  deleted_ = true;
}

void SqliteRecords::AddNew(const std::map<std::int16_t, FieldValue>& fields) {
  Add(fields, std::nullopt);
}

bool SqliteRecords::AddNewUnique(std::int16_t key,
                                 const std::map<std::int16_t, FieldValue>& fields) {
  return Add(fields, key);
}

bool SqliteRecords::Add(const std::map<std::int16_t, FieldValue>& fields,
                        std::optional<std::int16_t> key) {
  // Every number is checked before the transaction begins, so a wrong one adds nothing.
  for (const auto& field : fields) RequireFieldNumber(field.first);
  if (key) RequireFieldNumber(*key);
  database_->CheckStillThere();
  KvsTransaction transaction(*database_, KvsTransaction::kWrite, "add a record");
  // A key field that is missing from the new record or holds nothing is not compared, and the
  // record is added.
  if (const auto given = key ? fields.find(*key) : fields.end();
      given != fields.end() && !IsNothing(given->second)) {
    // Kind and value must both match, so equal values of different kinds are no duplicates. Check
    // and insert share one write transaction, which keeps another program from adding the same key
    // in between.
    KvsStatement same(*database_,
                      "SELECT 1 FROM record_fields WHERE number = ?1 AND kind = ?2 AND value = ?3 "
                      "LIMIT 1",
                      "add a record");
    same.BindInteger(1, *key);
    BindFieldValue(same, 2, 3, given->second);
    if (same.Step()) return false;
  }
  KvsStatement(*database_, "INSERT INTO records DEFAULT VALUES", "add a record").Run();
  // SQLite keeps this id per connection, so inserts by other programs do not disturb it; it is
  // fetched before the field inserts follow.
  const std::int64_t id = QueryInteger(*database_, "SELECT last_insert_rowid()", "add a record");
  KvsStatement store(*database_, kStoreField, "add a record");
  for (const auto& [number, value] : fields) {
    if (IsNothing(value)) continue;
    store.Reset();
    store.BindInteger(1, id).BindInteger(2, number);
    BindFieldValue(store, 3, 4, value);
    store.Run();
  }
  transaction.Commit();
  return true;
}

}  // namespace korvel
