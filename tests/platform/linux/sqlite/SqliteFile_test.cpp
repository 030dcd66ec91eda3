/*
 * Drives SqliteFile against real database files in a temporary folder, from finding a path and
 * connecting to it through to reading its header and wording its errors. Locate notes which file
 * stands at the path, Open connects to whatever is there, and StillThere compares the path with
 * what Locate noted, so the order of these calls decides what a test proves. Several tests change
 * the file behind the object's back through ExecuteOn, Replace or a forked process. The
 * table-driven tests rebuild their file for each case, so no case inherits another's contents.
 */
#include "platform/linux/sqlite/SqliteFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/SqliteRows.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using Access = SqliteFile::Access;
using testing::ExecuteOn;
using testing::FilesIn;
using testing::TempFolder;
using testing::WriteFileBytes;

constexpr std::uint32_t kOurId = 0x4B765264;

// The seed is fixed, so a failure comes back with the same bytes on the next run.
std::string Noise(std::size_t size) {
  std::mt19937 random(20240601);
  std::string noise(size, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  return noise;
}

class SqliteFileTest : public ::testing::Test {
 protected:
  std::string File() const { return tmp_.File("file.db"); }
  // A database at another path, to be renamed over File().
  void Replace() {
    // The new database is built under its own name and then renamed, so File() becomes a different
    // file on disk. Writing into File() itself would keep its identity and StillThere would have
    // nothing to notice.
    ExecuteOn(tmp_.File("other.db"), "CREATE TABLE other (x)");
    std::filesystem::rename(tmp_.File("other.db"), File());
  }

  TempFolder tmp_;
};

TEST_F(SqliteFileTest, LocateFindsOnlyAPlainFileAndSaysWhyNot) {
  const struct {
    const char* name;
    std::function<std::string(const TempFolder&)> make;  // answers the path to look up
    int status;
    // Zero where no system call is to blame, as for a folder, which is found but is no database;
    // the loop compares it only for SQLITE_CANTOPEN.
    int system_errno;  // for SQLITE_CANTOPEN
  } cases[] = {
      {"a plain file",
       [](const TempFolder& tmp) {
         // An empty file is enough for SQLITE_OK: Locate judges what kind of thing is at the path,
         // while the contents are left to ReadHeader.
         WriteFileBytes(tmp.File("plain"), "");
         return tmp.File("plain");
       },
       SQLITE_OK, 0},
      {"nothing", [](const TempFolder& tmp) { return tmp.File("missing"); }, SQLITE_CANTOPEN,
       ENOENT},
      {"a path through a plain file",
       [](const TempFolder& tmp) {
         WriteFileBytes(tmp.File("plain"), "");
         return tmp.File("plain/file.db");
       },
       SQLITE_CANTOPEN, ENOTDIR},
      {"a folder",
       [](const TempFolder& tmp) {
         std::filesystem::create_directory(tmp.File("folder"));
         return tmp.File("folder");
       },
       SQLITE_NOTADB, 0},
  };
  for (const auto& c : cases) {
    // Each case has a folder of its own, as two of them make a file called "plain".
    TempFolder tmp;
    SqliteFile file(c.make(tmp));
    EXPECT_EQ(file.Locate(), c.status) << c.name;
    if (c.status == SQLITE_CANTOPEN) {
      EXPECT_EQ(file.SystemErrno(), c.system_errno) << c.name;
    } else if (c.status != SQLITE_OK) {
      // Nothing was found, so nothing is still there either.
      EXPECT_NE(file.StillThere(), SQLITE_OK) << c.name;
    }
  }
}

// A file removed after it was looked up must not come back as SQLite's own.
TEST_F(SqliteFileTest, ConnectingNeverCreatesTheFile) {
  for (const Access access : {Access::kReadOnly, Access::kReadWrite}) {
    ExecuteOn(File(), "CREATE TABLE t (x)");
    SqliteFile file(File());
    ASSERT_EQ(file.Locate(), SQLITE_OK);
    // The removal has to fall between Locate and Open. Without Locate's success first, the failure
    // of Open could not be told from that of a path where there never was a file.
    std::filesystem::remove(File());
    EXPECT_EQ(file.Open(access), SQLITE_CANTOPEN);
    EXPECT_FALSE(file.IsOpen());
    // Looks at the whole folder, so a journal or other side file left by the failed attempt would
    // be caught as well.
    EXPECT_TRUE(FilesIn(tmp_.Path()).empty());
  }
}

// StillThere compares with the file Locate found, not with whatever the
// connection was made to later: a swap while connecting counts.
TEST_F(SqliteFileTest, TheIdentityIsTheOneTakenWhenLocating) {
  const struct {
    const char* name;
    std::function<void(SqliteFile& file)> connect;  // after Locate
    int status;
  } cases[] = {
      {"reconnected to the same file",
       [](SqliteFile& file) {
         ASSERT_EQ(file.Open(Access::kReadOnly), SQLITE_OK);
         // Closing drops the connection but must not drop the identity: after the second Open,
         // StillThere still answers from the one Locate call.
         file.Close();
         ASSERT_EQ(file.Open(Access::kReadWrite), SQLITE_OK);
       },
       SQLITE_OK},
      {"replaced before connecting",
       [this](SqliteFile& file) {
         Replace();
         // Connecting to the replacement succeeds, since it is a sound database; only the later
         // StillThere reveals the swap.
         ASSERT_EQ(file.Open(Access::kReadWrite), SQLITE_OK);
       },
       SQLITE_READONLY_DBMOVED},
      {"replaced between a read-only and a read-write connection",
       [this](SqliteFile& file) {
         ASSERT_EQ(file.Open(Access::kReadOnly), SQLITE_OK);
         file.Close();
         Replace();
         ASSERT_EQ(file.Open(Access::kReadWrite), SQLITE_OK);
       },
       SQLITE_READONLY_DBMOVED},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(File());
    ExecuteOn(File(), "CREATE TABLE t (x)");
    SqliteFile file(File());
    ASSERT_EQ(file.Locate(), SQLITE_OK);
    // A failing ASSERT inside the lambda returns from the lambda alone, so the check below still
    // runs and reports too.
    c.connect(file);
    EXPECT_EQ(file.StillThere(), c.status) << c.name;
  }
}

// The header reads alike before SQLite sees the file and through the
// connection's own handle.
TEST_F(SqliteFileTest, TheHeaderReadsTheSameBeforeAndWhileConnected) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> make;
    int status;
    std::uint32_t application_id;
    bool rollback_journal;
    // Differs from status for a sound database of another program: with application id 1 the
    // header reads with SQLITE_OK, yet the check against kOurId gives SQLITE_NOTADB.
    int ours;  // what CheckApplicationId(kOurId) answers
  } cases[] = {
      {"an empty file", [](const std::string& path) { WriteFileBytes(path, ""); }, SQLITE_NOTADB, 0,
       false, SQLITE_NOTADB},
      {"a header cut short",
       [](const std::string& path) { WriteFileBytes(path, std::string("SQLite format 3\0", 16)); },
       SQLITE_NOTADB, 0, false, SQLITE_NOTADB},
      {"random bytes", [](const std::string& path) { WriteFileBytes(path, Noise(4096)); },
       SQLITE_NOTADB, 0, false, SQLITE_NOTADB},
      {"ours",
       [](const std::string& path) { ExecuteOn(path, "PRAGMA application_id = 1266045540"); },
       SQLITE_OK, kOurId, true, SQLITE_OK},
      {"ours in write-ahead logging",
       [](const std::string& path) {
         // SQLite keeps the journal mode in the file header, so write-ahead logging outlasts the
         // connection that set it and shows as rollback_journal being false.
         ExecuteOn(path, "PRAGMA application_id = 1266045540; PRAGMA journal_mode = WAL;");
       },
       SQLITE_OK, kOurId, false, SQLITE_OK},
      {"another program's",
       [](const std::string& path) {
         ExecuteOn(path, "PRAGMA application_id = 1; CREATE TABLE t (x)");
       },
       SQLITE_OK, 1, true, SQLITE_NOTADB},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(File());
    c.make(File());
    SqliteFile file(File());
    // The order matters: the first pass reads with no connection made, then the second opens one
    // on the same object and must get the same answers.
    for (const bool connected : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (connected ? ", connected" : ", before connecting"));
      if (connected) {
        // Succeeds for the empty and random files as well, because SQLite does not read a file's
        // contents on opening it. Refusing them is up to the header check.
        ASSERT_EQ(file.Open(Access::kReadOnly), SQLITE_OK);
      }
      SqliteFile::Header header;
      ASSERT_EQ(file.ReadHeader(&header), c.status);
      EXPECT_EQ(file.CheckApplicationId(kOurId), c.ours);
      // After a failure there are no header fields to compare, but the loop goes on so that the
      // connected pass is still made.
      if (c.status != SQLITE_OK) continue;
      EXPECT_EQ(header.application_id, c.application_id);
      EXPECT_EQ(header.rollback_journal, c.rollback_journal);
    }
  }
  // Locate was not called here, so ReadHeader has to report the absent file and its errno by
  // itself.
  SqliteFile missing(tmp_.File("missing.db"));
  SqliteFile::Header header;
  EXPECT_EQ(missing.ReadHeader(&header), SQLITE_CANTOPEN);
  EXPECT_EQ(missing.SystemErrno(), ENOENT);
}

