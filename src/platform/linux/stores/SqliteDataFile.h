#pragma once
// The record store on Linux: each data file (".kvs") is one SQLite database.
//
// Tables (application_id 0x4B765264 "KvRd"; korvel_format names the format
// 'korvel record file', version '1'; see KvsDatabase.h):
//   records       (id INTEGER PRIMARY KEY AUTOINCREMENT)
//     One row per record. AUTOINCREMENT: ids only grow and are never reused,
//     so their order is the order of adding, and a walk's list of ids can never
//     meet a newer record under an old record's id.
//   record_fields (record_id INTEGER NOT NULL REFERENCES records (id),
//                  number INTEGER NOT NULL CHECK (number BETWEEN 1 AND 255),
//                  kind INTEGER NOT NULL, value,
//                  PRIMARY KEY (record_id, number)) WITHOUT ROWID
//     One row per field holding something; kinds and stored forms in
//     RecordFieldKinds.h. `value` has no declared type, so SQLite keeps each
//     value as bound (a declared type would turn the text '12' into 12).
// Every change (Update, Delete, adding a record) is one BEGIN IMMEDIATE
// transaction; every call waits up to five seconds for another writer.
// docs/record-store.md describes the format for the product's other programs.
//
// Errors of Open (source "cDataFile"): 53 missing file (kOpenExisting), 76 the
// folder is missing, 3343 not a record file (left as it was), 75 any other
// failure to open or create, 5 an unknown mode.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/cDataFile.h"

namespace korvel {

class SqliteDataFile final : public cDataFile {
 public:
  SqliteDataFile() = default;

  std::unique_ptr<cRecords> Open(const std::string& folder, const std::string& file_name,
                                 std::int32_t mode, const std::string& options) override;
};

}  // namespace korvel
