#include "platform/linux/registry/RegistryHive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/RegistryStore.h"
#include "base/AsciiCase.h"

namespace korvel {

namespace {

constexpr std::int64_t kApplicationId = 0x4B765267;  // "KvRg"
constexpr std::int64_t kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "PRAGMA application_id = 1266045543;"
    "PRAGMA user_version = 1;"
    "CREATE TABLE keys ("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER REFERENCES keys (id),"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL,"
    "  UNIQUE (parent, folded));"
    "INSERT INTO keys (id, parent, name, folded) VALUES (1, NULL, '', '');"
    "CREATE TABLE key_values ("
    "  key_id INTEGER NOT NULL REFERENCES keys (id),"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY (key_id, folded)) WITHOUT ROWID;";

constexpr const char* kStatementText[] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2",
    "INSERT INTO keys (parent, name, folded) VALUES (?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT type, data FROM key_values WHERE key_id = ?1 AND folded = ?2",
    "INSERT INTO key_values (key_id, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (key_id, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM key_values WHERE key_id = ?1 AND folded = ?2",
};

// Leaves the statement ready for its next use however the caller returns.
class Reset {
 public:
  explicit Reset(sqlite3_stmt* statement) : statement_(statement) {}
  ~Reset() { sqlite3_reset(statement_); }
  Reset(const Reset&) = delete;
  Reset& operator=(const Reset&) = delete;

 private:
  sqlite3_stmt* statement_;
};

// An empty text must bind as '' and not as NULL, which a null pointer would give.
void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.empty() ? "" : text.data(),
                    static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A single integer answer of `sql`, or the SQLite status when there is none.
int QueryInteger(sqlite3* db, const char* sql, std::int64_t* value) {
  sqlite3_stmt* statement = nullptr;
  int status = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (status == SQLITE_OK) {
    status = sqlite3_step(statement);
    if (status == SQLITE_ROW) {
      *value = sqlite3_column_int64(statement, 0);
      status = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  return status;
}

bool MakePrivateFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) == 0) {
      ::chmod(part.c_str(), 0700);  // exactly, whatever the umask
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return true;
}

}  // namespace

RegistryHive::RegistryHive(std::string path) : path_(std::move(path)) {}

RegistryHive::~RegistryHive() { Disconnect(); }

std::int32_t RegistryHive::Attach(bool create) {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    const int error = errno;
    Disconnect();  // the file we were connected to is gone
    if (error == EACCES) return reg::kAccessDenied;
    if (error != ENOENT && error != ENOTDIR) return reg::kBadDatabase;
    if (!create) return reg::kFileNotFound;
    if (const auto status = CreateFile(); status != reg::kSuccess) return status;
    if (::stat(path_.c_str(), &info) != 0) return reg::kAccessDenied;
  }
  if (db_ != nullptr && !broken_ && info.st_dev == device_ && info.st_ino == inode_) {
    return reg::kSuccess;
  }
  return Connect(info.st_dev, info.st_ino);
}

std::int32_t RegistryHive::CreateFile() const {
  if (!MakePrivateFolders(path_.substr(0, path_.rfind('/') + 1))) return reg::kAccessDenied;
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? reg::kSuccess : reg::kAccessDenied;
  ::fchmod(fd, 0600);
  ::close(fd);
  return reg::kSuccess;
}

std::int32_t RegistryHive::Connect(dev_t device, ino_t inode) {
  Disconnect();
  ++generation_;
  // No SQLITE_OPEN_CREATE: the file exists by now, and SQLite must not make one
  // with its own permissions if it vanished meanwhile.
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    Disconnect();
    return reg::kBadDatabase;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Only reads until the file is known to be a hive: a foreign file is never
  // written, and reading it leaves no journal behind.
  std::int64_t pages = 0;
  if (QueryInteger(db_, "PRAGMA page_count", &pages) != SQLITE_OK) {
    Disconnect();
    return reg::kBadDatabase;
  }
  if (pages == 0) {
    if (const auto status = Initialise(); status != reg::kSuccess) return status;
  }
  std::int64_t application_id = 0;
  std::int64_t version = 0;
  if (QueryInteger(db_, "PRAGMA application_id", &application_id) != SQLITE_OK ||
      QueryInteger(db_, "PRAGMA user_version", &version) != SQLITE_OK ||
      application_id != kApplicationId || version != kSchemaVersion) {
    Disconnect();
    return reg::kBadDatabase;
  }
  for (int i = 0; i < kStatementCount; ++i) {
    if (sqlite3_prepare_v3(db_, kStatementText[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i],
                           nullptr) != SQLITE_OK) {
      Disconnect();
      return reg::kBadDatabase;
    }
  }
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file_) != SQLITE_OK) {
    file_ = nullptr;  // reads then simply go to SQLite every time
  }
  device_ = device;
  inode_ = inode;
  return reg::kSuccess;
}

