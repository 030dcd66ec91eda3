#include "platform/linux/stores/KvsDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/RaisedError.h"

namespace korvel {

namespace {

constexpr std::size_t kHeaderSize = 100;
constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::uint32_t BigEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

int Execute(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace

KvsDatabase::KvsDatabase(std::string path, const KvsFormat& format, std::string source)
    : path_(std::move(path)), format_(format), source_(std::move(source)) {}

KvsDatabase::~KvsDatabase() { Close(); }

void KvsDatabase::Close() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void KvsDatabase::Raise(std::int32_t number, const std::string& description) const {
  throw RaisedError(number, source_, description);
}

void KvsDatabase::RaiseNotOurs(std::string_view detail) const {
  Raise(kvs_error::kNotOurFile,
        Quoted(path_) + " is not " + std::string(format_.what) + std::string(detail));
}

void KvsDatabase::Fail(int status, std::string_view action) const {
  const bool own = db_ != nullptr && (sqlite3_errcode(db_) & 0xFF) == (status & 0xFF);
  const std::string detail = own ? sqlite3_errmsg(db_) : sqlite3_errstr(status);
  const std::string what = "Could not " + std::string(action) + " in " + Quoted(path_);
  switch (status & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      Raise(kvs_error::kLocked, what + ": another program kept it locked for longer than " +
                                    std::to_string(kBusyTimeoutMs / 1000) + " seconds");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      Raise(kvs_error::kNotOurFile, what + ": the file is damaged (" + detail + ")");
    default:
      Raise(kvs_error::kFileAccess, what + ": " + detail);
  }
}

void KvsDatabase::Open(bool create) {
  Close();
  struct stat before {};
  if (::stat(path_.c_str(), &before) != 0) {
    const int error = errno;
    if (error == ENOTDIR) {
      Raise(kvs_error::kPathNotFound, "The folder of " + Quoted(path_) + " does not exist");
    }
    if (error != ENOENT) Raise(kvs_error::kFileAccess, Quoted(path_) + ": " + std::strerror(error));
    if (!create) Raise(kvs_error::kFileNotFound, Quoted(path_) + " does not exist");
    CreateFile();
    if (::stat(path_.c_str(), &before) != 0) {
      Raise(kvs_error::kFileAccess, Quoted(path_) + " vanished as it was created");
    }
  }
  if (!S_ISREG(before.st_mode)) Raise(kvs_error::kFileAccess, Quoted(path_) + " is not a file");
  CheckHeader();

  // Confirm the marker over a read-only connection. Only a hot journal (a
  // writer of ours died mid-transaction) stops that connection, and rolling
  // the journal back is then the read-write connection's first act.
  sqlite3* checker = Connect(SQLITE_OPEN_READONLY);
  int status = CheckMarker(checker);
  sqlite3_close_v2(checker);
  const bool hot_journal = status == SQLITE_READONLY_ROLLBACK;
  if (status != SQLITE_OK && !hot_journal) {
    if (status == SQLITE_NOTADB) RaiseNotOurs("");
    Fail(status, "check the format");
  }
  db_ = Connect(SQLITE_OPEN_READWRITE);
  if (hot_journal && (status = CheckMarker(db_)) != SQLITE_OK) {
    Close();
    if (status == SQLITE_NOTADB) RaiseNotOurs("");
    Fail(status, "check the format");
  }
  struct stat after {};
  if (::stat(path_.c_str(), &after) != 0 || after.st_dev != before.st_dev ||
      after.st_ino != before.st_ino) {
    Close();
    Raise(kvs_error::kFileAccess, Quoted(path_) + " was replaced while it was being opened");
  }
  device_ = after.st_dev;
  inode_ = after.st_ino;
}

sqlite3* KvsDatabase::Connect(int flags) const {
  sqlite3* db = nullptr;
  // Never SQLITE_OPEN_CREATE: had the file vanished since it was checked,
  // SQLite would make an empty one in its place.
  const int status = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
  if (status != SQLITE_OK) {
    const std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(status);
    sqlite3_close_v2(db);
    Raise(kvs_error::kFileAccess, "Could not open " + Quoted(path_) + ": " + detail);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

void KvsDatabase::CheckHeader() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Raise(kvs_error::kFileAccess, Quoted(path_) + ": " + std::strerror(errno));
  unsigned char header[kHeaderSize];
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (got < static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
      BigEndian32(header + 68) != format_.application_id) {
    RaiseNotOurs("");
  }
  // Bytes 18 and 19: file format versions, 1 for a rollback journal, 2 for WAL.
  if (header[18] != 1 || header[19] != 1) {
    RaiseNotOurs(" in rollback-journal mode");
  }
}

int KvsDatabase::CheckMarker(sqlite3* db) const {
  sqlite3_stmt* statement = nullptr;
  int status = sqlite3_prepare_v2(
      db, "SELECT name, value FROM korvel_format WHERE name IN ('format', 'version')", -1,
      &statement, nullptr);
  if (status != SQLITE_OK) {
    // No such table (or a damaged file) says the file is not ours; a lock or a
    // hot journal says nothing about that yet.
    const int primary = status & 0xFF;
    return primary == SQLITE_ERROR ? SQLITE_NOTADB : status;
  }
  bool format = false;
  bool version = false;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    if (name == nullptr || value == nullptr) continue;
    if (std::strcmp(name, "format") == 0) format = format_.name == value;
    if (std::strcmp(name, "version") == 0) version = std::strcmp(value, "1") == 0;
  }
  sqlite3_finalize(statement);
  if (status != SQLITE_DONE) return status;
  return format && version ? SQLITE_OK : SQLITE_NOTADB;
}

void KvsDatabase::CreateFile() const {
  static std::atomic<unsigned> counter{0};
  const std::string temporary =
      path_ + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      Raise(kvs_error::kPathNotFound, "The folder " + Quoted(FolderOf(path_)) + " does not exist");
    }
    Raise(kvs_error::kFileAccess,
          "Could not create " + Quoted(path_) + ": " + std::strerror(error));
  }
  ::close(fd);

  const std::string schema =
      "BEGIN; PRAGMA application_id = " + std::to_string(format_.application_id) +
      "; CREATE TABLE korvel_format (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO korvel_format VALUES ('format', '" +
      std::string(format_.name) + "'), ('version', '1');" + std::string(format_.schema) + "COMMIT;";
  std::string failure;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      Execute(db, schema) != SQLITE_OK) {
    failure = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  }
  sqlite3_close_v2(db);
  if (failure.empty() && ::link(temporary.c_str(), path_.c_str()) != 0 && errno != EEXIST) {
    // A file system without hard links: a rename that refuses to replace does
    // the same.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0 &&
        errno != EEXIST) {
      failure = std::strerror(errno);
    }
  }
  // EEXIST: another process created the file meanwhile; use its file.
  ::unlink(temporary.c_str());
  ::unlink((temporary + "-journal").c_str());
  if (!failure.empty()) {
    Raise(kvs_error::kFileAccess, "Could not create " + Quoted(path_) + ": " + failure);
  }
}

bool KvsDatabase::StillThere() const {
  struct stat info {};
  return db_ != nullptr && ::stat(path_.c_str(), &info) == 0 && info.st_dev == device_ &&
         info.st_ino == inode_;
}

void KvsDatabase::CheckStillThere() const {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    Raise(kvs_error::kFileNotFound, Quoted(path_) + " no longer exists");
  }
  if (info.st_dev != device_ || info.st_ino != inode_) {
    Raise(kvs_error::kFileAccess, Quoted(path_) + " was replaced by another file");
  }
}

}  // namespace korvel
