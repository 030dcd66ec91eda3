// Walks longer than one batch of the record set: what they meet and what they
// answer while the file changes under them, here and through another
// connection to the same file, as another process would change it.
#include "platform/linux/stores/SqliteRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/stores/SqliteDataFile.h"
#include "support/RaisedBy.h"
#include "support/SqliteRows.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::ExecuteOn;
using testing::RaisedBy;
using testing::Rows;
using testing::TempFolder;

// These tests walk a record file on one connection while the walk itself or a second connection
// changes it at chosen records. The walk reads records a batch at a time, so a change shows in it
// only if it reaches the file before its batch is read or the record is read again. Each case of
// the two table-driven tests refills the file, opens both connections, collects what the walk
// meets, then compares that and a fresh walk's names with the expected lists. The last test checks
// large texts against rows read by plain SQL.
constexpr int kBatch = static_cast<int>(SqliteRecords::kBatchRecords);
// Two batches and part of a third.
constexpr int kRecords = 2 * kBatch + 50;
// Records of the second batch, which the walk reads when it reaches the first
// of them, kSecond; it meets kEarlier before kLater.
constexpr int kSecond = kBatch + 1;
// This and kLater must both lie in the second batch, which needs kBatch to be at least 54. On
// reaching kEarlier the walk already holds kLater, ten records ahead, so a change made to it then
// misses the held copy.
constexpr int kEarlier = kBatch + 44;
constexpr int kLater = kBatch + 54;

// Pads to four digits, so 7 gives "n0007". The printf in Fill must use the same format, since the
// cases find records by these names.
std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "n%04d", i);
  return name;
}

// The names of records 1 to `count`, in order.
std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(Name(i));
  return names;
}

std::vector<std::string> Without(std::vector<std::string> names,
                                 const std::vector<std::string>& gone) {
  std::erase_if(names, [&](const std::string& name) {
    return std::find(gone.begin(), gone.end(), name) != gone.end();
  });
  return names;
}

// The new name keeps the old one's place, because renaming a record is not expected to move it in
// a walk. If `from` is absent the list comes back unchanged.
std::vector<std::string> Renamed(std::vector<std::string> names, const std::string& from,
                                 const std::string& to) {
  std::replace(names.begin(), names.end(), from, to);
  return names;
}

// Appends in the order given, which must be the order in which the records were added.
std::vector<std::string> Plus(std::vector<std::string> names,
                              const std::vector<std::string>& added) {
  names.insert(names.end(), added.begin(), added.end());
  return names;
}

FieldValue Text(const std::string& text) { return FieldValue(text); }
// The explicit int32_t picks the alternative that the walks later read with
// std::get<std::int32_t>.
FieldValue Number(int number) { return FieldValue(std::int32_t{number}); }

class SqliteRecordsTest : public ::testing::Test {
 protected:
  // Each call opens a separate connection to the same file, which is how a test gets both its walk
  // and its "other process".
  std::unique_ptr<cRecords> Open() {
    return SqliteDataFile().Open(tmp_.Path(), "kvschd.kvs", cDataFile::kCreateIfMissing, "");
  }
  std::string File() const { return tmp_.File("kvschd.kvs"); }

  // A fresh file of `count` records, written in one transaction as another
  // program may write them: record i holds its name in field 1, i in field 2
  // and "nine i" in field 9.
  void Fill(int count) {
    // The result is ignored because a test's first call finds no file to remove. The loops keep
    // their connections local to one pass, so these are closed before the next case gets here.
    std::remove(File().c_str());
    // Called only to create the file with its tables, which the inserts below need. The returned
    // records are dropped at once, closing this connection before the SQL runs.
    Open();
    // The third column is 1 on the text rows and 2 on the number row. The recursion starts with 1
    // before testing the limit, so even a count of 0 would write one record.
    ExecuteOn(File(),
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  std::to_string(count) +
                  ") INSERT INTO records (id) SELECT i FROM n;"
                  "INSERT INTO record_fields SELECT id, 1, 1, printf('n%04d', id) FROM records;"
                  "INSERT INTO record_fields SELECT id, 2, 2, id FROM records;"
                  "INSERT INTO record_fields SELECT id, 9, 1, 'nine ' || id FROM records;");
  }