TEST_F(SqliteFileTest, EveryCommitInRollbackJournalModeRaisesTheChangeCounter) {
  ExecuteOn(File(), "CREATE TABLE t (x)");
  SqliteFile file(File());
  SqliteFile::Header before;
  ASSERT_EQ(file.ReadHeader(&before), SQLITE_OK);
  ASSERT_EQ(file.Open(Access::kReadOnly), SQLITE_OK);
  // Two statements outside a transaction commit one by one, hence a counter raised by 2. Inside
  // one BEGIN and COMMIT they would raise it by 1.
  ExecuteOn(File(), "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);");
  SqliteFile::Header after;
  ASSERT_EQ(file.ReadHeader(&after), SQLITE_OK);
  EXPECT_EQ(after.change_counter, before.change_counter + 2);
}

// POSIX locks belong to the process: a descriptor of the file opened and
// closed beside the connection would drop the lock it holds.
TEST_F(SqliteFileTest, ReadingTheHeaderWhileConnectedKeepsTheConnectionsLock) {
  ExecuteOn(File(), "CREATE TABLE t (x)");
  // Another program, started before this one connects so that it shares none
  // of its SQLite state, tries to write when told to.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // Output still in the buffers at the fork would be copied into the child.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    char byte = 0;
    // The child blocks here until the parent holds its lock and has read the header. Exit code 2
    // keeps a broken pipe apart from a lost lock, which gives 1.
    if (::read(go[0], &byte, 1) != 1) ::_exit(2);
    sqlite3* db = nullptr;
    sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // BEGIN IMMEDIATE asks for the write lock at once instead of at the first write. This
    // connection has no busy timeout, so SQLITE_BUSY comes back without a wait and means the
    // parent still holds the lock.
    const int status = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    ::_exit(status == SQLITE_BUSY ? 0 : 1);
  }
  SqliteFile file(File());
  ASSERT_EQ(file.Open(Access::kReadWrite), SQLITE_OK);
  ASSERT_EQ(file.Execute("BEGIN IMMEDIATE"), SQLITE_OK);
  SqliteFile::Header header;
  // The step under test, made while the write lock is held; the byte that lets the child try is
  // sent only afterwards.
  EXPECT_EQ(file.ReadHeader(&header), SQLITE_OK);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write lock was lost";
  // The transaction begun above must still be open and able to commit after the header was read in
  // the middle of it.
  EXPECT_EQ(file.Execute("INSERT INTO t VALUES (1); COMMIT"), SQLITE_OK);
}

