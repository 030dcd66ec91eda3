/*
 * A registry tree is kept in one SQLite file, with a table of keys linked to their parents and a
 * table of values. Attach has to succeed before the other operations, since it opens the file,
 * creates or checks its schema and prepares the statements they share. Reads ask the cache first
 * and otherwise run in a short transaction that also refills it; writes empty the cache. SQLite
 * errors pass through Failed, which ends any open transaction and marks an unusable file so that
 * the next Attach reconnects.
 */
#include "platform/linux/registry/RegistryHive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/AsciiCase.h"
#include "platform/RegistryStore.h"

namespace korvel {

namespace {

// The schema text below repeats both numbers in decimal (0x4B765267 is 1266045543), so a change
// here has to be made there too.
constexpr std::uint32_t kApplicationId = 0x4B765267;  // "KvRg"
constexpr std::int64_t kSchemaVersion = 1;

// name keeps the spelling a key or value was created with, while folded is what lookups and
// uniqueness use. Row 1 is the root, the one row inserted without a parent.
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

// A statement's position here is its index in statements_, so this order and the Statement
// constants have to agree.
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
  explicit Reset(SqliteStatement& statement) : statement_(statement) {}
  ~Reset() { statement_.Reset(); }
  Reset(const Reset&) = delete;
  Reset& operator=(const Reset&) = delete;

