/*
 * Recognises, creates and connects to one SQLite file, and raises each failure as a numbered
 * error. Open runs in stages, each of which must pass before the next: locate the path, read the
 * header, check the marker table read-only, then connect for writing. CreateFile leaves a file at
 * the path but opens nothing on file_, so a new file goes through the same checks as an old one.
 * StillThere and CheckStillThere later compare the path with the open connection.
 */
#include "platform/linux/stores/KvsDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/RaisedError.h"
#include "platform/linux/sqlite/SqliteStatement.h"

namespace korvel {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Keeps the slash, so a file in the root folder gives '/' and not an empty name: '/data/a' gives
// '/data/', and 'a' gives '.'.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// What a failed SQLite call on one of our files raises: a lock held past the
// busy timeout, a damaged file, or any other failure to read or write it. The
// description says what was being done (`action`) and names the file; `detail`
// is SQLite's own word on it.
RaisedError KvsError(const std::string& source, const std::string& path, std::string_view action,
                     int status, const std::string& detail) {
  const std::string what = "Could not " + std::string(action) + " in " + Quoted(path);
  // The low byte is the primary code, with extended codes adding detail above it:
  // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
  switch (status & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return RaisedError(kvs_error::kLocked, source,
                         what + ": another program kept it locked for longer than " +
                             std::to_string(SqliteFile::kBusyTimeoutMs / 1000) + " seconds");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return RaisedError(kvs_error::kNotOurFile, source,
                         what + ": the file is damaged (" + detail + ")");
    default:
      return RaisedError(kvs_error::kFileAccess, source, what + ": " + detail);
  }
}

}  // namespace

// `format` is kept by reference and must outlive this object, as a constant at namespace scope
// does.
KvsDatabase::KvsDatabase(std::string path, const KvsFormat& format, std::string source)
    : file_(std::move(path)), format_(format), source_(std::move(source)) {}

void KvsDatabase::Raise(std::int32_t number, const std::string& description) const {
  throw RaisedError(number, source_, description);
}

// `detail` ends the sentence, as in "'x' is not a record file in rollback-journal mode".
void KvsDatabase::RaiseNotOurs(std::string_view detail) const {
  Raise(kvs_error::kNotOurFile,
        Quoted(Path()) + " is not " + std::string(format_.what) + std::string(detail));
}

void KvsDatabase::Fail(int status, std::string_view action) const {
  throw KvsError(source_, Path(), action, status, file_.Message(status));
}

void KvsDatabase::Open(bool create) {
  Close();
  int status = file_.Locate();
  // ENOENT also stands for a missing folder. With `create`, CreateFile meets the same error and
  // raises kPathNotFound; without it, the call ends in kFileNotFound below.
  if (status == SQLITE_CANTOPEN && file_.SystemErrno() == ENOENT && create) {
    CreateFile();
    // The path may now name our new file or one that another process put there first.
    status = file_.Locate();
    if (status == SQLITE_CANTOPEN) {
      Raise(kvs_error::kFileAccess, Quoted(Path()) + " vanished as it was created");
    }
  }
  if (status == SQLITE_CANTOPEN) {
    const int error = file_.SystemErrno();
    if (error == ENOTDIR) {
      Raise(kvs_error::kPathNotFound, "The folder of " + Quoted(Path()) + " does not exist");
    }
    if (error != ENOENT) {
      Raise(kvs_error::kFileAccess, Quoted(Path()) + ": " + std::strerror(error));
    }
    Raise(kvs_error::kFileNotFound, Quoted(Path()) + " does not exist");
  }
  if (status != SQLITE_OK) Raise(kvs_error::kFileAccess, Quoted(Path()) + " is not a file");
  CheckHeader();

  // Confirm the marker over a read-only connection. Only a hot journal (a
  // writer of ours died mid-transaction) stops that connection, and rolling
  // the journal back is then the read-write connection's first act.
  Connect(SqliteFile::Access::kReadOnly);
  status = CheckMarker();
  Close();
  // Compared whole and not by its low byte, since other read-only errors are plain failures.
  const bool hot_journal = status == SQLITE_READONLY_ROLLBACK;
  if (status != SQLITE_OK && !hot_journal) {
    if (status == SQLITE_NOTADB) RaiseNotOurs("");
    Fail(status, "check the format");
  }
  Connect(SqliteFile::Access::kReadWrite);
  // After a hot journal the marker is still unread, so it is checked here before the connection is
  // handed on. Otherwise the read-only answer stands.
  if (hot_journal && (status = CheckMarker()) != SQLITE_OK) {
    Close();
    if (status == SQLITE_NOTADB) RaiseNotOurs("");
    Fail(status, "check the format");
  }
  // The stages above reached the file by its path more than once, so a swap in between could leave
  // the connection on a file other than the one checked.
  if (file_.StillThere() != SQLITE_OK) {
    Close();
    Raise(kvs_error::kFileAccess, Quoted(Path()) + " was replaced while it was being opened");
  }
}

