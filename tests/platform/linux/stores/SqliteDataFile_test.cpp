/*
 * Tests the record file store through the record sets it opens, and reads the same file with plain
 * SQL to see what was really stored. Each record set has its own connection and walks the records
 * one at a time: values set are held with the current record until Update writes them or a move or
 * Resync drops them. The tests put several sets, raw SQLite connections and forked processes on
 * one file to check walks under change, locking, simultaneous creation and recovery after a kill.
 * Errors are checked by number, and often by source and by the path in their text.
 */
#include "platform/linux/stores/SqliteDataFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/RaisedError.h"
#include "support/RaisedBy.h"
#include "support/SqliteRows.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using namespace std::chrono;
using testing::ExecuteOn;
using testing::FilesIn;
using testing::RaisedBy;
using testing::ReadFileBytes;
using testing::Rows;
using testing::TempFolder;
using testing::WriteFileBytes;

// A date without a time of day, stored under kind 5. At gives kind 6, and only a value made from
// both parts gets kind 7.
DateTime Day(int y, unsigned m, unsigned d) {
  return DateTime::FromDate(year_month_day{year{y}, month{m}, day{d}});
}
DateTime At(int h, int m, int s) {
  return DateTime::FromTimeOfDay(hours{h} + minutes{m} + seconds{s});
}

class SqliteDataFileTest : public ::testing::Test {
 protected:
  // Creates the file by default, so a test that must notice its absence has to pass kOpenExisting.
  // The set starts on the first record, if there is one.
  std::unique_ptr<cRecords> Open(std::int32_t mode = cDataFile::kCreateIfMissing) {
    return store_.Open(tmp_.Path(), "kvschd.kvs", mode, "");
  }
  // Adds records named by field 1.
  void Add(const std::vector<std::string>& names) {
    auto records = Open();
    // Every record gets two fields, the name in 1 and a whole number 0 in 2; tests that count or
    // remove rows of record_fields rely on that.
    for (const auto& name : names) records->AddNew({{1, name}, {2, std::int32_t{0}}});
  }
  // Field 1 of every record a fresh walk meets.
  std::vector<std::string> Names() {
    // Opens a set of its own, so it sees what is stored and not what another set holds unsaved.
    // With kOpenExisting a vanished file raises an error instead of being made anew and read as
    // empty.
    auto records = Open(cDataFile::kOpenExisting);
    std::vector<std::string> names;
    for (records->MoveFirst(); !records->Eof(); records->MoveNext()) {
      names.push_back(std::get<std::string>(records->Value(1)));
    }
    return names;
  }
  std::string File() const { return tmp_.File("kvschd.kvs"); }

  TempFolder tmp_;
  SqliteDataFile store_;
};

// Makes the record named `name` current in `records` (another connection).
void MoveTo(cRecords& records, const std::string& name) {
  // Starts over from the first record every time, so it also finds records that were added or
  // renamed since the set was opened. When the name is not found, the set is left past its end.
  for (records.MoveFirst(); !records.Eof(); records.MoveNext()) {
    if (records.Value(1) == FieldValue(name)) return;
  }
  ADD_FAILURE() << "no record " << name;
}

