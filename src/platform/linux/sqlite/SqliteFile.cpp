/*
 * Holds one SQLite connection together with the device and inode of the file it is meant for, so
 * that a caller can tell when the path has come to name another file. The order is Locate, Open,
 * then StillThere: an identity taken after connecting could belong to a file swapped in meanwhile.
 * The header is read as raw bytes, through the connection's handle when there is one and through a
 * short-lived descriptor otherwise, which lets the application id be checked before connecting.
 */
#include "platform/linux/sqlite/SqliteFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel {

namespace {

constexpr std::size_t kHeaderSize = 100;
constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes

std::uint32_t BigEndian32(const unsigned char* bytes) {
  // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int. Bytes 0, 0, 1, 2 give 258.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

}  // namespace

SqliteFile::SqliteFile(std::string path) : path_(std::move(path)) {}

SqliteFile::~SqliteFile() { Close(); }

int SqliteFile::Locate() {
  const int status = Identify(&device_, &inode_);
  // After a failed look the old identity no longer counts, and StillThere cannot answer SQLITE_OK
  // until a Locate succeeds.
  located_ = status == SQLITE_OK;
  return status;
}

int SqliteFile::StillThere() const {
  dev_t device = 0;
  ino_t inode = 0;
  const int status = Identify(&device, &inode);
  if (status == SQLITE_CANTOPEN) return status;
  // A folder or device now at the path also counts as moved, not as SQLITE_NOTADB.
  const bool same = located_ && status == SQLITE_OK && device == device_ && inode == inode_;
  return same ? SQLITE_OK : SQLITE_READONLY_DBMOVED;
}

int SqliteFile::Identify(dev_t* device, ino_t* inode) const {
  struct stat info {};
  // stat follows symbolic links, so a link pointed at another file shows up as a different
  // identity.
  if (::stat(path_.c_str(), &info) != 0) {
    system_errno_ = errno;
    return SQLITE_CANTOPEN;
  }
  if (!S_ISREG(info.st_mode)) return SQLITE_NOTADB;
  *device = info.st_dev;
  *inode = info.st_ino;
  return SQLITE_OK;
}

int SqliteFile::Open(Access access) {
  Close();
  // Never SQLITE_OPEN_CREATE (see the top of the header).
  const int flags = access == Access::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  const int status = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
  if (status != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, and it must be closed too.
    Close();
    return status;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Without the handle the connection still works for SQL; ReadHeader then answers
  // SQLITE_NOTFOUND.
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &handle_) != SQLITE_OK) {
    handle_ = nullptr;
  }
  return SQLITE_OK;
}

void SqliteFile::Close() {
  // With statements not yet finalized, sqlite3_close_v2 puts off the real close until the last of
  // them is.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  // The handle belongs to the connection and must not outlive it.
  handle_ = nullptr;
}

bool SqliteFile::InTransaction() const {
  // Autocommit is off between BEGIN and the COMMIT or ROLLBACK that ends it.
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

int SqliteFile::ReadHeader(Header* header) const {
  unsigned char bytes[kHeaderSize];
  if (db_ != nullptr) {
    // Through the connection's own handle: POSIX locks belong to the process,
    // and closing a descriptor of our own would drop the ones SQLite holds. It
    // also spares an open per read, where the registry reads it every time.
    if (handle_ == nullptr || handle_->pMethods == nullptr) return SQLITE_NOTFOUND;
    const int status = handle_->pMethods->xRead(handle_, bytes, sizeof bytes, 0);
    if (status == SQLITE_IOERR_SHORT_READ) return SQLITE_NOTADB;
    if (status != SQLITE_OK) return status;
  } else {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      system_errno_ = errno;
      return SQLITE_CANTOPEN;
    }
    const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    if (got < 0) return SQLITE_IOERR_READ;
    if (got < static_cast<ssize_t>(sizeof bytes)) return SQLITE_NOTADB;
  }
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return SQLITE_NOTADB;
  header->change_counter = BigEndian32(bytes + 24);
  header->application_id = BigEndian32(bytes + 68);
  // Bytes 18 and 19, the versions to write and to read: 1 rollback journal, 2 WAL.
  header->rollback_journal = bytes[18] == 1 && bytes[19] == 1;
  return SQLITE_OK;
}

int SqliteFile::CheckApplicationId(std::uint32_t application_id, Header* header) const {
  Header read;
  const int status = ReadHeader(&read);
  // Copied before the status is looked at: a failed read hands over the zero defaults, a foreign
  // id the header as read.
  if (header != nullptr) *header = read;
  if (status != SQLITE_OK) return status;
  return read.application_id == application_id ? SQLITE_OK : SQLITE_NOTADB;
}

int SqliteFile::Execute(const char* sql) const {
  // Runs the statements in `sql` in turn up to the first failure; rows they answer are dropped.
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

int SqliteFile::QueryInteger(const char* sql, std::int64_t* value) const {
  sqlite3_stmt* statement = nullptr;
  int status = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
  if (status == SQLITE_OK) {
    // One step is enough for the first row. Without a row the status stays SQLITE_DONE and
    // `*value` is untouched; a NULL column reads as 0.
    status = sqlite3_step(statement);
    if (status == SQLITE_ROW) {
      *value = sqlite3_column_int64(statement, 0);
      status = SQLITE_OK;
    }
  }
  // Also reached after a failed prepare, where the statement is null and finalizing it does
  // nothing.
  sqlite3_finalize(statement);
  return status;
}

std::string SqliteFile::Message(int status) const {
  // The low byte is the primary code, so an extended status such as 2067 matches 19. A status that
  // did not come from the connection, as when ReadHeader finds a wrong magic, normally differs and
  // gets the general text.
  const bool own = db_ != nullptr && (sqlite3_errcode(db_) & 0xFF) == (status & 0xFF);
  return own ? sqlite3_errmsg(db_) : sqlite3_errstr(status);
}

}  // namespace korvel
