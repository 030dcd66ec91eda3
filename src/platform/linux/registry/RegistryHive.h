#pragma once
// One hive: the SQLite file holding the keys and values below one predefined
// root, with the connection kept open between calls (a registry read must cost
// microseconds, not a file open). Other processes may write, replace or delete
// the file at any time, so every call first checks that the connection still
// belongs to the file at the path, and every call is its own transaction (or
// answers from HiveReadCache when the file has not changed since).
//
// Schema (application_id 0x4B765267 "KvRg", user_version 1):
//   keys       (id INTEGER PRIMARY KEY, parent INTEGER, name TEXT, folded TEXT,
//               UNIQUE (parent, folded))
//     id 1 is the root key itself (parent NULL). `name` is the spelling the key
//     was created with, `folded` its ASCII lower case: lookups use `folded`, so
//     names match without regard to case and keep their case.
//   key_values (key_id INTEGER, name TEXT, folded TEXT, type INTEGER, data BLOB,
//               PRIMARY KEY (key_id, folded)) WITHOUT ROWID
//     `type` and `data` exactly as written; replacing a value keeps its `name`.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/registry/HiveReadCache.h"
#include "platform/linux/sqlite/SqliteFile.h"
#include "platform/linux/sqlite/SqliteStatement.h"

namespace korvel {

class RegistryHive {
 public:
  static constexpr std::int64_t kRootKey = 1;

  // `path` is the hive file; its folder is created (0700) on the first write.
  explicit RegistryHive(std::string path);
  ~RegistryHive();
  RegistryHive(const RegistryHive&) = delete;
  RegistryHive& operator=(const RegistryHive&) = delete;

  // Connects to the file now at the path, reconnecting when it was replaced.
  // A missing file answers kFileNotFound unless `create`, which makes it (0600).
  // A file that is not a hive answers kBadDatabase and is left as it is; only an
  // empty file is made into a hive.
  std::int32_t Attach(bool create);

  // Changes on every connection to a (possibly different) file; key ids mean
  // something only within one.
  std::uint64_t Generation() const { return generation_; }

  // The calls below need a successful Attach just before.
  std::int32_t FindKey(const std::vector<std::string_view>& names, std::int64_t* key);
  std::int32_t CreateKey(const std::vector<std::string_view>& names, std::int64_t* key);
  std::int32_t ReadValue(std::int64_t key, std::string_view name, std::uint32_t* type,
                         std::string* data);
  // kFileNotFound when the key no longer exists.
  std::int32_t WriteValue(std::int64_t key, std::string_view name, std::uint32_t type,
                          std::string_view data);
  std::int32_t RemoveValue(std::int64_t key, std::string_view name);

 private:
  enum Statement {
    kBegin,
    kBeginImmediate,
    kCommit,
    kRollback,
    kFindChild,
    kAddChild,
    kKeyExists,
    kReadValue,
    kWriteValue,
    kRemoveValue,
    kStatementCount
  };

  std::int32_t Connect();
  std::int32_t Initialise();
  std::int32_t CreateFile() const;
  void Disconnect();
  // The status for a failed SQLite call; ends the open transaction and, when
  // the file itself is at fault, marks the connection for renewal.
  std::int32_t Failed(int sqlite_status);
  int Run(Statement statement);
  int Child(std::int64_t parent, std::string_view name, std::int64_t* child);
  // The file header's change counter; nothing when the file is not in
  // rollback-journal mode, where commits need not raise it.
  std::optional<std::uint32_t> ChangeCounter() const;

  SqliteFile file_;
  bool broken_ = false;  // the connection failed in a way a new one may not
  std::uint64_t generation_ = 0;
  std::array<SqliteStatement, kStatementCount> statements_;
  HiveReadCache cache_;
};

}  // namespace korvel