TEST_F(SqliteDataFileTest, EveryKindOfValueReadsBackAsItsOwnKind) {
  const struct {
    FieldValue value;
    int kind;            // the stored kind code other programs read
    const char* stored;  // the stored value as SQLite prints it
  } cases[] = {
      {std::string("Weekly news"), 1, "Weekly news"},
      {std::string(""), 1, ""},
      {std::string("12"), 1, "12"},  // text of digits stays text
      {std::string("caf\xc3\xa9"), 1, "caf\xc3\xa9"},
      {std::numeric_limits<std::int32_t>::min(), 2, "-2147483648"},
      {std::int32_t{7}, 2, "7"},
      {0.25, 3, "0.25"},
      {3.0, 3, "3.0"},  // a whole real stays a real
      {true, 4, "1"},
      {false, 4, "0"},
      {Day(2024, 2, 29), 5, "2024-02-29"},
      {At(23, 59, 59), 6, "23:59:59"},
      {At(0, 0, 0), 6, "00:00:00"},
      {DateTime::FromDateAndTime(year_month_day{year{2024}, month{2}, day{29}},
                                 hours{12} + seconds{5}),
       7, "2024-02-29 12:00:05"},
  };
  for (const auto& c : cases) {
    {
      // The inner block ends this set before the value is read back, so the comparison below is
      // with what the file holds and not with what this set remembers.
      auto records = Open();
      records->AddNew({{1, c.value}});
      // The set was opened on an empty file, and AddNew does not put the walk on the new record;
      // without this move there would be no current record for SetValue.
      records->MoveFirst();
      // The value goes in twice, by AddNew into field 1 and by SetValue and Update into field 255,
      // so both ways of writing must store the same kind and text.
      records->SetValue(255, c.value);
      records->Update();
    }
    auto records = Open(cDataFile::kOpenExisting);
    EXPECT_EQ(records->Value(1), c.value) << c.stored;
    EXPECT_EQ(records->Value(1).index(), c.value.index()) << c.stored;
    EXPECT_EQ(records->Value(255), c.value) << c.stored;
    EXPECT_EQ(Rows(File(), "SELECT kind, value FROM record_fields"),
              (std::vector<std::string>{std::to_string(c.kind) + "|" + c.stored,
                                        std::to_string(c.kind) + "|" + c.stored}));
    // Leaves the file in place but without records, so the next case's record is again the first
    // one and its two rows are the only ones.
    ExecuteOn(File(), "DELETE FROM record_fields; DELETE FROM records;");
  }
}

TEST_F(SqliteDataFileTest, SettingNothingRemovesTheFieldAndUnsetFieldsReadAsNothing) {
  Add({"a"});
  auto records = Open();
  EXPECT_EQ(records->Value(3), FieldValue());
  records->SetValue(1, FieldValue());
  records->Update();
  EXPECT_EQ(Open()->Value(1), FieldValue());
  // Only the row of field 2 is left: a field set to nothing has no row at all, rather than a row
  // with an empty value.
  EXPECT_EQ(Rows(File(), "SELECT number FROM record_fields"), std::vector<std::string>{"2"});
}

TEST_F(SqliteDataFileTest, ValuesSetAreSeenAtOnceAndStoredOnlyByUpdate) {
  Add({"a", "b"});
  auto records = Open();
  records->SetValue(1, std::string("changed"));
  records->SetValue(2, std::int32_t{5});
  EXPECT_EQ(records->Value(1), FieldValue(std::string("changed")));
  // Names reads through another connection, which must not see the two values still waiting in
  // this set.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  records->MoveNext();  // without Update: the changes are dropped
  records->MoveFirst();
  EXPECT_EQ(records->Value(1), FieldValue(std::string("a")));

  records->SetValue(2, std::int32_t{9});
  records->Update();
  // Update stores the record without leaving it, so more fields can be set and stored without
  // finding it again.
  EXPECT_EQ(records->Value(2), FieldValue(std::int32_t{9}));  // still current
  records->SetValue(1, std::string("a2"));
  records->Update();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a2", "b"}));
  // The second Update set only field 1, so the 9 stored by the first must have survived it.
  EXPECT_EQ(Open()->Value(2), FieldValue(std::int32_t{9}));
}

