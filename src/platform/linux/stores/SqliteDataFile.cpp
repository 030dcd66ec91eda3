/*
 * Opens a record file and returns the records in it. Open checks the mode, has KvsDatabase verify
 * or create the file according to kRecordFile, and moves the connected database into the
 * SqliteRecords it returns.
 */
#include "platform/linux/stores/SqliteDataFile.h"

#include "base/Folders.h"
#include "base/RaisedError.h"
#include "platform/linux/stores/KvsDatabase.h"
#include "platform/linux/stores/SqliteRecords.h"

namespace korvel {

namespace {

// The schema runs only when a file is created, so editing it does not alter existing files. The id
// and the name are compared at every opening, so changing either makes existing files be refused.
constexpr KvsFormat kRecordFile{
    0x4B765264,  // "KvRd"
    "korvel record file",
    "CREATE TABLE records (id INTEGER PRIMARY KEY AUTOINCREMENT);"
    "CREATE TABLE record_fields ("
    "  record_id INTEGER NOT NULL REFERENCES records (id),"
    "  number INTEGER NOT NULL CHECK (number BETWEEN 1 AND 255),"
    "  kind INTEGER NOT NULL,"
    "  value,"
    "  PRIMARY KEY (record_id, number)) WITHOUT ROWID;",
    "a record file",
};

}  // namespace

std::unique_ptr<cRecords> SqliteDataFile::Open(const std::string& folder,
                                               const std::string& file_name, std::int32_t mode,
                                               const std::string& /*options*/) {
  const std::string path = WithTrailingSeparator(folder) + file_name;
  // Checked before the path is touched, so an unknown mode creates nothing.
  if (mode != kOpenExisting && mode != kCreateIfMissing) {
    throw RaisedError(kvs_error::kInvalidArgument, "cDataFile",
                      "Unknown mode " + std::to_string(mode) + " for opening '" + path + "'");
  }
  auto database = std::make_unique<KvsDatabase>(path, kRecordFile, "cDataFile");
  database->Open(mode == kCreateIfMissing);
  return std::make_unique<SqliteRecords>(std::move(database));
}

}  // namespace korvel
