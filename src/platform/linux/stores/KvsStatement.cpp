#include "platform/linux/stores/KvsStatement.h"

#include <sqlite3.h>

namespace korvel {

KvsStatement::KvsStatement(const KvsDatabase& database, const char* sql, std::string_view action)
    : database_(database), action_(action) {
  if (const int status = statement_.Prepare(database.File(), sql); status != SQLITE_OK) {
    database_.Fail(status, action_);
  }
}

bool KvsStatement::Step() {
  const int status = statement_.Step();
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  statement_.Reset();
  database_.Fail(status, action_);
}

void KvsStatement::Run() {
  while (Step()) {
  }
}

KvsTransaction::KvsTransaction(const KvsDatabase& database, Kind kind, std::string_view action)
    : database_(database), action_(action) {
  const int status = database.File().Execute(kind == kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
  if (status != SQLITE_OK) database_.Fail(status, action_);
  open_ = true;
}

KvsTransaction::~KvsTransaction() {
  if (open_ && database_.File().InTransaction()) database_.File().Execute("ROLLBACK");
}

void KvsTransaction::Commit() {
  const int status = database_.File().Execute("COMMIT");
  if (status != SQLITE_OK) {
    // A COMMIT that failed on a busy reader leaves the transaction open; the
    // destructor then rolls it back, so nothing half done remains.
    database_.Fail(status, action_);
  }
  open_ = false;
}

std::int64_t QueryInteger(const KvsDatabase& database, const char* sql, std::string_view action) {
  std::int64_t value = 0;
  int status = database.File().QueryInteger(sql, &value);
  if (status == SQLITE_DONE) status = SQLITE_CORRUPT;  // none where there must be one
  if (status != SQLITE_OK) database.Fail(status, action);
  return value;
}

}  // namespace korvel