// What a walk meets while records change under it, here and through another
// connection to the same file, when it reads each record again before acting
// on it, as a pass does. (What a walk that does not is answered from its
// batch: SqliteRecords_test.cpp.)
TEST_F(SqliteDataFileTest, AWalkMeetsEachRecordOnceWhateverChangesDuringIt) {
  using Step =
      std::function<void(const std::string& current, cRecords& walk, cRecords& other)>;
  // Each step runs with the record just met as current in the walk. "met" is what this walk reads,
  // "left" what a new walk finds afterwards.
  const struct {
    const char* name;
    Step at_each;
    std::vector<std::string> met;
    std::vector<std::string> left;
  } cases[] = {
      {"delete every record as it is met",
       [](const std::string&, cRecords& walk, cRecords&) { walk.Delete(); },
       {"r1", "r2", "r3", "r4", "r5"},
       {}},
      {"delete every other record",
       [](const std::string& current, cRecords& walk, cRecords&) {
         // The walk stands on a gap after Delete, and MoveNext must go on to r3 or r5 without
         // skipping one.
         if (current == "r2" || current == "r4") walk.Delete();
       },
       {"r1", "r2", "r3", "r4", "r5"},
       {"r1", "r3", "r5"}},
      {"another connection deletes records ahead",
       [](const std::string& current, cRecords&, cRecords& other) {
         if (current != "r2") return;
         for (const char* name : {"r3", "r5"}) {
           // Looked up by name each time, as Delete leaves the other set standing on the record it
           // removed.
           MoveTo(other, name);
           other.Delete();
         }
       },
       {"r1", "r2", "r4"},
       {"r1", "r2", "r4"}},
      {"another connection deletes the current record",
       [](const std::string& current, cRecords& walk, cRecords& other) {
         if (current != "r3") return;
         MoveTo(other, "r3");
         other.Delete();
         EXPECT_EQ(walk.Value(1), FieldValue(std::string("r3")));  // as read by Resync
       },
       {"r1", "r2", "r3", "r4", "r5"},
       {"r1", "r2", "r4", "r5"}},
      {"every record updated as it is met",
       [](const std::string& current, cRecords& walk, cRecords&) {
         walk.SetValue(2, std::int32_t{1});
         // Names the record in field 3, so the update follows the walk from record to record; that
         // must neither bring a record round again nor change the order.
         walk.SetValue(3, current + " done");
         walk.Update();
       },
       {"r1", "r2", "r3", "r4", "r5"},
       {"r1", "r2", "r3", "r4", "r5"}},
      {"another connection renames a record ahead",
       [](const std::string& current, cRecords&, cRecords& other) {
         if (current != "r1") return;
         MoveTo(other, "r4");
         other.SetValue(1, std::string("r4 renamed"));
         other.Update();
       },
       {"r1", "r2", "r3", "r4 renamed", "r5"},
       {"r1", "r2", "r3", "r4 renamed", "r5"}},
      {"records added meanwhile wait for the next walk",
       [](const std::string& current, cRecords& walk, cRecords& other) {
         // Both newcomers are absent from "met" although they are stored before the walk ends.
         // They are found later in the order they were added, the one from r2 before the one from
         // r3.
         if (current == "r2") walk.AddNew({{1, std::string("new by walk")}});
         if (current == "r3") other.AddNew({{1, std::string("new by other")}});
       },
       {"r1", "r2", "r3", "r4", "r5"},
       {"r1", "r2", "r3", "r4", "r5", "new by walk", "new by other"}},
      {"the last record deleted and another added in its place",
       [](const std::string& current, cRecords&, cRecords& other) {
         if (current != "r1") return;
         MoveTo(other, "r5");
         other.Delete();
         // SQLite may give a new row the number of a deleted last row. A walk that knew its end
         // only by that number would then take "after r5" for r5.
         other.AddNew({{1, std::string("after r5")}});
       },
       {"r1", "r2", "r3", "r4"},
       {"r1", "r2", "r3", "r4", "after r5"}},
  };
  for (const auto& c : cases) {
    // A new file for each case, so that deletions in one do not affect the numbering of records in
    // the next.
    std::filesystem::remove(File());
    Add({"r1", "r2", "r3", "r4", "r5"});
    auto walk = Open();
    auto other = Open();
    std::vector<std::string> met;
    for (walk->MoveFirst(); !walk->Eof(); walk->MoveNext()) {
      // False means the record was deleted after the walk set out. The continue still runs
      // MoveNext, which is how r3 and r5 are passed over when the other connection deletes them.
      if (!walk->Resync()) continue;
      // Noted before the step runs, since the step may delete or rename the record.
      met.push_back(std::get<std::string>(walk->Value(1)));
      c.at_each(met.back(), *walk, *other);
    }
    EXPECT_EQ(met, c.met) << c.name;
    EXPECT_EQ(Names(), c.left) << c.name;
    // Counts the records stored now, not those this walk goes through: after two additions it is
    // 7, though the walk met 5.
    EXPECT_EQ(walk->RecordCount(), static_cast<std::int32_t>(c.left.size())) << c.name;
  }
}

