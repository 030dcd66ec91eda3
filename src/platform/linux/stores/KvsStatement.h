#pragma once
// Prepared statements and transactions over a KvsDatabase connection, raising
// the database's errors, so that the record set and the queue read as the
// steps they take.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/stores/KvsDatabase.h"

struct sqlite3_stmt;

namespace korvel {

class KvsStatement {
 public:
  // `action` names what the statement is for in error messages.
  KvsStatement(const KvsDatabase& database, const char* sql, std::string_view action);
  ~KvsStatement();
  KvsStatement(const KvsStatement&) = delete;
  KvsStatement& operator=(const KvsStatement&) = delete;

  KvsStatement& BindInteger(int index, std::int64_t value);
  KvsStatement& BindReal(int index, double value);
  KvsStatement& BindText(int index, std::string_view text);
  KvsStatement& BindNull(int index);

  // True with a row to read, false when done.
  bool Step();
  // Runs a statement that answers no rows.
  void Run();
  // Ready to bind and step again.
  void Reset();

  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int Type(int column) const;
  bool IsNull(int column) const;
  std::int64_t Integer(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;

 private:
  const KvsDatabase& database_;
  std::string_view action_;
  sqlite3_stmt* statement_ = nullptr;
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