  // Field 1 of every record a fresh walk meets.
  std::vector<std::string> Left() {
    std::vector<std::string> names;
    // A new connection answers from the file, not from what the walk under test still holds.
    auto records = Open();
    for (records->MoveFirst(); !records->Eof(); records->MoveNext()) {
      names.push_back(std::get<std::string>(records->Value(1)));
    }
    return names;
  }

  TempFolder tmp_;
};

// Makes the record named `name` current in `records` (another connection).
void MoveTo(cRecords& records, const std::string& name) {
  for (records.MoveFirst(); !records.Eof(); records.MoveNext()) {
    if (records.Value(1) == Text(name)) return;
  }
  // This failure doesn't stop the test: the caller goes on with `other` past its last record.
  ADD_FAILURE() << "no record " << name;
}

void DeleteElsewhere(cRecords& other, const std::string& name) {
  MoveTo(other, name);
  other.Delete();
}

// The value reaches the file only with Update. The record is looked up by field 1, so after
// changing that field a further call needs the new name.
void SetElsewhere(cRecords& other, const std::string& name, std::int16_t number,
                  const FieldValue& value) {
  MoveTo(other, name);
  other.SetValue(number, value);
  other.Update();
}

TEST_F(SqliteRecordsTest, AWalkOfSeveralBatchesMeetsEachRecordOnceInOrder) {
  using Step = std::function<void(const std::string& current, cRecords& walk, cRecords& other)>;
  const struct {
    const char* name;
    // Runs after field 1 of the current record was noted, so a step that deletes or renames that
    // record doesn't alter `met`.
    Step at_each;
    std::vector<std::string> met;  // field 1 as the walk answers it
    std::vector<std::string> left;
  } cases[] = {
      {"nothing changes", [](const std::string&, cRecords&, cRecords&) {}, Names(kRecords),
       Names(kRecords)},
      {"another connection deletes records of batches not read yet",
       [](const std::string& current, cRecords&, cRecords& other) {
         if (current != Name(2)) return;
         // Takes the first record of the second batch, one inside it and the last of all, so the
         // walk must start a batch and reach its end with the expected record gone.
         for (const int i : {kSecond, kEarlier, kRecords}) DeleteElsewhere(other, Name(i));
       },
       Without(Names(kRecords), {Name(kSecond), Name(kEarlier), Name(kRecords)}),
       Without(Names(kRecords), {Name(kSecond), Name(kEarlier), Name(kRecords)})},
      {"another connection deletes a record of the batch read: met, but Resync finds it gone",
       [](const std::string& current, cRecords& walk, cRecords& other) {
         if (current == Name(kEarlier)) DeleteElsewhere(other, Name(kLater));
         if (current != Name(kLater)) return;
         // The name was still answered from the batch a moment ago. Once Resync has missed the
         // row, reading and setting both raise 3021, yet the walk goes on to the next record.
         EXPECT_FALSE(walk.Resync());
         EXPECT_EQ(RaisedBy([&] { walk.Value(2); }).Number(), 3021);
         EXPECT_EQ(RaisedBy([&] { walk.SetValue(2, Number(1)); }).Number(), 3021);
       },
       Names(kRecords), Without(Names(kRecords), {Name(kLater)})},
      {"another connection deletes a record of the batch read, which the walk then updates",
       [](const std::string& current, cRecords& walk, cRecords& other) {
         if (current == Name(kEarlier)) DeleteElsewhere(other, Name(kLater));
         if (current != Name(kLater)) return;
         // Setting a value succeeds because the file isn't consulted yet; Update is what finds the
         // row gone, with 3167 here and not 3021.
         walk.SetValue(2, Number(-1));
         EXPECT_EQ(RaisedBy([&] { walk.Update(); }).Number(), 3167);
       },
       Names(kRecords), Without(Names(kRecords), {Name(kLater)})},
      {"another connection changes a record of the batch read: Resync reads it, Update stores",
       [](const std::string& current, cRecords& walk, cRecords& other) {
         if (current == Name(kEarlier)) SetElsewhere(other, Name(kLater), 1, Text("elsewhere"));
         if (current != Name(kLater)) return;
         // Resync drops this pending value, so field 9 answers its stored text again below.
         walk.SetValue(9, Text("set before Resync"));
         ASSERT_TRUE(walk.Resync());
         EXPECT_EQ(walk.Value(1), Text("elsewhere"));
         EXPECT_EQ(walk.Value(9), Text("nine " + std::to_string(kLater)));
         walk.SetValue(2, Number(3100));
         // Stores field 2 without writing the old name back: "elsewhere" must survive here and in
         // the file.
         walk.Update();
         EXPECT_EQ(walk.Value(2), Number(3100));
         EXPECT_EQ(walk.Value(1), Text("elsewhere"));
       },
       Names(kRecords), Renamed(Names(kRecords), Name(kLater), "elsewhere")},
      {"another connection renames a record of a batch not read yet",
       [](const std::string& current, cRecords&, cRecords& other) {
         if (current == Name(2)) SetElsewhere(other, Name(kLater), 1, Text("renamed"));
       },
       Renamed(Names(kRecords), Name(kLater), "renamed"),
       Renamed(Names(kRecords), Name(kLater), "renamed")},
      {"records added meanwhile wait for the next walk",
       [](const std::string& current, cRecords& walk, cRecords& other) {
         // AddNew must leave the walk on its current record. Both additions come before the third
         // batch is read, and even that batch must not include them.
         if (current == Name(kBatch / 2)) walk.AddNew({{1, Text("new by walk")}});
         if (current == Name(kEarlier)) other.AddNew({{1, Text("new by other")}});
       },
       Names(kRecords), Plus(Names(kRecords), {"new by walk", "new by other"})},
      {"the walk deletes every record but the last of each batch",
       [](const std::string& current, cRecords& walk, cRecords&) {
         // Deleting the current record must not upset MoveNext, whether the next record is in the
         // same batch or not. The three spared records end the two full batches and the short last
         // one.
         if (current != Name(kBatch) && current != Name(2 * kBatch) && current != Name(kRecords)) {
           walk.Delete();
         }
       },
       Names(kRecords),
       {Name(kBatch), Name(2 * kBatch), Name(kRecords)}},
      {"the walk updates every record",
       [](const std::string& current, cRecords& walk, cRecords&) {
         walk.SetValue(1, Text(current + "+"));
         walk.Update();
         EXPECT_EQ(walk.Value(1), Text(current + "+"));
         // Dropping the "n" and parsing the rest turns "n0007" into 7, so the expected text is
         // "nine 7".
         EXPECT_EQ(walk.Value(9), Text("nine " + std::to_string(std::stoi(current.substr(1)))));
       },
       Names(kRecords),
       [] {
         auto names = Names(kRecords);
         for (auto& name : names) name += "+";
         return names;
       }()},
  };
  for (const auto& c : cases) {
    Fill(kRecords);
    auto walk = Open();
    auto other = Open();
    std::vector<std::string> met;
    for (walk->MoveFirst(); !walk->Eof(); walk->MoveNext()) {
      met.push_back(std::get<std::string>(walk->Value(1)));
      // `current` refers to an element of `met`, which stays valid because nothing is added to
      // `met` during the step.
      c.at_each(met.back(), *walk, *other);
    }
    EXPECT_EQ(met, c.met) << c.name;
    EXPECT_EQ(Left(), c.left) << c.name;
  }
}