// Resync reads the current record as another connection left it, dropping what
// was set here; a record deleted elsewhere is then no current record.
TEST_F(SqliteDataFileTest, ResyncReadsTheCurrentRecordAsItIsStoredNow) {
  const struct {
    const char* name;
    std::function<void(cRecords& other)> change;  // on record "b", made current
    bool found;
    FieldValue field1;  // after Resync
    FieldValue field2;
  } cases[] = {
      {"unchanged", [](cRecords&) {}, true, std::string("b"), std::int32_t{0}},
      {"renamed",
       [](cRecords& other) {
         other.SetValue(1, std::string("b renamed"));
         other.Update();
       },
       true, std::string("b renamed"), std::int32_t{0}},
      {"a field removed and one changed",
       [](cRecords& other) {
         other.SetValue(1, std::string("b2"));
         other.SetValue(2, FieldValue());
         other.Update();
       },
       true, std::string("b2"), FieldValue()},
      {"deleted", [](cRecords& other) { other.Delete(); }, false, {}, {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(File());
    Add({"a", "b", "c"});
    auto walk = Open();
    // The set opens on "a", so one step makes "b" current.
    walk->MoveNext();
    ASSERT_EQ(walk->Value(1), FieldValue(std::string("b"))) << c.name;
    auto other = Open();
    MoveTo(*other, "b");
    c.change(*other);
    // Set after the other connection's change, so this is what Resync has to throw away. It would
    // otherwise reach the file with the Update further down.
    walk->SetValue(1, std::string("set here, never stored"));

    ASSERT_EQ(walk->Resync(), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(walk->Value(1), c.field1) << c.name;
      EXPECT_EQ(walk->Value(2), c.field2) << c.name;
      walk->SetValue(3, std::string("stored after Resync"));
      walk->Update();
      // Field 1 still carries the name left by the other connection, so the record is found under
      // it; had the dropped value been written, this lookup would fail.
      MoveTo(*other, std::get<std::string>(c.field1));
      EXPECT_EQ(other->Value(3), FieldValue(std::string("stored after Resync"))) << c.name;
      EXPECT_EQ(other->Value(1), c.field1) << c.name;
    } else {
      EXPECT_EQ(RaisedBy([&] { walk->Value(1); }).Number(), 3021) << c.name;
      EXPECT_EQ(RaisedBy([&] { walk->Update(); }).Number(), 3021) << c.name;
      // The walk keeps its place on the vanished record, so the next MoveNext leads to "c" and not
      // to the end.
      EXPECT_FALSE(walk->Eof()) << c.name;
    }
    walk->MoveNext();
    EXPECT_EQ(walk->Value(1), FieldValue(std::string("c"))) << c.name;
    if (!c.found) {
      // The Update that raised 3021 must not have put "b" back into the file.
      EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"})) << c.name;
    }
  }
}

TEST_F(SqliteDataFileTest, WithoutACurrentRecordEveryRecordOperationRaises3021) {
  // MoveNext is left out because it differs: from a deleted record it goes on, while past the end
  // it raises 3021. Both are checked after the loop.
  const std::vector<std::pair<const char*, std::function<void(cRecords&)>>> operations = {
      {"Value", [](cRecords& r) { r.Value(1); }},
      {"Resync", [](cRecords& r) { r.Resync(); }},
      {"SetValue", [](cRecords& r) { r.SetValue(1, std::int32_t{1}); }},
      {"Update", [](cRecords& r) { r.Update(); }},
      {"Delete", [](cRecords& r) { r.Delete(); }},
  };
  // Opened while the file has no records. The record added below does not become current in it, so
  // the set still serves as the empty case in the loop.
  auto empty = Open();
  EXPECT_TRUE(empty->Eof());
  EXPECT_EQ(empty->RecordCount(), 0);

  Add({"only"});
  auto past_end = Open();
  ASSERT_FALSE(past_end->Eof());
  past_end->MoveNext();
  EXPECT_TRUE(past_end->Eof());
  auto deleted = Open();
  deleted->Delete();
  EXPECT_FALSE(deleted->Eof());  // until MoveNext, as the walk stands on the deleted record

  // Three ways of having no current record: none was there, the walk went past the last one, or
  // the current one was deleted. Each operation must refuse all three alike.
  for (cRecords* records :
       {static_cast<cRecords*>(empty.get()), static_cast<cRecords*>(past_end.get()),
        static_cast<cRecords*>(deleted.get())}) {
    for (const auto& [name, operation] : operations) {
      const auto error = RaisedBy([&] { operation(*records); });
      EXPECT_EQ(error.Number(), 3021) << name;
      EXPECT_EQ(error.Source(), "cRecords") << name;
      EXPECT_NE(error.Description().find(File()), std::string::npos) << error.Description();
    }
  }
  EXPECT_EQ(RaisedBy([&] { past_end->MoveNext(); }).Number(), 3021);
  deleted->MoveNext();
  EXPECT_TRUE(deleted->Eof());
}

TEST_F(SqliteDataFileTest, FieldNumbersOutside1To255Raise3265) {
  Add({"a"});
  auto records = Open();
  // Zero and 256 lie just outside the allowed range; the others check a negative number and the
  // largest one the type can hold.
  for (const std::int16_t number :
       std::vector<std::int16_t>{0, -1, 256, std::numeric_limits<std::int16_t>::max()}) {
    // A record is current here, so the error can only concern the field number, not a lack of a
    // record.
    EXPECT_EQ(RaisedBy([&] { records->Value(number); }).Number(), 3265) << number;
    EXPECT_EQ(RaisedBy([&] { records->SetValue(number, true); }).Number(), 3265) << number;
    EXPECT_EQ(RaisedBy([&] { records->AddNew({{number, true}}); }).Number(), 3265) << number;
  }
  // The refused AddNew calls must not have left records without fields behind.
  EXPECT_EQ(records->RecordCount(), 1);
  records->SetValue(255, true);
  records->Update();
  EXPECT_EQ(Open()->Value(255), FieldValue(true));
}

TEST_F(SqliteDataFileTest, UpdatingARecordAnotherProgramDeletedRaises3167AndAddsNothing) {
  Add({"a", "b"});
  auto records = Open();
  // Number 1 is "a", the first record added to a new file. It goes by plain SQL, so the open set
  // learns nothing of it and still holds the record as current.
  ExecuteOn(File(),
            "DELETE FROM record_fields WHERE record_id = 1; DELETE FROM records WHERE id = 1;");
  records->SetValue(1, std::string("revived"));
  // Update has to notice that the record's row is gone. Writing the fields regardless would bring
  // back a record that another program had deleted.
  EXPECT_EQ(RaisedBy([&] { records->Update(); }).Number(), 3167);
  EXPECT_EQ(Names(), std::vector<std::string>{"b"});
  records->Delete();  // gone already: nothing to do
  records->MoveNext();
  EXPECT_EQ(records->Value(1), FieldValue(std::string("b")));
}

TEST_F(SqliteDataFileTest, DamagedFieldsRaise3343WhenTheirRecordBecomesCurrent) {
  // The values are record number, field number, kind and value. Each row belongs to record 1, and
  // field 3 is used because Add has already filled 1 and 2.
  const char* damaged[] = {
      "(1, 3, 5, 'soon')",        // a date that is no date
      "(1, 3, 6, '2024-01-01')",  // a date stored as a time of day
      "(1, 3, 2, 'seven')",       // a whole number stored as text
      "(1, 3, 2, 4294967296)",    // beyond 32 bits
      "(1, 3, 9, 'x')",           // an unknown kind
      "(1, 300, 1, 'x')",         // a field number beyond 255
  };
  for (const char* row : damaged) {
    std::filesystem::remove(File());
    Add({"a"});
    ExecuteOn(File(),
              "PRAGMA ignore_check_constraints = 1;"
              "INSERT INTO record_fields VALUES " +
                  std::string(row));
    // Opening is enough to raise the error, since it makes the first record current and that reads
    // its fields. This is also why the source is cRecords and not cDataFile.
    const auto error = RaisedBy([&] { Open(); });
    EXPECT_EQ(error.Number(), 3343) << row;
    EXPECT_EQ(error.Source(), "cRecords") << row;
  }
}

// Files this store did not make are refused and left exactly as they were.
TEST_F(SqliteDataFileTest, ForeignAndMissingFilesAreRefusedAndLeftAsTheyWere) {
  std::mt19937 random(20240601);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  const struct {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::int32_t mode;
    std::int32_t number;
  } cases[] = {
      {"missing file", [](const std::string&) {}, cDataFile::kOpenExisting, 53},
      {"random bytes", [&](const std::string& path) { WriteFileBytes(path, noise); },
       cDataFile::kCreateIfMissing, 3343},
      {"empty file", [](const std::string& path) { WriteFileBytes(path, ""); },
       cDataFile::kCreateIfMissing, 3343},
      {"another program's database",
       [](const std::string& path) {
         ExecuteOn(
             path,
             "CREATE TABLE records (id INTEGER PRIMARY KEY); INSERT INTO records VALUES (1);");
       },
       cDataFile::kCreateIfMissing, 3343},
      {"our application id without the format table",
       [](const std::string& path) {
         // The right application id alone is not enough: the file must also have the table that
         // names its format.
         ExecuteOn(path, "PRAGMA application_id = 1266045540; CREATE TABLE records (id);");
       },
       cDataFile::kOpenExisting, 3343},
      {"a record file switched to write-ahead logging",
       [&](const std::string& path) {
         // A real record file made by the store itself, so the journal mode is the only thing
         // wrong with it.
         SqliteDataFile()
             .Open(tmp_.Path(), "kvschd.kvs", cDataFile::kCreateIfMissing, "")
             ->AddNew({{1, std::string("kept")}});
         ExecuteOn(path, "PRAGMA journal_mode = WAL;");
       },
       cDataFile::kOpenExisting, 3343},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(File());
    c.make(File());
    const bool existed = std::filesystem::exists(File());
    // The bytes and the folder listing are taken before the attempt, as even a refused open could
    // leave a changed header or a journal behind.
    const std::string before = existed ? ReadFileBytes(File()) : "";
    const auto files = FilesIn(tmp_.Path());
    const auto error = RaisedBy([&] { Open(c.mode); });
    EXPECT_EQ(error.Number(), c.number) << c.name;
    // The refusal comes from opening the file, before there is a record set to blame.
    EXPECT_EQ(error.Source(), "cDataFile") << c.name;
    EXPECT_NE(error.Description().find(File()), std::string::npos) << error.Description();
    EXPECT_EQ(FilesIn(tmp_.Path()), files) << c.name;  // no journal, nothing created
    if (existed) {
      EXPECT_EQ(ReadFileBytes(File()), before) << c.name;
    }
  }
}

TEST_F(SqliteDataFileTest, CreatingNeedsTheFolderAndAKnownMode) {
  const auto missing_folder = RaisedBy(
      [&] { store_.Open(tmp_.File("no/such/"), "kvschd.kvs", cDataFile::kCreateIfMissing, ""); });
  EXPECT_EQ(missing_folder.Number(), 76);
  // Not even the first part of the path may have been made on the way to the error.
  EXPECT_FALSE(std::filesystem::exists(tmp_.File("no")));
  // A mode that is neither of the known two is refused before anything is created, as the empty
  // folder below shows.
  EXPECT_EQ(RaisedBy([&] { Open(7); }).Number(), 5);
  EXPECT_TRUE(FilesIn(tmp_.Path()).empty());

  // A folder given without its final separator names the same file.
  store_.Open(tmp_.Path().substr(0, tmp_.Path().size() - 1), "kvschd.kvs",
              cDataFile::kCreateIfMissing, "");
  EXPECT_EQ(FilesIn(tmp_.Path()), std::vector<std::string>{"kvschd.kvs"});
  EXPECT_EQ(Rows(File(), "SELECT name, value FROM korvel_format ORDER BY name"),
            (std::vector<std::string>{"format|korvel record file", "version|1"}));
  EXPECT_EQ(Rows(File(), "PRAGMA application_id"), std::vector<std::string>{"1266045540"});
}

TEST_F(SqliteDataFileTest, ProcessesCreatingTheFileAtOnceAllUseOneFile) {
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      // Turns an error into an exit code. An exception leaving this block would carry the child
      // into the parent's part of the test, where it would fork children of its own.
      try {
        SqliteDataFile()
            .Open(tmp_.Path(), "kvschd.kvs", cDataFile::kCreateIfMissing, "")
            ->AddNew({{1, std::to_string(i)}});
        ::_exit(0);
      } catch (...) {
        ::_exit(1);
      }
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Every process must find its record in the same file: had one replaced a file another was
  // already using, fewer than six would be counted.
  EXPECT_EQ(Open()->RecordCount(), kProcesses);
  // Neither a journal nor a half-made file may remain once all have finished.
  EXPECT_EQ(FilesIn(tmp_.Path()), std::vector<std::string>{"kvschd.kvs"});
}

TEST_F(SqliteDataFileTest, AFileRemovedOrReplacedUnderAnOpenSetIsReported) {
  Add({"a"});
  auto records = Open();
  // The open connection follows the file to its new name, so SQLite alone would go on working. The
  // error has to come from looking at the path again: 53 while nothing is there, 75 once another
  // file is.
  std::filesystem::rename(File(), tmp_.File("moved.kvs"));
  EXPECT_EQ(RaisedBy([&] { records->MoveFirst(); }).Number(), 53);
  Add({"b"});  // a new file at the path
  EXPECT_EQ(RaisedBy([&] { records->RecordCount(); }).Number(), 75);
  // Without the check this would delete "a" from the moved file and appear to succeed.
  EXPECT_EQ(RaisedBy([&] { records->Delete(); }).Number(), 75);
  EXPECT_EQ(RaisedBy([&] { records->Resync(); }).Number(), 75);
  EXPECT_EQ(Names(), std::vector<std::string>{"b"});
}

TEST_F(SqliteDataFileTest, AWriterWaitsForAnotherProcesssBriefLockButNotForever) {
  Add({"a"});
  auto records = Open();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The lock is taken before the byte is sent, so the parent's Update is sure to meet it.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    (void)!::write(ready[1], "x", 1);
    ::usleep(300'000);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  records->SetValue(1, std::string("after the lock"));
  // The lock lasts about 300 ms more, so the update must wait for it and then go through, with no
  // error and nothing for the caller to repeat.
  records->Update();
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(Names(), std::vector<std::string>{"after the lock"});

  // A lock held past the busy timeout fails the update and leaves the record.
  sqlite3* holder = nullptr;
  // A second connection in this process will do for the holder, because SQLite itself keeps the
  // locks of its connections apart within a process.
  ASSERT_EQ(sqlite3_open_v2(File().c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  records->SetValue(1, std::string("never"));
  // Nobody releases the lock meanwhile, so this takes the whole busy timeout before it fails.
  const auto error = RaisedBy([&] { records->Update(); });
  EXPECT_EQ(error.Number(), 3218);
  EXPECT_NE(error.Description().find("locked"), std::string::npos) << error.Description();
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(Names(), std::vector<std::string>{"after the lock"});
  // A failed Update keeps the values set, so the caller can try again without setting them once
  // more.
  records->Update();  // what was set is still there to store
  EXPECT_EQ(Names(), std::vector<std::string>{"never"});
}

// A journal that the next connection must play back: one whose header a writer
// began (SQLite ignores, and the next writer reuses, an empty or zeroed one).
bool IsHotJournal(const std::string& path) {
  if (!std::filesystem::exists(path)) return false;
  const std::string bytes = ReadFileBytes(path);
  // A journal header that has been begun starts with a byte other than zero, so the first byte is
  // enough to tell.
  return !bytes.empty() && bytes[0] != '\0';
}

// The values one round of the crash test writes: a record is whole when all
// three come from the same i.
std::string BigText(int i) {
  std::string text;
  while (text.size() < 256 * 1024) text += std::to_string(i) + ";";
  return text;
}
// 0 is 2000-01-01 and 31 is 2000-02-01. The numbers from 200000 on, used in round 20, fall in the
// year 2547, so the year keeps its four digits.
DateTime DayNumber(int i) { return DateTime::FromDate(sys_days{2000y / 1 / 1} + days{i}); }

TEST_F(SqliteDataFileTest, AnUpdateKilledAtAnyMomentLeavesTheRecordWholeAndTheFileSound) {
  {
    auto records = Open();
    // The three values agree on 0, so the first round passes even when the kill comes before any
    // update was stored.
    records->AddNew({{2, BigText(0)}, {3, std::int32_t{0}}, {4, DayNumber(0)}});
  }
  std::mt19937 random(4711);
  // Up to 40 ms, so that kills land in different parts of an update. The pauses come from a fixed
  // seed, but where the writer stands when one ends still varies from run to run.
  std::uniform_int_distribution<int> pause_us(0, 40'000);
  int rounds_with_hot_journal = 0;
  for (int round = 1; round <= 20; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      // Its own connection, made after the fork, as another program's would be.
      auto records =
          SqliteDataFile().Open(tmp_.Path(), "kvschd.kvs", cDataFile::kOpenExisting, "");
      (void)!::write(ready[1], "x", 1);
      // Round 3 counts from 30000, so the number found afterwards shows how far the writer got.
      // The loop has no end; only the kill stops it.
      for (int i = round * 10'000;; ++i) {
        records->SetValue(2, BigText(i));
        records->SetValue(3, std::int32_t{i});
        records->SetValue(4, DayNumber(i));
        // The three values go in with one Update, which is what must make them change together or
        // not at all.
        records->Update();
      }
    }
    char byte = 0;
    // Waits until the child has opened the file, so the pause is spent on updates and not on
    // starting up.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::usleep(static_cast<useconds_t>(pause_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A writer that ended by itself had an error, and the round would then say nothing about being
    // killed.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended by itself in round " << round;
    // Has to come before the next Open, which plays the journal back and so removes the evidence.
    if (IsHotJournal(File() + "-journal")) ++rounds_with_hot_journal;

    auto records = Open(cDataFile::kOpenExisting);
    // Any number will do, even one from an earlier round if the kill came before the first commit.
    // What counts is that the text and the date belong to the same one.
    const auto i = std::get<std::int32_t>(records->Value(3));
    EXPECT_EQ(records->Value(2), FieldValue(BigText(i))) << "round " << round;
    EXPECT_EQ(records->Value(4), FieldValue(DayNumber(i))) << "round " << round;
    // SQLite answers with the single row "ok" when it finds no damage; otherwise it lists the
    // problems.
    EXPECT_EQ(Rows(File(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_FALSE(IsHotJournal(File() + "-journal")) << "round " << round;
  }
  // How often the kill caught a transaction half done, for whoever reads the log
  // (the test below makes that case certain).
  RecordProperty("rounds_with_hot_journal", rounds_with_hot_journal);
  std::printf("rounds that left a hot journal: %d of 20\n", rounds_with_hot_journal);
}

TEST_F(SqliteDataFileTest, ATransactionCutShortIsRolledBackByTheNextOpen) {
  {
    auto records = Open();
    records->AddNew({{2, BigText(1)}, {3, std::int32_t{1}}, {4, DayNumber(1)}});
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // A tiny page cache makes SQLite write changed pages into the file itself
    // before the commit, so only the journal can restore the record.
    sqlite3* db = nullptr;
    sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The new text takes at least four pages and the cache keeps about two, so changed pages must
    // go to the file early. There is no COMMIT, so all of it has to be undone.
    const std::string sql =
        "PRAGMA cache_size = 2; BEGIN IMMEDIATE;"
        "UPDATE record_fields SET value = '" +
        BigText(2) +
        "' WHERE number = 2;"
        "UPDATE record_fields SET value = 2 WHERE number = 3;";
    // Sent to the parent as "y" or "n": if the statements had failed there would be no unfinished
    // transaction to recover from. The child then sleeps with the transaction open until it is
    // killed.
    const bool done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    (void)!::write(ready[1], done ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Checked only after the child is killed and waited for, so that a failure here leaves no
  // process behind.
  ASSERT_EQ(byte, 'y');
  // Makes sure the situation under test really arose. Without a hot journal the checks below would
  // pass with nothing rolled back.
  ASSERT_TRUE(IsHotJournal(File() + "-journal"));

  auto records = Open(cDataFile::kOpenExisting);
  EXPECT_EQ(records->Value(3), FieldValue(std::int32_t{1}));
  EXPECT_EQ(records->Value(2), FieldValue(BigText(1)));
  // The journal goes once it has been played back; left in place, it could be applied again over
  // later changes.
  EXPECT_FALSE(std::filesystem::exists(File() + "-journal"));
  EXPECT_EQ(Rows(File(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// The key is compared as stored: the same text is taken, another text or the
// same digits as a number are not.
TEST_F(SqliteDataFileTest, AddNewUniqueAddsOnlyARecordWhoseKeyIsNotThere) {
  Add({"news"});
  auto records = Open();
  // The cases build on each other in one file: the number 7 is added by the third and is therefore
  // refused in the fourth, so their order must stay.
  const struct {
    const char* name;
    FieldValue key;
    bool added;
  } cases[] = {
      {"the same text", std::string("news"), false},
      {"other letter case", std::string("News"), true},
      {"a number", std::int32_t{7}, true},
      {"the same number", std::int32_t{7}, false},
      {"its digits as text", std::string("7"), true},
      {"no key: nothing to compare", FieldValue(), true},
  };
  for (const auto& c : cases) {
    // The first argument names the field that serves as the key; field 2 is the same in every case
    // and must not count as a match.
    EXPECT_EQ(records->AddNewUnique(1, {{1, c.key}, {2, std::string("x")}}), c.added) << c.name;
  }
  // "news" from the start, then "News", the number 7, the text "7" and the record without a key.
  // The two refused cases must have stored nothing.
  EXPECT_EQ(Open(cDataFile::kOpenExisting)->RecordCount(), 5);
}

}  // namespace
}  // namespace korvel
