/*
 * Runs the SQLite registry store through its key handles and checks that it answers like the
 * Windows registry, and what it leaves on disk. Each predefined root has its own database file, a
 * hive, made by the first write; the Run key of the current user is the exception and leads to
 * desktop entries in the autostart folder. The fixture collects the handles its helpers open and
 * closes them at the end. Other helpers change or read a hive directly or from a child process, so
 * that tests can show what the store notices of changes it did not make.
 */
#include "platform/linux/registry/SqliteRegistryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::FilesIn;

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// The store takes a root as a signed 32-bit number. The predefined roots start at 0x80000000, so
// they are negative in this form.
constexpr auto kCurrentUser = static_cast<std::int32_t>(RegistryRoot::kCurrentUser);
constexpr auto kLocalMachine = static_cast<std::int32_t>(RegistryRoot::kLocalMachine);

// Appends byte by byte, so zero bytes stay in the string; a literal taken as a C string would end
// at the first one.
std::string Raw(std::initializer_list<int> bytes) {
  std::string text;
  for (const int b : bytes) text += static_cast<char>(b);
  return text;
}

// Runs `work` in a child process, as another program using the same registry
// would; true when it exited normally with status 0.
bool InAnotherProcess(const std::function<bool()>& work) {
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // The child leaves through _exit, so it runs neither the exit handlers nor the rest of the
  // tests.
  if (child == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  // A failed fork gives -1, and the first condition then stops before waitpid, which would take -1
  // as "any child".
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Runs SQL on a hive file behind the store's back.
void ExecuteOn(const std::string& path, const char* sql) {
  // sqlite3_open creates a missing file, which the tests with foreign databases use to make
  // theirs.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::vector<std::string> Column(const std::string& path, const char* sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // Opened read-only, so looking into a hive can neither create nor change it.
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    // The first column must not be NULL, since a string cannot be built from a null pointer. The
    // queries in this file select names or a count.
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

class SqliteRegistryStoreTest : public ::testing::Test {
 protected:
  // The starting values are unlikely as real answers, so a field that the store did not fill
  // stands out.
  struct Read {
    std::int32_t status = -1;
    std::uint32_t type = 0xDEAD;
    std::uint32_t size = 0xDEAD;
    std::string data;
  };

  ~SqliteRegistryStoreTest() override {
    // The list also holds zeros from failed opens and handles a test has closed already, so
    // CloseKey has to put up with both.
    for (const auto key : opened_) store_.CloseKey(key);
  }

  RegistryKeyHandle Create(std::string_view path, std::int32_t root = kCurrentUser) {
    RegistryKeyHandle key = 0;
    // A failure is recorded but does not end the test; the caller then goes on with whatever
    // handle the store left.
    EXPECT_EQ(store_.CreateKey(root, path, reg::kKeyReadWrite, &key), reg::kSuccess) << path;
    opened_.push_back(key);
    return key;
  }
  std::int32_t Open(std::string_view path, RegistryKeyHandle* key,
                    std::int32_t root = kCurrentUser) {
    // Asks for query rights only, yet several tests write through such a handle and succeed: the
    // store does not hold a handle to the access it was opened with.
    const auto status = store_.OpenKey(root, path, reg::kKeyQueryValue, key);
    opened_.push_back(*key);
    return status;
  }
  std::int32_t Set(RegistryKeyHandle key, std::string_view name, std::uint32_t type,
                   const std::string& data) {
    return store_.SetValue(key, name, type, reinterpret_cast<const std::uint8_t*>(data.data()),
                           static_cast<std::uint32_t>(data.size()));
  }
  // A query with a buffer of `capacity` bytes stating `capacity` as its size;
  // `data` holds the whole buffer afterwards (filled with '#' beforehand).
  Read Query(RegistryKeyHandle key, std::string_view name, std::uint32_t capacity = 256) {
    Read read;
    read.data.assign(capacity, '#');
    read.size = capacity;
    read.status = store_.QueryValue(key, name, &read.type,
                                    reinterpret_cast<std::uint8_t*>(read.data.data()), &read.size);
    // Only a successful read is cut to the reported size. After a failure the full buffer is kept,
    // so bytes written in spite of the error would be seen among the '#' marks.
    if (read.status == reg::kSuccess) read.data.resize(read.size);
    return read;
  }
  std::string Hive(const char* root_name = "HKEY_CURRENT_USER") const {
    return registry_ + root_name + ".db";
  }

  // Declared first so that it is destroyed last: the store still has its files while it shuts
  // down.
  TempFolder tmp_;
  std::string registry_ = tmp_.File("config/korvel/registry/");
  std::string autostart_ = tmp_.File("config/autostart/");
  SqliteRegistryStore store_{registry_, autostart_};
  std::vector<RegistryKeyHandle> opened_;
};

TEST_F(SqliteRegistryStoreTest, TheTwoStepQueryReportsTypeAndSizeAndWritesNothing) {
  const RegistryKeyHandle key = Create("Software\\Brenlo\\Korvel");
  // Sizes count the NUL that is added to text. Empty text is therefore reported as one byte and
  // does not fit a stated size of 0, while empty binary data fits and succeeds.
  const struct {
    const char* name;
    std::uint32_t type;
    std::string stored;
    std::int32_t probe_status;
    std::string reported;
  } cases[] = {
      {"text", reg::kSz, std::string("abc\0", 4), reg::kMoreData, std::string("abc\0", 4)},
      {"one byte", reg::kBinary, "x", reg::kMoreData, "x"},
      {"dword", reg::kDword, Raw({5, 0, 0, 0}), reg::kMoreData, Raw({5, 0, 0, 0})},
      {"empty binary", reg::kBinary, "", reg::kSuccess, ""},
      {"empty dword", reg::kDword, "", reg::kSuccess, ""},
      {"empty text", reg::kSz, "", reg::kMoreData, std::string(1, '\0')},  // NUL added
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Set(key, c.name, c.type, c.stored), reg::kSuccess);

    // The probe: a 4-byte buffer whose stated size is 0.
    std::uint8_t probe[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    std::uint32_t type = 0xDEAD;
    std::uint32_t size = 0;
    // A buffer with size 0 is a different question from no buffer at all: here data that does not
    // fit gives kMoreData, while the call with nullptr below succeeds.
    EXPECT_EQ(store_.QueryValue(key, c.name, &type, probe, &size), c.probe_status);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.reported.size());
    // The real buffer could hold the four bytes of the dword row, so this catches a store that
    // copies without regard to the stated size.
    EXPECT_EQ(Raw({probe[0], probe[1], probe[2], probe[3]}), Raw({0xAA, 0xAA, 0xAA, 0xAA}));

    // Without a buffer: type and size only.
    type = 0xDEAD;
    size = 0;
    EXPECT_EQ(store_.QueryValue(key, c.name, &type, nullptr, &size), reg::kSuccess);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.reported.size());

    // One byte short of the data: still nothing written.
    if (!c.reported.empty()) {
      // For data of one byte the capacity is 0, but data() of an empty string is still not null,
      // so the store sees a buffer that is too small and not a question about the size.
      const Read short_read = Query(key, c.name, static_cast<std::uint32_t>(c.reported.size() - 1));
      EXPECT_EQ(short_read.status, reg::kMoreData);
      EXPECT_EQ(short_read.size, c.reported.size());
      EXPECT_EQ(short_read.data, std::string(c.reported.size() - 1, '#'));
    }

    const Read read = Query(key, c.name);
    EXPECT_EQ(read.status, reg::kSuccess);
    EXPECT_EQ(read.type, c.type);
    EXPECT_EQ(read.data, c.reported);
  }
}

TEST_F(SqliteRegistryStoreTest, TextStoredWithoutAFinalNulIsReportedWithOne) {
  const RegistryKeyHandle key = Create("Software\\Brenlo\\Korvel");
  // At most one NUL is added, and only when the last byte is not one already. The list a, NUL, b
  // grows from 3 to 4 bytes and does not get the second NUL that normally ends a multi-string.
  const struct {
    std::uint32_t type;
    std::string stored;
    std::string reported;
  } cases[] = {
      {reg::kSz, "abc", std::string("abc\0", 4)},
      {reg::kSz, std::string("abc\0", 4), std::string("abc\0", 4)},
      {reg::kExpandSz, "%TEMP%", std::string("%TEMP%\0", 7)},
      {reg::kMultiSz, std::string("a\0b", 3), std::string("a\0b\0", 4)},
      {reg::kMultiSz, std::string("a\0b\0\0", 5), std::string("a\0b\0\0", 5)},
      {reg::kBinary, "abc", "abc"},  // not text: as stored
      {reg::kNone, "abc", "abc"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Set(key, "v", c.type, c.stored), reg::kSuccess);
    const Read read = Query(key, "v");
    EXPECT_EQ(read.status, reg::kSuccess) << c.type;
    EXPECT_EQ(read.type, c.type);
    EXPECT_EQ(read.data, c.reported) << c.type;
  }
}

TEST_F(SqliteRegistryStoreTest, OtherTypesComeBackByteForByte) {
  const RegistryKeyHandle key = Create("Software\\Brenlo\\Korvel");
  // The store does not check that data suits its type: a DWORD may have 2 or 6 bytes, and unknown
  // type numbers are kept. The type 0xFFFFFFFF would come back changed if it passed through a
  // narrower or badly converted number.
  const struct {
    std::uint32_t type;
    std::string stored;
  } cases[] = {
      {reg::kBinary, Raw({0, 1, 2, 0xFF, 0})},
      {reg::kDword, Raw({0xFF, 0xFF, 0xFF, 0xFF})},
      {reg::kDword, Raw({1, 2})},  // a DWORD of another size is kept as it is
      {reg::kDword, Raw({1, 2, 3, 4, 5, 6})},
      {reg::kDwordBigEndian, Raw({0, 0, 0, 5})},
      {11, Raw({1, 2, 3, 4, 5, 6, 7, 8})},
      {0x12345678, std::string("odd\0type", 8)},
      {0xFFFFFFFF, "max"},
  };
  for (const auto& c : cases) {
    // Every row overwrites the same value, so the new type has to replace the old one along with
    // the data.
    ASSERT_EQ(Set(key, "raw", c.type, c.stored), reg::kSuccess);
    const Read read = Query(key, "raw");
    EXPECT_EQ(read.status, reg::kSuccess);
    EXPECT_EQ(read.type, c.type);
    EXPECT_EQ(read.data, c.stored) << c.type;
  }
}

TEST_F(SqliteRegistryStoreTest, NamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
  const RegistryKeyHandle created = Create("Software\\Brenlo\\Korvel");
  ASSERT_EQ(Set(created, "LastRun", reg::kSz, "one"), reg::kSuccess);
  Create("SOFTWARE\\BRENLO\\KORVEL");  // the same keys: nothing new

  RegistryKeyHandle key = 0;
  ASSERT_EQ(Open("software\\bReNlO\\korvel", &key), reg::kSuccess);
  EXPECT_EQ(Query(key, "LASTRUN").data, std::string("one\0", 4));
  // Written through one handle and read through the other: both stand for the same key, so neither
  // may hold on to a value of its own.
  ASSERT_EQ(Set(key, "lastrun", reg::kSz, "two"), reg::kSuccess);
  EXPECT_EQ(Query(created, "LastRun").data, std::string("two\0", 4));

  // Non-ASCII letters are not folded.
  ASSERT_EQ(Set(key, "\xC3\xA9t\xC3\xA9", reg::kSz, "lower"), reg::kSuccess);
  // In UTF-8 the two letters differ in their second byte, A9 against 89. Only the t between them
  // is folded, so the names do not match.
  EXPECT_EQ(Query(key, "\xC3\x89T\xC3\x89").status, reg::kFileNotFound);

  // Row 1 is the root key and is left out. Ordering by id gives the order of creation, and just
  // three rows show that the second Create in capitals added none.
  EXPECT_EQ(Column(Hive(), "SELECT name FROM keys WHERE id <> 1 ORDER BY id"),
            (std::vector<std::string>{"Software", "Brenlo", "Korvel"}));
  // The value written again as "lastrun" keeps its first spelling. SQLite compares these names by
  // bytes, so the one starting with C3 sorts after the L.
  EXPECT_EQ(Column(Hive(), "SELECT name FROM key_values ORDER BY name"),
            (std::vector<std::string>{"LastRun", "\xC3\xA9t\xC3\xA9"}));
}

TEST_F(SqliteRegistryStoreTest, TheEmptyNameIsTheDefaultValueAndTheEmptyPathTheRoot) {
  const RegistryKeyHandle key = Create("Software\\Brenlo");
  ASSERT_EQ(Set(key, "", reg::kSz, "default"), reg::kSuccess);
  EXPECT_EQ(Query(key, "").data, std::string("default\0", 8));
  EXPECT_EQ(Query(key, "x").status, reg::kFileNotFound);

  RegistryKeyHandle root = 0;
  ASSERT_EQ(Open("", &root), reg::kSuccess);
  // The root key can be opened and has no default value until one is set; the default value of
  // Software\Brenlo must not show here.
  EXPECT_EQ(Query(root, "").status, reg::kFileNotFound);
  ASSERT_EQ(Set(root, "at root", reg::kDword, Raw({1, 0, 0, 0})), reg::kSuccess);
  // Creating the empty path opens the root once more under a new handle, and the value set through
  // the first handle is found there.
  EXPECT_EQ(Query(Create(""), "AT ROOT").data, Raw({1, 0, 0, 0}));
  EXPECT_EQ(Query(key, "at root").status, reg::kFileNotFound);
}

TEST_F(SqliteRegistryStoreTest, MissingValuesAndKeysAnswerFileNotFound) {
  const RegistryKeyHandle key = Create("Software\\Brenlo\\Korvel");
  EXPECT_EQ(Query(key, "missing").status, reg::kFileNotFound);
  EXPECT_EQ(store_.DeleteValue(key, "missing"), reg::kFileNotFound);

  ASSERT_EQ(Set(key, "present", reg::kSz, "x"), reg::kSuccess);
  EXPECT_EQ(store_.DeleteValue(key, "PRESENT"), reg::kSuccess);
  EXPECT_EQ(Query(key, "present").status, reg::kFileNotFound);
  EXPECT_EQ(store_.DeleteValue(key, "present"), reg::kFileNotFound);

  for (const std::string_view path :
       {"Software\\Missing", "Software\\Brenlo\\Korvel\\Deeper", "x"}) {
    // A failed open has to set the handle to 0. The number put in beforehand shows whether it was
    // really written, so that a caller cannot go on with a stale handle.
    RegistryKeyHandle missing = 12345;
    EXPECT_EQ(Open(path, &missing), reg::kFileNotFound) << path;
    EXPECT_EQ(missing, 0u);
  }
}

TEST_F(SqliteRegistryStoreTest, KeyPathsFollowTheWindowsRules) {
  const RegistryKeyHandle deep = Create("a\\b\\c");
  ASSERT_EQ(Set(deep, "v", reg::kSz, "deep"), reg::kSuccess);
  // Doubled and trailing separators are ignored, but a leading one makes the path invalid, even
  // when it stands alone. Each part must be a direct child of the one before: a\c is not found
  // although c exists below a\b.
  const struct {
    std::string_view path;
    std::int32_t status;
  } cases[] = {
      {"a", reg::kSuccess},
      {"a\\b", reg::kSuccess},
      {"a\\b\\c", reg::kSuccess},
      {"a\\b\\c\\", reg::kSuccess},
      {"a\\\\b\\\\c", reg::kSuccess},
      {"A\\B\\C\\\\", reg::kSuccess},
      {"\\a\\b\\c", reg::kBadPathName},
      {"\\", reg::kBadPathName},
      {"a\\c", reg::kFileNotFound},
  };
  for (const auto& c : cases) {
    RegistryKeyHandle key = 0;
    EXPECT_EQ(Open(c.path, &key), c.status) << c.path;
  }
  // Opening without an error is not enough: these spellings must reach the very key that holds the
  // value.
  for (const std::string_view path : {"a\\b\\c\\", "a\\\\b\\c", "A\\b\\\\C"}) {
    RegistryKeyHandle key = 0;
    ASSERT_EQ(Open(path, &key), reg::kSuccess) << path;
    EXPECT_EQ(Query(key, "v").data, std::string("deep\0", 5)) << path;
  }
  RegistryKeyHandle key = 0;
  EXPECT_EQ(store_.CreateKey(kCurrentUser, "\\x", reg::kKeyReadWrite, &key), reg::kBadPathName);
  // The refused path must not have been created without its leading separator.
  EXPECT_EQ(Open("x", &key), reg::kFileNotFound);
}

TEST_F(SqliteRegistryStoreTest, EachPredefinedRootHasItsOwnHiveAndOtherRootsAreRefused) {
  const char* const names[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",     "HKEY_LOCAL_MACHINE",
                               "HKEY_USERS",        "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                               "HKEY_DYN_DATA"};
  for (std::uint32_t i = 0; i < 7; ++i) {
    // The sum is made in unsigned arithmetic and then cast, because 0x80000000 lies outside the
    // range of a signed 32-bit number.
    const auto root = static_cast<std::int32_t>(0x80000000u + i);
    ASSERT_EQ(Set(Create("Shared", root), "root", reg::kSz, names[i]), reg::kSuccess);
  }
  std::vector<std::string> expected;
  for (const char* name : names) expected.push_back(std::string(name) + ".db");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(registry_), expected);
  // Reading starts only after all seven writes. If two roots shared a hive, the later name would
  // have replaced the earlier one and the comparison would fail.
  for (std::uint32_t i = 0; i < 7; ++i) {
    RegistryKeyHandle key = 0;
    ASSERT_EQ(Open("Shared", &key, static_cast<std::int32_t>(0x80000000u + i)), reg::kSuccess);
    EXPECT_EQ(Query(key, "root").data, std::string(names[i]) + '\0');
  }

  // 0x7FFFFFFF and 0x80000007 lie just outside the accepted range on either side, so a bound that
  // is off by one is caught.
  for (const std::uint32_t root : {0u, 1u, 0x7FFFFFFFu, 0x80000007u, 0xFFFFFFFFu}) {
    RegistryKeyHandle key = 77;
    EXPECT_EQ(store_.OpenKey(static_cast<std::int32_t>(root), "Shared", 1, &key),
              reg::kInvalidHandle);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(store_.CreateKey(static_cast<std::int32_t>(root), "Shared", 0x3F, &key),
              reg::kInvalidHandle);
  }
}

TEST_F(SqliteRegistryStoreTest, UnknownAndClosedHandlesAreRefused) {
  const RegistryKeyHandle key = Create("k");
  store_.CloseKey(key);
  // Covers zero, a handle that was valid until it was closed, and a number that was not handed out
  // here. Each call has to look the handle up before it touches a hive.
  for (const RegistryKeyHandle handle : {RegistryKeyHandle{0}, key, RegistryKeyHandle{999999}}) {
    EXPECT_EQ(Query(handle, "v").status, reg::kInvalidHandle);
    EXPECT_EQ(Set(handle, "v", reg::kSz, "x"), reg::kInvalidHandle);
    EXPECT_EQ(store_.DeleteValue(handle, "v"), reg::kInvalidHandle);
  }
}

TEST_F(SqliteRegistryStoreTest, TheFirstWriteCreatesAPrivateFolderAndFile) {
  ASSERT_EQ(Set(Create("Software"), "v", reg::kSz, "x"), reg::kSuccess);
  struct stat info {};
  // Every folder made on the way must be private, not just the last one, since the missing parents
  // are created by the same write.
  for (const auto& folder : {tmp_.File("config"), tmp_.File("config/korvel"), registry_}) {
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask removes the file type and keeps the permission bits together with the set-id and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
  }
  ASSERT_EQ(::stat(Hive().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The journal SQLite uses during a write must be gone once the write is over.
  EXPECT_EQ(FilesIn(registry_), std::vector<std::string>{"HKEY_CURRENT_USER.db"});
}

TEST_F(SqliteRegistryStoreTest, ReadsCreateNothing) {
  RegistryKeyHandle key = 0;
  EXPECT_EQ(Open("Software\\Brenlo", &key), reg::kFileNotFound);
  // This path is the parent of the Run key. Only the Run key itself is always present, so its
  // parent is looked up like any other key.
  EXPECT_EQ(Open("Software\\Microsoft\\Windows\\CurrentVersion", &key), reg::kFileNotFound);
  ASSERT_EQ(Open("", &key), reg::kSuccess);  // the root key is always there
  EXPECT_EQ(Query(key, "v").status, reg::kFileNotFound);
  // Deleting a value would change the hive, but when there is no file there is nothing to delete,
  // and no file is made for it.
  EXPECT_EQ(store_.DeleteValue(key, "v"), reg::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(tmp_.File("config")));
}

// A hive file this store did not make must never be changed, however it is used.
class ForeignHiveTest : public SqliteRegistryStoreTest {
 protected:
  void ExpectUnusableAndUntouched(const std::string& original) {
    RegistryKeyHandle key = 0;
    EXPECT_EQ(Open("Software", &key), reg::kBadDatabase);
    // Without a hive file the root key opens, but a file that cannot be used must be reported, or
    // callers would take it for an empty registry.
    EXPECT_EQ(Open("", &key), reg::kBadDatabase);
    EXPECT_EQ(store_.CreateKey(kCurrentUser, "Software\\New", reg::kKeyReadWrite, &key),
              reg::kBadDatabase);
    EXPECT_EQ(key, 0u);
    // Creating the root needs no new row, yet it has to fail as well, so the check of the file
    // cannot depend on there being something to insert.
    EXPECT_EQ(store_.CreateKey(kCurrentUser, "", reg::kKeyReadWrite, &key), reg::kBadDatabase);
    EXPECT_EQ(ReadFileBytes(Hive()), original);
    // The list of files shows that no journal or replacement was left beside the foreign file.
    EXPECT_EQ(FilesIn(registry_), std::vector<std::string>{"HKEY_CURRENT_USER.db"});
  }
};

TEST_F(ForeignHiveTest, RandomBytesAreNeitherReadNorOverwritten) {
  std::filesystem::create_directories(registry_);
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  WriteFileBytes(Hive(), noise);
  ExpectUnusableAndUntouched(noise);
}

TEST_F(ForeignHiveTest, ADatabaseOfAnotherSchemaIsNeitherReadNorOverwritten) {
  std::filesystem::create_directories(registry_);
  // The table has a name the store uses but other columns, so finding a table called keys is not
  // enough to accept the file.
  ExecuteOn(Hive(), "CREATE TABLE keys (x); INSERT INTO keys VALUES (1);");
  ExpectUnusableAndUntouched(ReadFileBytes(Hive()));
}

TEST_F(ForeignHiveTest, ADatabaseWithoutTablesIsNeitherReadNorOverwritten) {
  std::filesystem::create_directories(registry_);
  // Setting the version writes a valid database header without any table. Such a file has content
  // and belongs to someone, unlike the file of zero bytes in the next test.
  ExecuteOn(Hive(), "PRAGMA user_version = 7;");
  ExpectUnusableAndUntouched(ReadFileBytes(Hive()));
}

TEST_F(ForeignHiveTest, AnEmptyFileIsMadeIntoAHive) {
  std::filesystem::create_directories(registry_);
  // A file of zero bytes holds nothing that could be lost, so the store may set up its tables in
  // it.
  WriteFileBytes(Hive(), "");
  ASSERT_EQ(Set(Create("Software"), "v", reg::kSz, "x"), reg::kSuccess);
  EXPECT_EQ(Query(Create("SOFTWARE"), "V").data, std::string("x\0", 2));
}

TEST_F(SqliteRegistryStoreTest, SeesWritesAndReplacementsMadeByOtherProcesses) {
  const RegistryKeyHandle key = Create("Software\\Brenlo");
  ASSERT_EQ(Set(key, "v", reg::kSz, "mine"), reg::kSuccess);
  RegistryKeyHandle root = 0;
  ASSERT_EQ(Open("", &root), reg::kSuccess);
  EXPECT_EQ(Query(key, "v").data, std::string("mine\0", 5));
  RegistryKeyHandle probe = 0;
  // Asks for a path that does not exist yet. It appears with the replaced file below, where a
  // remembered "not found" would be wrong.
  EXPECT_EQ(Open("Other\\Path\\Software\\Brenlo", &probe), reg::kFileNotFound);

  // Written in place by another process: the kept connection sees it.
  ASSERT_TRUE(InAnotherProcess([&] {
    // The child opens a store of its own, because a SQLite connection must not be used across a
    // fork.
    SqliteRegistryStore other(registry_, autostart_);
    RegistryKeyHandle k = 0;
    const std::string text = "theirs";
    return other.CreateKey(kCurrentUser, "software\\brenlo", 0x3F, &k) == reg::kSuccess &&
           other.SetValue(k, "V", reg::kSz, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<std::uint32_t>(text.size())) == reg::kSuccess;
  }));
  EXPECT_EQ(Query(key, "v").data, std::string("theirs\0", 7));

  // Replaced by another file: the new file's contents count, and keys opened in
  // the old one are gone with it (the root key stays).
  ASSERT_TRUE(InAnotherProcess([&] {
    // The new hive is completed in another folder and then renamed over the old one, so the store
    // meets a different file under the same path.
    const std::string elsewhere = tmp_.File("elsewhere/");
    SqliteRegistryStore other(elsewhere, autostart_);
    RegistryKeyHandle k = 0;
    const std::string text = "replaced";
    // The longer path is created first, so low row ids in the new file belong to other keys than
    // they did in the old one. A handle that trusted its old id could land on the wrong key.
    return other.CreateKey(kCurrentUser, "Other\\Path\\Software\\Brenlo", 0x3F, &k) ==
               reg::kSuccess &&
           other.SetValue(k, "v", reg::kSz, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<std::uint32_t>(text.size())) == reg::kSuccess &&
           other.CreateKey(kCurrentUser, "Software\\Brenlo", 0x3F, &k) == reg::kSuccess &&
           ::rename((elsewhere + "HKEY_CURRENT_USER.db").c_str(), Hive().c_str()) == 0;
  }));
  EXPECT_EQ(Query(key, "v").status, reg::kFileNotFound);
  // The write has to fail as well: the key of that handle belonged to the old file, and a key of
  // the same path in the new one does not take its place.
  EXPECT_EQ(Set(key, "v", reg::kSz, "lost"), reg::kFileNotFound);
  EXPECT_EQ(Query(root, "v").status, reg::kFileNotFound);
  RegistryKeyHandle moved = 0;
  ASSERT_EQ(Open("Other\\Path\\Software\\Brenlo", &moved), reg::kSuccess);
  EXPECT_EQ(Query(moved, "v").data, std::string("replaced\0", 9));
  RegistryKeyHandle fresh = 0;
  ASSERT_EQ(Open("Software\\Brenlo", &fresh), reg::kSuccess);
  // Software\Brenlo exists in the new file but has no value, so "theirs" from the old file must
  // not turn up here.
  EXPECT_EQ(Query(fresh, "v").status, reg::kFileNotFound);

  // Deleted: reads find nothing and create nothing; a write to the root makes a
  // new hive.
  ASSERT_EQ(::unlink(Hive().c_str()), 0);
  EXPECT_EQ(Query(fresh, "v").status, reg::kFileNotFound);
  EXPECT_EQ(Open("Software\\Brenlo", &fresh), reg::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(Hive()));
  // The root needs no row of an earlier file, so its handle can still write after the deletion,
  // and that write builds the hive again.
  ASSERT_EQ(Set(root, "v", reg::kSz, "new"), reg::kSuccess);
  EXPECT_EQ(Query(root, "v").data, std::string("new\0", 4));
}

TEST_F(SqliteRegistryStoreTest, EveryReadSeesTheLatestCommitOfAnotherWriter) {
  const RegistryKeyHandle key = Create("Software\\Brenlo");
  // Another program may also have switched the hive to write-ahead logging.
  for (const std::string mode : {"delete", "wal"}) {
    ExecuteOn(Hive(), ("PRAGMA journal_mode = " + mode).c_str());
    // Puts the value back to 0 for each mode, so that round 1 can expect 0 before the change and 1
    // after it.
    ASSERT_EQ(Set(key, "v", reg::kSz, "0"), reg::kSuccess);
    for (int round = 1; round <= 4; ++round) {
      SCOPED_TRACE(mode + " " + std::to_string(round));
      const std::string added_key = mode + std::to_string(round);
      RegistryKeyHandle added = 0;
      // Read twice before the other writer commits, so both answers are known.
      for (int i = 0; i < 2; ++i) {
        // The second pass repeats both questions when the store may already remember the answers,
        // including the answer that the key is missing.
        EXPECT_EQ(Open(added_key, &added), reg::kFileNotFound);
        EXPECT_EQ(Query(key, "v").data, std::to_string(round - 1) + '\0');
      }
      // The key is added below row 1, the root. Its name is in lower case already, so the folded
      // form is the same text. The cast stores the digit as a blob without a NUL, which the store
      // adds when it reads. The UPDATE needs no condition because v is the only value.
      const std::string sql = "UPDATE key_values SET data = CAST('" + std::to_string(round) +
                              "' AS BLOB); INSERT INTO keys (parent, name, folded) VALUES (1, '" +
                              added_key + "', '" + added_key + "');";
      ExecuteOn(Hive(), sql.c_str());
      // Either read may come first after the change.
      if (round % 2 == 1) {
        // Changing the order shows that the first read to notice the commit does not hide it from
        // the other kind: after a value read, the key lookup must still be fresh, and the other
        // way round.
        EXPECT_EQ(Query(key, "v").data, std::to_string(round) + '\0');
        EXPECT_EQ(Open(added_key, &added), reg::kSuccess);
      } else {
        EXPECT_EQ(Open(added_key, &added), reg::kSuccess);
        EXPECT_EQ(Query(key, "v").data, std::to_string(round) + '\0');
      }
    }
  }
}

TEST_F(SqliteRegistryStoreTest, AKeyDeletedBehindTheStoresBackFailsItsHandle) {
  const RegistryKeyHandle key = Create("Software\\Gone");
  ASSERT_EQ(Set(key, "v", reg::kSz, "x"), reg::kSuccess);
  // Opening and reading the key again gives the store a chance to remember it before the rows
  // disappear.
  RegistryKeyHandle reopened = 0;
  ASSERT_EQ(Open("software\\gone", &reopened), reg::kSuccess);
  EXPECT_EQ(Query(reopened, "v").data, std::string("x\0", 2));
  // Only the key Gone is removed; its parent stays. The lookup afterwards therefore fails at the
  // last part of the path.
  ExecuteOn(Hive(), "DELETE FROM key_values; DELETE FROM keys WHERE folded = 'gone';");
  EXPECT_EQ(Open("software\\gone", &reopened), reg::kFileNotFound);
  EXPECT_EQ(Query(key, "v").status, reg::kFileNotFound);
  EXPECT_EQ(Set(key, "v", reg::kSz, "y"), reg::kFileNotFound);
  EXPECT_EQ(store_.DeleteValue(key, "v"), reg::kFileNotFound);
  // Counts the rows in the file itself: a refused Set must not leave a value whose key no longer
  // exists.
  EXPECT_EQ(Column(Hive(), "SELECT count(*) FROM key_values"), std::vector<std::string>{"0"});
}

TEST_F(SqliteRegistryStoreTest, TheCurrentUsersRunKeyHoldsAutostartEntries) {
  RegistryKeyHandle run = 0;
  // The Run key opens although nothing has been created. Its path is recognised after case and
  // extra separators are evened out, as for any other key.
  ASSERT_EQ(Open("software\\MICROSOFT\\Windows\\CurrentVersion\\\\Run\\", &run), reg::kSuccess);
  // The text has 18 characters, and the length of 19 includes its NUL.
  ASSERT_EQ(Set(run, "Korvel", reg::kSz, std::string("/opt/korvel/KVSdlr\0", 19)), reg::kSuccess);
  EXPECT_TRUE(std::filesystem::exists(autostart_ + "Korvel.desktop"));
  EXPECT_FALSE(std::filesystem::exists(registry_));
  const Read read = Query(run, "korvel");
  EXPECT_EQ(read.type, reg::kSz);
  // The autostart entries give text back without a NUL, so the store has to add it here as it does
  // for values from a hive.
  EXPECT_EQ(read.data, std::string("/opt/korvel/KVSdlr\0", 19));
  // An ordinary key takes any type, but a desktop entry can hold only a command, so the refusal
  // comes through to the caller.
  EXPECT_EQ(Set(run, "Korvel", reg::kBinary, "x"), reg::kInvalidData);
  EXPECT_EQ(store_.DeleteValue(run, "Korvel"), reg::kSuccess);
  EXPECT_FALSE(std::filesystem::exists(autostart_ + "Korvel.desktop"));

  // The same path under another root is an ordinary key.
  const RegistryKeyHandle machine =
      Create("Software\\Microsoft\\Windows\\CurrentVersion\\Run", kLocalMachine);
  ASSERT_EQ(Set(machine, "Korvel", reg::kSz, "x"), reg::kSuccess);
  // The entry deleted above was the only file in the folder, so an empty list shows that the value
  // for the machine went to its hive.
  EXPECT_EQ(FilesIn(autostart_), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(registry_), std::vector<std::string>{"HKEY_LOCAL_MACHINE.db"});
}

}  // namespace
}  // namespace korvel