std::int32_t RegistryHive::Initialise() {
  // Another process may be initialising the same empty file: the write lock
  // decides, and the loser finds the schema in place. (Inside a write
  // transaction an empty file already counts one page, so the tables tell.)
  std::int64_t tables = 0;
  int status = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (status == SQLITE_OK) {
    status = QueryInteger(db_, "SELECT count(*) FROM sqlite_master", &tables);
  }
  if (status == SQLITE_OK && tables == 0) {
    status = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
  }
  if (status == SQLITE_OK) status = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (status == SQLITE_OK) return reg::kSuccess;
  const auto answer = (status & 0xFF) == SQLITE_BUSY ? reg::kAccessDenied : reg::kBadDatabase;
  Disconnect();
  return answer;
}

void RegistryHive::Disconnect() {
  for (auto& statement : statements_) {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  file_ = nullptr;
  broken_ = false;
  cache_.Clear();
}

std::int32_t RegistryHive::Failed(int sqlite_status) {
  for (auto* statement : statements_) sqlite3_reset(statement);
  if (sqlite3_get_autocommit(db_) == 0) Run(kRollback);
  switch (sqlite_status & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return reg::kAccessDenied;
    default:
      // Corrupt, overwritten in place, unreadable: connect afresh next time (not
      // now, while the caller still holds a statement).
      broken_ = true;
      return reg::kBadDatabase;
  }
}

int RegistryHive::Run(Statement statement) {
  sqlite3_stmt* s = statements_[statement];
  const int status = sqlite3_step(s);
  sqlite3_reset(s);
  return status == SQLITE_DONE ? SQLITE_OK : status;
}

int RegistryHive::Child(std::int64_t parent, std::string_view name, std::int64_t* child) {
  sqlite3_stmt* s = statements_[kFindChild];
  Reset reset(s);
  sqlite3_bind_int64(s, 1, parent);
  BindText(s, 2, FoldAscii(name));
  const int status = sqlite3_step(s);
  if (status == SQLITE_ROW) {
    *child = sqlite3_column_int64(s, 0);
    return SQLITE_OK;
  }
  return status;  // SQLITE_DONE: no such key
}

std::int32_t RegistryHive::FindKey(const std::vector<std::string_view>& names, std::int64_t* key) {
  if (names.empty()) {
    *key = kRootKey;
    return reg::kSuccess;
  }
  std::string path;
  for (const auto name : names) {
    if (!path.empty()) path += '\\';
    path += FoldAscii(name);
  }
  if (cache_.Current(ChangeCounter())) {
    if (const auto* known = cache_.FindKey(path)) {
      if (!*known) return reg::kFileNotFound;
      *key = **known;
      return reg::kSuccess;
    }
  }
  if (const int status = Run(kBegin); status != SQLITE_OK) return Failed(status);
  std::int64_t id = kRootKey;
  int status = SQLITE_OK;
  for (const auto name : names) {
    status = Child(id, name, &id);
    if (status != SQLITE_OK) break;
  }
  if (status != SQLITE_OK && status != SQLITE_DONE) return Failed(status);
  const bool found = status == SQLITE_OK;
  // Still inside the transaction, so the counter belongs to what was read.
  cache_.Tag(ChangeCounter());
  cache_.PutKey(path, found ? std::optional<std::int64_t>(id) : std::nullopt);
  if (const int commit = Run(kCommit); commit != SQLITE_OK) return Failed(commit);
  if (!found) return reg::kFileNotFound;
  *key = id;
  return reg::kSuccess;
}

std::int32_t RegistryHive::CreateKey(const std::vector<std::string_view>& names,
                                     std::int64_t* key) {
  cache_.Clear();
  std::int64_t id = kRootKey;
  if (!names.empty()) {
    if (const int status = Run(kBeginImmediate); status != SQLITE_OK) return Failed(status);
    for (const auto name : names) {
      int status = Child(id, name, &id);
      if (status == SQLITE_DONE) {
        sqlite3_stmt* s = statements_[kAddChild];
        Reset reset(s);
        sqlite3_bind_int64(s, 1, id);
        BindText(s, 2, name);
        BindText(s, 3, FoldAscii(name));
        status = sqlite3_step(s);
        if (status == SQLITE_DONE) {
          id = sqlite3_last_insert_rowid(db_);
          status = SQLITE_OK;
        }
      }
      if (status != SQLITE_OK) return Failed(status);
    }
    if (const int status = Run(kCommit); status != SQLITE_OK) return Failed(status);
  }
  *key = id;
  return reg::kSuccess;
}

std::int32_t RegistryHive::ReadValue(std::int64_t key, std::string_view name, std::uint32_t* type,
                                     std::string* data) {
  const std::string folded = FoldAscii(name);
  if (cache_.Current(ChangeCounter())) {
    if (const auto* known = cache_.FindValue(key, folded)) {
      if (!*known) return reg::kFileNotFound;
      *type = (*known)->type;
      *data = (*known)->data;
      return reg::kSuccess;
    }
  }
  if (const int status = Run(kBegin); status != SQLITE_OK) return Failed(status);
  std::optional<HiveReadCache::Value> value;
  {
    sqlite3_stmt* s = statements_[kReadValue];
    Reset reset(s);
    sqlite3_bind_int64(s, 1, key);
    BindText(s, 2, folded);
    const int status = sqlite3_step(s);
    if (status == SQLITE_ROW) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 1));
      value =
          HiveReadCache::Value{static_cast<std::uint32_t>(sqlite3_column_int64(s, 0)),
                               std::string(bytes == nullptr ? "" : bytes,
                                           static_cast<std::size_t>(sqlite3_column_bytes(s, 1)))};
    } else if (status != SQLITE_DONE) {
      return Failed(status);
    }
  }
  cache_.Tag(ChangeCounter());
  cache_.PutValue(key, folded, value);
  if (const int status = Run(kCommit); status != SQLITE_OK) return Failed(status);
  if (!value) return reg::kFileNotFound;
  *type = value->type;
  *data = std::move(value->data);
  return reg::kSuccess;
}

