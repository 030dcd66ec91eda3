/*
 * Keeps one compiled SQLite statement and frees it with the object. Prepare compiles it, the Bind
 * calls fill its parameters (counted from 1), Step runs it, and the column calls read the current
 * row (counted from 0). Each Bind call returns the statement, so that calls chain. To run it
 * again, call Reset before binding new values.
 */
#include "platform/linux/sqlite/SqliteStatement.h"

#include <sqlite3.h>

namespace korvel {

namespace {

// An empty text or blob must bind as '' and not as NULL, which a null pointer
// (all an empty string_view may have) would give.
const char* Bytes(std::string_view bytes) { return bytes.empty() ? "" : bytes.data(); }

// The copy stays valid after the next Step or Reset, which may free SQLite's buffer. SQLite gives
// a null pointer for NULL and for an empty blob alike, so only IsNull tells the two apart.
std::string Copied(const void* bytes, int size) {
  return bytes == nullptr
             ? std::string()
             : std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

}  // namespace

SqliteStatement::~SqliteStatement() { Finalize(); }

int SqliteStatement::Prepare(const SqliteFile& file, const char* sql, Lifetime lifetime) {
  // Must come first: the prepare below overwrites the pointer.
  Finalize();
  const unsigned flags = lifetime == Lifetime::kConnection ? SQLITE_PREPARE_PERSISTENT : 0;
  const int status = sqlite3_prepare_v3(file.Handle(), sql, -1, flags, &statement_, nullptr);
  if (status != SQLITE_OK) Finalize();
  return status;
}

void SqliteStatement::Finalize() {
  // Finalizing null does nothing, so this may run twice or before any Prepare.
  sqlite3_finalize(statement_);
  statement_ = nullptr;
}

SqliteStatement& SqliteStatement::BindInteger(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

SqliteStatement& SqliteStatement::BindReal(int index, double value) {
  sqlite3_bind_double(statement_, index, value);
  return *this;
}

SqliteStatement& SqliteStatement::BindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT has SQLite copy the bytes before it returns, so `text` may be a temporary.
  sqlite3_bind_text64(statement_, index, Bytes(text), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(statement_, index, Bytes(bytes), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  sqlite3_bind_null(statement_, index);
  return *this;
}

int SqliteStatement::Step() { return sqlite3_step(statement_); }

void SqliteStatement::Reset() {
  if (statement_ == nullptr) return;  // unlike the other calls, clearing would not take null
  // A reset alone keeps the bound values, hence the second call.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

// Ask before reading the value: once SQLite has converted a column, its type is undefined.
int SqliteStatement::Type(int column) const { return sqlite3_column_type(statement_, column); }

bool SqliteStatement::IsNull(int column) const { return Type(column) == SQLITE_NULL; }

std::int64_t SqliteStatement::Integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::Real(int column) const { return sqlite3_column_double(statement_, column); }

std::string SqliteStatement::Text(int column) const {
  // Bytes first, then their count: the order SQLite documents as safe.
  const void* bytes = sqlite3_column_text(statement_, column);
  return Copied(bytes, sqlite3_column_bytes(statement_, column));
}

std::string SqliteStatement::Blob(int column) const {
  const void* bytes = sqlite3_column_blob(statement_, column);
  return Copied(bytes, sqlite3_column_bytes(statement_, column));
}

}  // namespace korvel