// After the first batch, a batch holds only the fields asked for so far (here
// field 2, asked for on every record); a field first asked for later is read
// with its whole record then, and the batches after hold it too.
TEST_F(SqliteRecordsTest, AFieldFirstAskedForLaterInTheWalkIsReadWithItsRecord) {
  using Step = std::function<void(int i, cRecords& walk, cRecords& other)>;
  const struct {
    const char* name;
    Step at_each;  // on record i, after its field 2 was asked for
    std::vector<std::string> left;
  } cases[] = {
      {"fields 9 and 1 asked for now and then past the first batch",
       [](int i, cRecords& walk, cRecords&) {
         if (i <= kBatch) return;
         // Fields 9 and 1 are asked for on different records, 50 apart, so each is first asked for
         // separately.
         if (i % 100 == 0) {
           EXPECT_EQ(walk.Value(9), Text("nine " + std::to_string(i))) << i;
         }
         if (i % 100 == 50) {
           EXPECT_EQ(walk.Value(1), Text(Name(i))) << i;
         }
       },
       Names(kRecords)},
      {"a record changed elsewhere before field 9 of it is asked for",
       [](int i, cRecords& walk, cRecords& other) {
         if (i == kEarlier) {
           // The walk already holds field 2 of kLater but not field 9, so asking for field 9 there
           // is what brings in both changes.
           SetElsewhere(other, Name(kLater), 9, Text("changed"));
           SetElsewhere(other, Name(kLater), 2, Number(-1));
         }
         if (i != kLater) return;
         EXPECT_EQ(walk.Value(9), Text("changed"));
         EXPECT_EQ(walk.Value(2), Number(-1));  // the whole record as read now
       },
       Names(kRecords)},
      {"a record deleted elsewhere before field 9 of it is asked for",
       [](int i, cRecords& walk, cRecords& other) {
         if (i == kEarlier) DeleteElsewhere(other, Name(kLater));
         if (i != kLater) return;
         EXPECT_EQ(RaisedBy([&] { walk.Value(9); }).Number(), 3021);
         // Field 2 was answered just before this step, but the failed read for field 9 leaves the
         // record without any values. Eof stays false, so the walk keeps its place and can move
         // on.
         EXPECT_EQ(RaisedBy([&] { walk.Value(2); }).Number(), 3021);
         EXPECT_FALSE(walk.Eof());
       },
       Without(Names(kRecords), {Name(kLater)})},
      {"fields updated here, then others asked for",
       [](int i, cRecords& walk, cRecords&) {
         if (i != kLater) return;
         walk.SetValue(2, Number(-1));
         // Fill writes no field 3, so this adds a field. The later read for field 9 must return it
         // and the new field 2 as stored.
         walk.SetValue(3, Text("three"));
         walk.Update();
         EXPECT_EQ(walk.Value(9), Text("nine " + std::to_string(kLater)));
         EXPECT_EQ(walk.Value(2), Number(-1));
         EXPECT_EQ(walk.Value(3), Text("three"));
         EXPECT_EQ(walk.Value(1), Text(Name(kLater)));
       },
       Names(kRecords)},
  };
  std::vector<int> all(kRecords);
  for (int i = 0; i < kRecords; ++i) all[i] = i + 1;
  for (const auto& c : cases) {
    Fill(kRecords);
    auto walk = Open();
    auto other = Open();
    std::vector<int> met;
    for (walk->MoveFirst(); !walk->Eof(); walk->MoveNext()) {
      // Only field 2 is asked for here. Asking for the name as well would put field 1 in the later
      // batches and defeat the cases that first ask for it there.
      met.push_back(std::get<std::int32_t>(walk->Value(2)));
      c.at_each(met.back(), *walk, *other);
    }
    EXPECT_EQ(met, all) << c.name;
    EXPECT_EQ(Left(), c.left) << c.name;
  }
}

