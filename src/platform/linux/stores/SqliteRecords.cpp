#include "platform/linux/stores/SqliteRecords.h"

#include "platform/linux/stores/KvsStatement.h"
#include "platform/linux/stores/RecordFieldKinds.h"

namespace korvel {

namespace {

constexpr const char* kRecordExists = "SELECT 1 FROM records WHERE id = ?1";
constexpr const char* kStoreField =
    "INSERT INTO record_fields (record_id, number, kind, value) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (record_id, number) DO UPDATE SET kind = excluded.kind, value = excluded.value";

bool IsNothing(const FieldValue& value) { return std::holds_alternative<std::monostate>(value); }

}  // namespace

SqliteRecords::SqliteRecords(std::unique_ptr<KvsDatabase> database)
    : database_(std::move(database)) {
  database_->SetSource("cRecords");
  MoveFirst();
}

std::int32_t SqliteRecords::RecordCount() {
  database_->CheckStillThere();
  return static_cast<std::int32_t>(
      QueryInteger(*database_, "SELECT count(*) FROM records", "count the records"));
}

void SqliteRecords::MoveFirst() {
  database_->CheckStillThere();
  std::vector<std::int64_t> ids;
  {
    KvsStatement select(*database_, "SELECT id FROM records ORDER BY id", "read the records");
    while (select.Step()) ids.push_back(select.Integer(0));
  }
  ids_ = std::move(ids);
  position_ = 0;
  LoadFromPosition();
}

void SqliteRecords::MoveNext() {
  if (Eof()) {
    database_->Raise(kvs_error::kNoCurrentRecord,
                     "No current record in '" + database_->Path() + "': the walk is at its end");
  }
  database_->CheckStillThere();
  ++position_;
  LoadFromPosition();
}

bool SqliteRecords::Eof() { return position_ >= ids_.size(); }

void SqliteRecords::LoadFromPosition() {
  deleted_ = false;
  stored_.clear();
  pending_.clear();
  KvsTransaction transaction(*database_, KvsTransaction::kRead, "read a record");
  for (; position_ < ids_.size(); ++position_) {
    if (ReadRecord(ids_[position_], &stored_)) break;  // otherwise deleted meanwhile
  }
  transaction.Commit();
}

bool SqliteRecords::ReadRecord(std::int64_t id, std::map<std::int16_t, FieldValue>* fields) {
  KvsStatement exists(*database_, kRecordExists, "read a record");
  if (!exists.BindInteger(1, id).Step()) return false;
  KvsStatement rows(*database_,
                    "SELECT number, kind, value FROM record_fields WHERE record_id = ?1",
                    "read a record");
  rows.BindInteger(1, id);
  while (rows.Step()) {
    const auto number = rows.Integer(0);
    FieldValue value;
    if (number < 1 || number > kLastField || !ReadFieldValue(rows, 1, 2, &value)) {
      fields->clear();
      database_->Raise(kvs_error::kNotOurFile,
                       "Field " + std::to_string(number) + " of record " + std::to_string(id) +
                           " in '" + database_->Path() +
                           "' is damaged: its kind and value do not fit together");
    }
    if (!IsNothing(value)) (*fields)[static_cast<std::int16_t>(number)] = std::move(value);
  }
  return true;
}

bool SqliteRecords::Resync() {
  RequireCurrent();
  database_->CheckStillThere();
  pending_.clear();
  std::map<std::int16_t, FieldValue> fields;
  KvsTransaction transaction(*database_, KvsTransaction::kRead, "read a record");
  const bool found = ReadRecord(ids_[position_], &fields);
  transaction.Commit();
  if (!found) {
    deleted_ = true;
    stored_.clear();
    return false;
  }
  stored_ = std::move(fields);
  return true;
}

void SqliteRecords::RequireCurrent() const {
  if (position_ >= ids_.size() || deleted_) {
    database_->Raise(kvs_error::kNoCurrentRecord,
                     "No current record in '" + database_->Path() + "'" +
                         (deleted_ ? ": it was deleted" : ": the walk is at its end"));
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
  if (const auto read = stored_.find(number); read != stored_.end()) return read->second;
  return FieldValue();
}

void SqliteRecords::SetValue(std::int16_t number, const FieldValue& value) {
  RequireFieldNumber(number);
  RequireCurrent();
  pending_[number] = value;
}

void SqliteRecords::Update() {
  RequireCurrent();
  if (pending_.empty()) return;
  database_->CheckStillThere();
  const std::int64_t id = ids_[position_];
  KvsTransaction transaction(*database_, KvsTransaction::kWrite, "update a record");
  {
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
    KvsStatement& statement = IsNothing(value) ? erase : store;
    statement.Reset();
    statement.BindInteger(1, id).BindInteger(2, number);
    if (!IsNothing(value)) BindFieldValue(statement, 3, 4, value);
    statement.Run();
  }
  transaction.Commit();
  for (auto& [number, value] : pending_) {
    if (IsNothing(value)) {
      stored_.erase(number);
    } else {
      stored_[number] = std::move(value);
    }
  }
  pending_.clear();
}

void SqliteRecords::Delete() {
  RequireCurrent();
  database_->CheckStillThere();
  const std::int64_t id = ids_[position_];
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
  deleted_ = true;
  stored_.clear();
  pending_.clear();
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
  for (const auto& field : fields) RequireFieldNumber(field.first);
  if (key) RequireFieldNumber(*key);
  database_->CheckStillThere();
  KvsTransaction transaction(*database_, KvsTransaction::kWrite, "add a record");
  if (const auto given = key ? fields.find(*key) : fields.end();
      given != fields.end() && !IsNothing(given->second)) {
    KvsStatement same(*database_,
                      "SELECT 1 FROM record_fields WHERE number = ?1 AND kind = ?2 AND value = ?3 "
                      "LIMIT 1",
                      "add a record");
    same.BindInteger(1, *key);
    BindFieldValue(same, 2, 3, given->second);
    if (same.Step()) return false;
  }
  KvsStatement(*database_, "INSERT INTO records DEFAULT VALUES", "add a record").Run();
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