std::optional<std::uint32_t> RegistryHive::ChangeCounter() const {
  unsigned char header[28];
  if (file_ == nullptr || file_->pMethods == nullptr ||
      file_->pMethods->xRead(file_, header, sizeof header, 0) != SQLITE_OK) {
    return std::nullopt;
  }
  // Read and write versions 1: rollback journal. In WAL mode (2) a commit
  // leaves the counter alone.
  if (header[18] != 1 || header[19] != 1) return std::nullopt;
  return std::uint32_t{header[24]} << 24 | std::uint32_t{header[25]} << 16 |
         std::uint32_t{header[26]} << 8 | std::uint32_t{header[27]};
}

std::int32_t RegistryHive::WriteValue(std::int64_t key, std::string_view name, std::uint32_t type,
                                      std::string_view data) {
  cache_.Clear();
  if (const int status = Run(kBeginImmediate); status != SQLITE_OK) return Failed(status);
  {
    sqlite3_stmt* s = statements_[kKeyExists];
    Reset reset(s);
    sqlite3_bind_int64(s, 1, key);
    const int status = sqlite3_step(s);
    if (status == SQLITE_DONE) {
      Run(kRollback);
      return reg::kFileNotFound;  // deleted by someone else
    }
    if (status != SQLITE_ROW) return Failed(status);
  }
  {
    sqlite3_stmt* s = statements_[kWriteValue];
    Reset reset(s);
    sqlite3_bind_int64(s, 1, key);
    BindText(s, 2, name);
    BindText(s, 3, FoldAscii(name));
    sqlite3_bind_int64(s, 4, type);
    sqlite3_bind_blob(s, 5, data.empty() ? "" : data.data(), static_cast<int>(data.size()),
                      SQLITE_TRANSIENT);
    if (const int status = sqlite3_step(s); status != SQLITE_DONE) return Failed(status);
  }
  if (const int status = Run(kCommit); status != SQLITE_OK) return Failed(status);
  return reg::kSuccess;
}

std::int32_t RegistryHive::RemoveValue(std::int64_t key, std::string_view name) {
  cache_.Clear();
  sqlite3_stmt* s = statements_[kRemoveValue];
  Reset reset(s);
  sqlite3_bind_int64(s, 1, key);
  BindText(s, 2, FoldAscii(name));
  if (const int status = sqlite3_step(s); status != SQLITE_DONE) return Failed(status);
  return sqlite3_changes(db_) > 0 ? reg::kSuccess : reg::kFileNotFound;
}

}  // namespace korvel
