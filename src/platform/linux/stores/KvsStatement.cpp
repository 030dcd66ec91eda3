#include "platform/linux/stores/KvsStatement.h"

#include <sqlite3.h>

namespace korvel {

KvsStatement::KvsStatement(const KvsDatabase& database, const char* sql, std::string_view action)
    : database_(database), action_(action) {
  const int status = sqlite3_prepare_v2(database.Handle(), sql, -1, &statement_, nullptr);
  if (status != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    database_.Fail(status, action_);
  }
}

KvsStatement::~KvsStatement() { sqlite3_finalize(statement_); }

KvsStatement& KvsStatement::BindInteger(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

KvsStatement& KvsStatement::BindReal(int index, double value) {
  sqlite3_bind_double(statement_, index, value);
  return *this;
}

KvsStatement& KvsStatement::BindText(int index, std::string_view text) {
  // An empty text must bind as '' and not as NULL, which a null pointer would give.
  sqlite3_bind_text64(statement_, index, text.empty() ? "" : text.data(), text.size(),
                      SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

KvsStatement& KvsStatement::BindNull(int index) {
  sqlite3_bind_null(statement_, index);
  return *this;
}

bool KvsStatement::Step() {
  const int status = sqlite3_step(statement_);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  sqlite3_reset(statement_);
  database_.Fail(status, action_);
}

void KvsStatement::Run() {
  while (Step()) {
  }
}

void KvsStatement::Reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

int KvsStatement::Type(int column) const { return sqlite3_column_type(statement_, column); }

bool KvsStatement::IsNull(int column) const { return Type(column) == SQLITE_NULL; }

std::int64_t KvsStatement::Integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

double KvsStatement::Real(int column) const { return sqlite3_column_double(statement_, column); }

std::string KvsStatement::Text(int column) const {
  // Bytes first, then their count: the order SQLite documents as safe.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
  return bytes == nullptr ? std::string() : std::string(bytes, size);
}

KvsTransaction::KvsTransaction(const KvsDatabase& database, Kind kind, std::string_view action)
    : database_(database), action_(action) {
  const int status = sqlite3_exec(database.Handle(), kind == kWrite ? "BEGIN IMMEDIATE" : "BEGIN",
                                  nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) database_.Fail(status, action_);
  open_ = true;
}

KvsTransaction::~KvsTransaction() {
  if (open_ && sqlite3_get_autocommit(database_.Handle()) == 0) {
    sqlite3_exec(database_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void KvsTransaction::Commit() {
  const int status = sqlite3_exec(database_.Handle(), "COMMIT", nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) {
    // A COMMIT that failed on a busy reader leaves the transaction open; the
    // destructor then rolls it back, so nothing half done remains.
    database_.Fail(status, action_);
  }
  open_ = false;
}

std::int64_t QueryInteger(const KvsDatabase& database, const char* sql, std::string_view action) {
  KvsStatement statement(database, sql, action);
  if (!statement.Step()) database.Fail(SQLITE_CORRUPT, action);
  return statement.Integer(0);
}

}  // namespace korvel