 private:
  SqliteStatement& statement_;
};

// What a failed call on the hive file answers the registry's caller. Another
// process holding or forbidding the file is access denied and a missing file
// not found (`system_errno` says which, for SQLITE_CANTOPEN); the file is
// unusable otherwise.
std::int32_t RegistryError(int sqlite_status, int system_errno = 0) {
  // The low byte is the primary code. An extended code such as 517 (SQLITE_BUSY_SNAPSHOT) reduces
  // to 5, SQLITE_BUSY.
  switch (sqlite_status & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return reg::kAccessDenied;
    case SQLITE_CANTOPEN:
      if (system_errno == EACCES) return reg::kAccessDenied;
      if (system_errno == ENOENT || system_errno == ENOTDIR) return reg::kFileNotFound;
      return reg::kBadDatabase;
    default:
      return reg::kBadDatabase;
  }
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

RegistryHive::RegistryHive(std::string path) : file_(std::move(path)) {}

RegistryHive::~RegistryHive() { Disconnect(); }

// Keeps a working connection as long as its file is still in place; otherwise starts over. A file
// is created just when asked for and when the failure means "not found", so one that exists but is
// forbidden is reported instead.
std::int32_t RegistryHive::Attach(bool create) {
  if (file_.IsOpen() && !broken_ && file_.StillThere() == SQLITE_OK) return reg::kSuccess;
  Disconnect();  // the file we were connected to is gone, replaced or at fault
  int status = file_.Locate();
  if (create && status != SQLITE_OK &&
      RegistryError(status, file_.SystemErrno()) == reg::kFileNotFound) {
    if (const auto created = CreateFile(); created != reg::kSuccess) return created;
    status = file_.Locate();
    if (status == SQLITE_CANTOPEN) return reg::kAccessDenied;
  }
  if (status != SQLITE_OK) return RegistryError(status, file_.SystemErrno());
  return Connect();
}

std::int32_t RegistryHive::CreateFile() const {
  const std::string& path = file_.Path();
  // The final slash is kept because folders are made up to each slash. For a path with no slash,
  // npos + 1 is 0 and there is nothing to create.
  if (!MakePrivateFolders(path.substr(0, path.rfind('/') + 1))) return reg::kAccessDenied;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // If another process made the file first, that serves as well: Connect finds out whether it
  // still needs a schema.
  if (fd < 0) return errno == EEXIST ? reg::kSuccess : reg::kAccessDenied;
  ::fchmod(fd, 0600);
  ::close(fd);
  return reg::kSuccess;
}

std::int32_t RegistryHive::Connect() {
  // Raised before anything can fail, so unsuccessful attempts count too.
  ++generation_;
  // Whatever stops the connection makes the file unusable, bar another
  // process's lock while the file is made a hive (Initialise). Only reads until
  // the file is known to be a hive: a foreign file is never written, and
  // reading it leaves no journal behind.
  std::int64_t pages = 0;
  if (file_.Open(SqliteFile::Access::kReadWrite) != SQLITE_OK ||
      file_.QueryInteger("PRAGMA page_count", &pages) != SQLITE_OK) {
    Disconnect();
    return reg::kBadDatabase;
  }
  // No pages means an empty file, such as CreateFile leaves behind.
  if (pages == 0) {
    if (const auto status = Initialise(); status != reg::kSuccess) return status;
  }
  std::int64_t version = 0;
  // Checked after Initialise as well, since another process may have written the schema that is
  // now in place.
  if (file_.CheckApplicationId(kApplicationId) != SQLITE_OK ||
      file_.QueryInteger("PRAGMA user_version", &version) != SQLITE_OK ||
      version != kSchemaVersion) {
    Disconnect();
    return reg::kBadDatabase;
  }
  // Preparing needs the tables to exist, so this follows the schema and version checks.
  for (int i = 0; i < kStatementCount; ++i) {
    if (statements_[i].Prepare(file_, kStatementText[i], SqliteStatement::Lifetime::kConnection) !=
        SQLITE_OK) {
      Disconnect();
      return reg::kBadDatabase;
    }
  }
  return reg::kSuccess;
}

std::int32_t RegistryHive::Initialise() {
  // Another process may be initialising the same empty file: the write lock
  // decides, and the loser finds the schema in place. (Inside a write
  // transaction an empty file already counts one page, so the tables tell.)
  std::int64_t tables = 0;
  int status = file_.Execute("BEGIN IMMEDIATE");
  if (status == SQLITE_OK) {
    status = file_.QueryInteger("SELECT count(*) FROM sqlite_master", &tables);
  }
  if (status == SQLITE_OK && tables == 0) status = file_.Execute(kSchema);
  if (status == SQLITE_OK) status = file_.Execute("COMMIT");
  if (status == SQLITE_OK) return reg::kSuccess;
  // A busy file is a passing state that a later attempt may not meet, so it is not reported as a
  // bad database.
  const auto answer = (status & 0xFF) == SQLITE_BUSY ? reg::kAccessDenied : reg::kBadDatabase;
  Disconnect();
  return answer;
}

void RegistryHive::Disconnect() {
  // Statements go before the connection, which SQLite does not fully close while any of them
  // remain. The cache goes too, because its key ids belong to the file being left.
  for (auto& statement : statements_) statement.Finalize();
  file_.Close();
  broken_ = false;
  cache_.Clear();
}

std::int32_t RegistryHive::Failed(int sqlite_status) {
  // Statements are reset first so that none is still in mid-step when the rollback runs. The
  // answer comes from the original status, whatever the rollback returns.
  for (auto& statement : statements_) statement.Reset();
  if (file_.InTransaction()) Run(kRollback);
  const auto error = RegistryError(sqlite_status);
  // Corrupt, overwritten in place, unreadable: connect afresh next time (not
  // now, while the caller still holds a statement).
  if (error == reg::kBadDatabase) broken_ = true;
  return error;
}

// For statements that return no rows. SQLITE_DONE becomes SQLITE_OK, so callers test for a single
// success value.
int RegistryHive::Run(Statement statement) {
  SqliteStatement& s = statements_[statement];
  const int status = s.Step();
  s.Reset();
  return status == SQLITE_DONE ? SQLITE_OK : status;
}

// Three outcomes: SQLITE_OK with the id set, SQLITE_DONE for a missing key with the id untouched,
// or an error.
int RegistryHive::Child(std::int64_t parent, std::string_view name, std::int64_t* child) {
  SqliteStatement& s = statements_[kFindChild];
  Reset reset(s);
  const int status = s.BindInteger(1, parent).BindText(2, FoldAscii(name)).Step();
  if (status == SQLITE_ROW) {
    *child = s.Integer(0);
    return SQLITE_OK;
  }
  return status;  // SQLITE_DONE: no such key
}

std::int32_t RegistryHive::FindKey(const std::vector<std::string_view>& names, std::int64_t* key) {
  if (names.empty()) {
    *key = kRootKey;
    return reg::kSuccess;
  }
  // The cache key is the whole folded path, so two spellings that differ in ASCII case share one
  // answer.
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
  // One transaction covers the whole walk, so all levels come from the same state of the file.
  if (const int status = Run(kBegin); status != SQLITE_OK) return Failed(status);
  std::int64_t id = kRootKey;
  int status = SQLITE_OK;
  for (const auto name : names) {
    // The parent is passed by value, so id can be both the parent and the place for the result.
    status = Child(id, name, &id);
    if (status != SQLITE_OK) break;
  }
  // SQLITE_DONE is not a failure here: a level is missing, which is an answer worth caching.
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
  // A cached "missing" for this path would be wrong once the key exists.
  cache_.Clear();
  std::int64_t id = kRootKey;
  if (!names.empty()) {
    // The write lock is taken before the first lookup, so no other process can add the same child
    // between the search and the insert.
    if (const int status = Run(kBeginImmediate); status != SQLITE_OK) return Failed(status);
    for (const auto name : names) {
      int status = Child(id, name, &id);
      // For A, B, C with just A present, A is found, B is added under it and C under B. A failure
      // on the way rolls back the levels already added.
      if (status == SQLITE_DONE) {
        SqliteStatement& s = statements_[kAddChild];
        Reset reset(s);
        status = s.BindInteger(1, id).BindText(2, name).BindText(3, FoldAscii(name)).Step();
        if (status == SQLITE_DONE) {
          // An INTEGER PRIMARY KEY is the rowid itself, so this is the new key's id and the parent
          // for the next name.
          id = sqlite3_last_insert_rowid(file_.Handle());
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
    // The block ends before COMMIT so that the statement is reset by then; a read still in
    // progress would keep its lock on the file.
    SqliteStatement& s = statements_[kReadValue];
    Reset reset(s);
    const int status = s.BindInteger(1, key).BindText(2, folded).Step();
    if (status == SQLITE_ROW) {
      // The columns are taken before the reset, after which SQLite no longer guarantees their
      // memory.
      value = HiveReadCache::Value{static_cast<std::uint32_t>(s.Integer(0)), s.Blob(1)};
    } else if (status != SQLITE_DONE) {
      return Failed(status);
    }
  }
  // Tagged before COMMIT, while the read lock still keeps the counter and the value just read
  // together.
  cache_.Tag(ChangeCounter());
  cache_.PutValue(key, folded, value);
  if (const int status = Run(kCommit); status != SQLITE_OK) return Failed(status);
  if (!value) return reg::kFileNotFound;
  *type = value->type;
  *data = std::move(value->data);
  return reg::kSuccess;
}

std::optional<std::uint32_t> RegistryHive::ChangeCounter() const {
  SqliteFile::Header header;
  // With no usable counter the cache forgets its answers, and reads go to the database each time.
  if (file_.ReadHeader(&header) != SQLITE_OK || !header.rollback_journal) return std::nullopt;
  return header.change_counter;
}

std::int32_t RegistryHive::WriteValue(std::int64_t key, std::string_view name, std::uint32_t type,
                                      std::string_view data) {
  cache_.Clear();
  if (const int status = Run(kBeginImmediate); status != SQLITE_OK) return Failed(status);
  {
    // The key is checked under the write lock, so it cannot disappear before the value is written.
    SqliteStatement& s = statements_[kKeyExists];
    Reset reset(s);
    const int status = s.BindInteger(1, key).Step();
    if (status == SQLITE_DONE) {
      Run(kRollback);
      return reg::kFileNotFound;  // deleted by someone else
    }
    if (status != SQLITE_ROW) return Failed(status);
  }
  {
    // An existing value gets the new type and data but keeps the spelling of its name from the
    // first write.
    SqliteStatement& s = statements_[kWriteValue];
    Reset reset(s);
    s.BindInteger(1, key).BindText(2, name).BindText(3, FoldAscii(name));
    s.BindInteger(4, type).BindBlob(5, data);
    if (const int status = s.Step(); status != SQLITE_DONE) return Failed(status);
  }
  if (const int status = Run(kCommit); status != SQLITE_OK) return Failed(status);
  return reg::kSuccess;
}

std::int32_t RegistryHive::RemoveValue(std::int64_t key, std::string_view name) {
  cache_.Clear();
  // No explicit transaction is needed, because SQLite commits a single statement by itself.
  SqliteStatement& s = statements_[kRemoveValue];
  Reset reset(s);
  if (const int status = s.BindInteger(1, key).BindText(2, FoldAscii(name)).Step();
      status != SQLITE_DONE) {
    return Failed(status);
  }
  // A DELETE that matches nothing also ends in SQLITE_DONE, so the row count tells whether the
  // value existed.
  return sqlite3_changes(file_.Handle()) > 0 ? reg::kSuccess : reg::kFileNotFound;
}

}  // namespace korvel