void KvsDatabase::Connect(SqliteFile::Access access) {
  if (const int status = file_.Open(access); status != SQLITE_OK) {
    Raise(kvs_error::kFileAccess,
          "Could not open " + Quoted(Path()) + ": " + file_.Message(status));
  }
}

// A file that cannot be opened is an access error; any other failed check, or a journal mode other
// than rollback, raises kNotOurFile.
void KvsDatabase::CheckHeader() const {
  SqliteFile::Header header;
  const int status = file_.CheckApplicationId(format_.application_id, &header);
  if (status == SQLITE_CANTOPEN) {
    Raise(kvs_error::kFileAccess, Quoted(Path()) + ": " + std::strerror(file_.SystemErrno()));
  }
  if (status != SQLITE_OK) RaiseNotOurs("");
  if (!header.rollback_journal) RaiseNotOurs(" in rollback-journal mode");
}

// Both rows must be there with exactly the expected text, in either order: a version of '2' gives
// SQLITE_NOTADB.
int KvsDatabase::CheckMarker() const {
  SqliteStatement statement;
  int status = statement.Prepare(
      file_, "SELECT name, value FROM korvel_format WHERE name IN ('format', 'version')");
  if (status != SQLITE_OK) {
    // No such table (or a damaged file) says the file is not ours; a lock or a
    // hot journal says nothing about that yet.
    const int primary = status & 0xFF;
    return primary == SQLITE_ERROR ? SQLITE_NOTADB : status;
  }
  bool format = false;
  bool version = false;
  while ((status = statement.Step()) == SQLITE_ROW) {
    if (statement.IsNull(0) || statement.IsNull(1)) continue;
    const std::string name = statement.Text(0);
    const std::string value = statement.Text(1);
    if (name == "format") format = value == format_.name;
    if (name == "version") version = value == "1";
  }
  // Anything but SQLITE_DONE means the reading was cut short, by a lock for instance, so the two
  // flags prove nothing.
  if (status != SQLITE_DONE) return status;
  return format && version ? SQLITE_OK : SQLITE_NOTADB;
}

void KvsDatabase::CreateFile() const {
  // The process id keeps processes apart and the counter keeps calls within one process apart, as
  // in 'a.new-4120-1'. The name stays in the target's folder because neither a link nor a rename
  // can cross file systems.
  static std::atomic<unsigned> counter{0};
  const std::string temporary =
      Path() + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  // O_EXCL refuses a name already in use, so a leftover file is not built upon. SQLite takes the
  // empty file as a new database.
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Saved before the string building below can change errno.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      Raise(kvs_error::kPathNotFound, "The folder " + Quoted(FolderOf(Path())) + " does not exist");
    }
    Raise(kvs_error::kFileAccess,
          "Could not create " + Quoted(Path()) + ": " + std::strerror(error));
  }
  ::close(fd);

  // One transaction writes the id, the marker and the format's tables. The format's schema must
  // end in a semicolon, as COMMIT follows it directly, and its name must hold no apostrophe.
  const std::string schema =
      "BEGIN; PRAGMA application_id = " + std::to_string(format_.application_id) +
      "; CREATE TABLE korvel_format (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO korvel_format VALUES ('format', '" +
      std::string(format_.name) + "'), ('version', '1');" + std::string(format_.schema) + "COMMIT;";
  std::string failure;
  {
    // The inner scope destroys `file` before the finished database gets its real name.
    SqliteFile file(temporary);
    int status = file.Open(SqliteFile::Access::kReadWrite);
    if (status == SQLITE_OK) status = file.Execute(schema.c_str());
    if (status != SQLITE_OK) failure = file.Message(status);
  }
  // Unlike a plain rename, link does not replace an existing file. Until the unlink below the file
  // has two names; after the rename that unlink finds nothing, which does no harm.
  if (failure.empty() && ::link(temporary.c_str(), Path().c_str()) != 0 && errno != EEXIST) {
    // A file system without hard links: a rename that refuses to replace does
    // the same.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, Path().c_str(), RENAME_NOREPLACE) != 0 &&
        errno != EEXIST) {
      failure = std::strerror(errno);
    }
  }
  // EEXIST: another process created the file meanwhile; use its file.
  ::unlink(temporary.c_str());
  ::unlink((temporary + "-journal").c_str());
  if (!failure.empty()) {
    Raise(kvs_error::kFileAccess, "Could not create " + Quoted(Path()) + ": " + failure);
  }
}

bool KvsDatabase::StillThere() const { return IsOpen() && file_.StillThere() == SQLITE_OK; }

void KvsDatabase::CheckStillThere() const {
  const int status = file_.StillThere();
  if (status == SQLITE_CANTOPEN)
    Raise(kvs_error::kFileNotFound, Quoted(Path()) + " no longer exists");
  if (status != SQLITE_OK) {
    Raise(kvs_error::kFileAccess, Quoted(Path()) + " was replaced by another file");
  }
}

}  // namespace korvel