// Records too large for kBatchRecords of them to share a batch.
TEST_F(SqliteRecordsTest, LargeRecordsAreMetWholeAndInOrder) {
  constexpr int kLarge = 9;
  // Texts of a third of kBatchBytes each (hex doubles the blob): 3 a batch.
  const std::size_t blob = SqliteRecords::kBatchBytes / 6;
  Open();
  // The zero blobs give identical digits, so the id in front is what tells the texts apart and
  // exposes a swapped or repeated record.
  ExecuteOn(File(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(kLarge) +
                        ") INSERT INTO records (id) SELECT i FROM n;"
                        "INSERT INTO record_fields SELECT id, 1, 1, id || ':' || hex(zeroblob(" +
                        std::to_string(blob) + ")) FROM records;");
  const auto stored = Rows(File(), "SELECT value FROM record_fields ORDER BY record_id");
  // Without this check, a failed insert would leave two empty lists that compare equal.
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(kLarge));
  auto walk = Open();
  std::vector<std::string> met;
  for (walk->MoveFirst(); !walk->Eof(); walk->MoveNext()) {
    met.push_back(std::get<std::string>(walk->Value(1)));
  }
  EXPECT_TRUE(met == stored);  // (not printed: megabytes)
}

}  // namespace
}  // namespace korvel
