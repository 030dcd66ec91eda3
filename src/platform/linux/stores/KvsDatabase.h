#pragma once
// One of the product's SQLite files in the data folder (record files, the job
// queue): how such a file is recognised, created and connected to.
//
// Every such file carries a two-part marker: the header's application id, and
// a table naming the format and its version:
//   korvel_format (name TEXT PRIMARY KEY, value TEXT NOT NULL)
//     ('format', <the format's name>), ('version', '1')
// A file without both is someone else's. It is never written: its header is
// read with plain file reads, and only a file whose header already carries our
// application id is ever opened by SQLite, and then read-only until the table
// has confirmed it. So a foreign file is left byte for byte as it was, without
// a journal beside it. The files stay in rollback-journal mode (a connection
// in WAL mode would leave -wal and -shm files for the other programs to trip
// over); a file switched to WAL is refused like a foreign one.
//
// A new file is built under a temporary name and linked into place complete,
// so no process ever sees a half-made file, and of two processes creating the
// same file at once one wins and both use its file.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/sqlite/SqliteFile.h"

namespace korvel {

struct KvsFormat {
  std::uint32_t application_id;
  std::string_view name;    // the 'format' row of korvel_format
  std::string_view schema;  // the format's own tables and first rows
  std::string_view what;    // for messages: "a record file", "a job queue"
};

// The error numbers raised for these files (docs/record-store.md lists them).
namespace kvs_error {
inline constexpr std::int32_t kInvalidArgument = 5;
inline constexpr std::int32_t kFileNotFound = 53;
inline constexpr std::int32_t kFileAccess = 75;
inline constexpr std::int32_t kPathNotFound = 76;
inline constexpr std::int32_t kNoCurrentRecord = 3021;
inline constexpr std::int32_t kRecordDeleted = 3167;
inline constexpr std::int32_t kLocked = 3218;
inline constexpr std::int32_t kFieldOutOfRange = 3265;
inline constexpr std::int32_t kNotOurFile = 3343;
}  // namespace kvs_error

class KvsDatabase {
 public:
  // Errors are raised with `source`.
  KvsDatabase(std::string path, const KvsFormat& format, std::string source);

  // Connects to the file at the path (rolling back what a crashed writer left
  // half done). A missing file raises 53, or with `create` is created (its
  // folder must exist: 76 otherwise). A file of another kind raises 3343.
  void Open(bool create);
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }

  // Whether the path still names the file the connection has.
  bool StillThere() const;
  // Raises 53 when the file is gone and 75 when another file took its place.
  void CheckStillThere() const;

  const SqliteFile& File() const { return file_; }
  const std::string& Path() const { return file_.Path(); }
  const std::string& Source() const { return source_; }
  void SetSource(std::string source) { source_ = std::move(source); }

  [[noreturn]] void Raise(std::int32_t number, const std::string& description) const;
  // Raises what the failed SQLite call's `status` means for the file, saying it
  // happened while trying to `action` ("read the records", ...).
  [[noreturn]] void Fail(int status, std::string_view action) const;

 private:
  [[noreturn]] void RaiseNotOurs(std::string_view detail) const;
  void CreateFile() const;
  void CheckHeader() const;
  // The SQLite status of checking the marker table over the connection;
  // SQLITE_OK when the file is ours, SQLITE_NOTADB when it is not.
  int CheckMarker() const;
  void Connect(SqliteFile::Access access);

  SqliteFile file_;
  const KvsFormat& format_;
  std::string source_;
};

}  // namespace korvel
