#pragma once
// One SQLite file at a path, and the rules every connection of ours keeps with
// such a file, which other processes may write, replace or delete at any time:
//
// - A connection never creates its file. Whoever wants a new file makes it, in
//   its own way and with its own permissions, and only then connects; had the
//   file vanished in between, SQLite would otherwise put an empty one of its own
//   making in its place.
// - A call waits up to kBusyTimeoutMs for another process's write to finish
//   before giving up, so that a brief write elsewhere is not a failure here.
// - The file is known by device and inode. A file renamed over the path leaves
//   an open connection on the old one, which nobody else sees any more; the
//   identity taken before connecting tells, also when the swap happened while
//   connecting.
// - A file of ours carries our application id in its header, read beside
//   SQLite, so that someone else's file can be recognised before SQLite touches
//   it: even reading can make SQLite write, when it rolls back a journal.
//
// Calls answer SQLite's own status codes; what a status means is for the caller
// to say.
#include <sys/types.h>

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_file;

namespace korvel {

class SqliteFile {
 public:
  static constexpr int kBusyTimeoutMs = 5000;

  enum class Access { kReadOnly, kReadWrite };

  // What the file's first 100 bytes say.
  struct Header {
    // Raised by every commit in rollback-journal mode; a WAL commit leaves it.
    std::uint32_t change_counter = 0;
    std::uint32_t application_id = 0;
    // In rollback-journal mode rather than WAL.
    bool rollback_journal = false;
  };

  explicit SqliteFile(std::string path);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  const std::string& Path() const { return path_; }

  // Looks up the file now at the path and takes its identity. SQLITE_CANTOPEN
  // when there is none or it cannot be looked at; SQLITE_NOTADB when the path
  // names a folder, a device or anything else that is not a plain file.
  int Locate();
  // SQLITE_OK while the path names the file Locate found; SQLITE_CANTOPEN when it
  // names nothing any more, SQLITE_READONLY_DBMOVED when something else took its
  // place (SQLite's own word for a file moved while open).
  int StillThere() const;
  // Why the last Locate, StillThere or ReadHeader answered SQLITE_CANTOPEN: the
  // errno (ENOENT, ENOTDIR, EACCES, ...).
  int SystemErrno() const { return system_errno_; }

  // Connects to the file at the path, which must exist; Locate it first, for
  // StillThere to compare with.
  int Open(Access access);
  // Ends the connection; the identity Locate took stays.
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  sqlite3* Handle() const { return db_; }
  bool InTransaction() const;

  // The header as the file holds it now, read without taking a lock: inside a
  // transaction, it is the one the transaction reads. SQLITE_NOTADB for a file
  // shorter than a header or that is no SQLite file.
  int ReadHeader(Header* header) const;
  // SQLITE_OK when the file carries `application_id`, SQLITE_NOTADB when it is
  // not an SQLite file or carries another; the header read goes to `header`.
  int CheckApplicationId(std::uint32_t application_id, Header* header = nullptr) const;

  int Execute(const char* sql) const;
  // The integer in the first column of the first row `sql` answers; SQLITE_DONE
  // when it answers no row.
  int QueryInteger(const char* sql, std::int64_t* value) const;
  // What SQLite says about a failed call's `status`: the connection's own words
  // when it was its last failure (they name the table, the constraint...),
  // otherwise the status's general meaning.
  std::string Message(int status) const;

 private:
  // What the path names now, as Locate answers.
  int Identify(dev_t* device, ino_t* inode) const;

  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_file* handle_ = nullptr;  // the connection's own handle on the file
  bool located_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mutable int system_errno_ = 0;  // a look from a const call still says why it failed
};

}  // namespace korvel
