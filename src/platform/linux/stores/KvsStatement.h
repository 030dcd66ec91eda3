#pragma once
// Prepared statements and transactions over a KvsDatabase connection, raising
// the database's errors, so that the record set and the queue read as the
// steps they take.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/sqlite/SqliteStatement.h"
#include "platform/linux/stores/KvsDatabase.h"

namespace korvel {

class KvsStatement {
 public:
  // `action` names what the statement is for in error messages.
  KvsStatement(const KvsDatabase& database, const char* sql, std::string_view action);

  KvsStatement& BindInteger(int index, std::int64_t value) {
    statement_.BindInteger(index, value);
    return *this;
  }
  KvsStatement& BindReal(int index, double value) {
    statement_.BindReal(index, value);
    return *this;
  }
  KvsStatement& BindText(int index, std::string_view text) {
    statement_.BindText(index, text);
    return *this;
  }
  KvsStatement& BindNull(int index) {
    statement_.BindNull(index);
    return *this;
  }

  // True with a row to read, false when done.
  bool Step();
  // Runs a statement that answers no rows.
  void Run();
  // Ready to bind and step again.
  void Reset() { statement_.Reset(); }

  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int Type(int column) const { return statement_.Type(column); }
  bool IsNull(int column) const { return statement_.IsNull(column); }
  std::int64_t Integer(int column) const { return statement_.Integer(column); }
  double Real(int column) const { return statement_.Real(column); }
  std::string Text(int column) const { return statement_.Text(column); }

 private:
  const KvsDatabase& database_;
  std::string_view action_;
  SqliteStatement statement_;
};

// BEGIN (or BEGIN IMMEDIATE to write) now; ROLLBACK on leaving the scope
// unless committed. A writer takes the write lock at once, so two writers
// queue up behind the busy timeout instead of one failing at its first write.
class KvsTransaction {
 public:
  enum Kind { kRead, kWrite };
  KvsTransaction(const KvsDatabase& database, Kind kind, std::string_view action);
  ~KvsTransaction();
  KvsTransaction(const KvsTransaction&) = delete;
  KvsTransaction& operator=(const KvsTransaction&) = delete;

  void Commit();

 private:
  const KvsDatabase& database_;
  std::string_view action_;
  bool open_ = false;
};

// A single whole number answered by `sql`, raising when there is none.
std::int64_t QueryInteger(const KvsDatabase& database, const char* sql, std::string_view action);

}  // namespace korvel
