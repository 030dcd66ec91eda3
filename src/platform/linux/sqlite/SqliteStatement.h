#pragma once
// A prepared statement on an SqliteFile's connection, answering SQLite's status
// codes as the file does.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/sqlite/SqliteFile.h"

struct sqlite3_stmt;

namespace korvel {

class SqliteStatement {
 public:
  // kConnection: kept and run again for as long as the connection lasts, which
  // tells SQLite to keep it out of its short-lived memory.
  enum class Lifetime { kBrief, kConnection };

  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Compiles `sql` for the file's open connection, in place of what was here.
  int Prepare(const SqliteFile& file, const char* sql, Lifetime lifetime = Lifetime::kBrief);
  void Finalize();

  SqliteStatement& BindInteger(int index, std::int64_t value);
  SqliteStatement& BindReal(int index, double value);
  SqliteStatement& BindText(int index, std::string_view text);
  SqliteStatement& BindBlob(int index, std::string_view bytes);
  SqliteStatement& BindNull(int index);

  // SQLITE_ROW with a row to read, SQLITE_DONE when done, otherwise the failure.
  int Step();
  // Ready to bind and step again, every parameter NULL.
  void Reset();

  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int Type(int column) const;
  bool IsNull(int column) const;
  std::int64_t Integer(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;
  std::string Blob(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace korvel
