#pragma once
// A store's SQLite file seen from outside, as another program of the product
// would see it: SQL run behind the store's back, and the rows a query answers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace korvel::testing {

// Runs `sql` on the file at `path`, creating the file when it is missing.
inline void ExecuteOn(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// The rows `sql` answers on the existing file at `path`, each row's columns
// joined by '|', NULL as "NULL".
inline std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  int status = SQLITE_OK;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      if (i > 0) row += '|';
      row += text ? text : "NULL";
    }
    rows.push_back(row);
  }
  EXPECT_EQ(status, SQLITE_DONE) << sql;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

}  // namespace korvel::testing