TEST_F(SqliteFileTest, QueryIntegerTellsAnAnswerFromNoneAndFromAFailure) {
  ExecuteOn(File(), "CREATE TABLE t (x)");
  SqliteFile file(File());
  ASSERT_EQ(file.Open(Access::kReadOnly), SQLITE_OK);
  const struct {
    const char* sql;
    int status;
    std::int64_t value;
  } cases[] = {
      {"SELECT 42", SQLITE_OK, 42},
      {"SELECT 1 WHERE 0", SQLITE_DONE, -1},  // left as it was
      {"SELECT x FROM nowhere", SQLITE_ERROR, -1},
  };
  for (const auto& c : cases) {
    // A marker that none of the statements selects, so an untouched value can be told from an
    // answer; a 0 here could pass for a result.
    std::int64_t value = -1;
    EXPECT_EQ(file.QueryInteger(c.sql, &value), c.status) << c.sql;
    EXPECT_EQ(value, c.value) << c.sql;
  }
}

TEST_F(SqliteFileTest, AMessageIsTheConnectionsOwnOnlyForItsLastFailure) {
  ExecuteOn(File(), "CREATE TABLE t (x)");
  SqliteFile file(File());
  EXPECT_EQ(file.Message(SQLITE_CANTOPEN), sqlite3_errstr(SQLITE_CANTOPEN));  // no connection
  ASSERT_EQ(file.Open(Access::kReadOnly), SQLITE_OK);
  const int status = file.Execute("SELECT x FROM nowhere");
  ASSERT_EQ(status, SQLITE_ERROR);
  EXPECT_EQ(file.Message(status), "no such table: nowhere");
  // The connection's last failure is the unknown table, so asking about SQLITE_BUSY must give
  // SQLite's general text and not that table's message.
  EXPECT_EQ(file.Message(SQLITE_BUSY), sqlite3_errstr(SQLITE_BUSY));
}

}  // namespace
}  // namespace korvel
