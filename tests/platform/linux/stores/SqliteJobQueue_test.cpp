/*
 * Exercises a job queue kept in one SQLite file, mostly by acting through one queue object and
 * then checking the result through a second object or with raw SQL on the same path, so that what
 * counts is what reached the disk. The fixture gives each test an empty temporary folder and a
 * clock that advances as it is read, which makes the expected timestamps depend on the order and
 * number of calls. Jobs are compared property by property with values taken from the job in
 * memory. The later tests cover occurrences, pairs of item id and due moment that let a repeated
 * pass find its work already recorded. They follow such a record through refused writes, a file
 * without the table, deletion by another program and racing threads.
 */
#include "platform/linux/stores/SqliteJobQueue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <latch>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/RaisedError.h"
#include "platform/linux/stores/SqliteDataFile.h"
#include "support/FilledJob.h"
#include "support/RaisedBy.h"
#include "support/SqliteRows.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using namespace std::chrono;
using testing::ExecuteOn;
using testing::FilesIn;
using testing::FilledJob;
using testing::RaisedBy;
using testing::ReadFileBytes;
using testing::Rows;
using testing::TempFolder;
using testing::WriteFileBytes;

// A clock that moves on a minute every time it is read.
class SteppingClock final : public Clock {
 public:
  // The first reading is 08:00:00, the second 08:01:00, the third 08:02:00, so a stored timestamp
  // tells which reading it came from. The counter is mutable because Now() is const, and it has no
  // lock, so threads must not share one clock.
  DateTime Now() const override {
    const auto now = DateTime(local_days{2024y / 3 / 1} + hours{8} + minutes{reads_});
    ++reads_;
    return now;
  }

 private:
  mutable int reads_ = 0;
};

// What the queue must hold for `job`: name, kind and text of every property.
std::vector<SubmittedProperty> Expected(const cMailingJob& job) {
  std::vector<SubmittedProperty> properties;
  for (const auto& info : kJobProperties) {
    // The pointer is null unless the property holds a date. An unset date is expected as no value
    // at all (NULL in the table), while an empty text stays an empty string, so the two must not
    // be mixed up.
    const auto* moment = std::get_if<std::optional<DateTime>>(&job.Get(info.property));
    properties.push_back(
        {std::string(info.name), std::string(KindName(info.kind)),
         moment && !*moment ? std::nullopt : std::optional<std::string>(job.Text(info.property))});
  }
  return properties;
}

// The comparison goes by index, so the order of the properties counts too. Expected() gives them
// in the order of kJobProperties.
void ExpectSame(const std::vector<SubmittedProperty>& stored,
                const std::vector<SubmittedProperty>& expected) {
  // Stops this helper before the loop can index past the shorter list. An ASSERT here returns from
  // the helper only, and the calling test carries on.
  ASSERT_EQ(stored.size(), expected.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].name, expected[i].name) << i;
    EXPECT_EQ(stored[i].kind, expected[i].kind) << expected[i].name;
    EXPECT_EQ(stored[i].value, expected[i].value) << expected[i].name;
  }
}

// GoogleTest builds a new fixture for every test, so each one starts with an empty folder, no
// queue file and a clock at 08:00:00.
class SqliteJobQueueTest : public ::testing::Test {
 protected:
  std::string File() const { return tmp_.File("kvqueue.kvs"); }

  TempFolder tmp_;
  SteppingClock clock_;
  // Must stay below tmp_ and clock_: members are initialised in the order they are declared, and
  // File() already needs the folder. The tests that expect an empty folder also rely on
  // construction alone creating no file.
  SqliteJobQueue queue_{File(), clock_};
};

TEST_F(SqliteJobQueueTest, ASubmittedJobIsASnapshotOfEveryProperty) {
  cMailingJob job = FilledJob(1);
  EXPECT_EQ(queue_.Submit(job), 1);
  const auto first = Expected(job);
  // These changes come after the first submission. Job 1 must still match the list taken before
  // them, and job 2 must show them, including the date that is now unset.
  job.SetMessageFile("/changed/after/submit.msg");
  job.Set(JobProperty::Sent, std::int32_t{99});
  job.Set(JobProperty::ScheduledForDate, std::optional<DateTime>());
  EXPECT_EQ(queue_.Submit(job), 2);
  EXPECT_EQ(queue_.Submit(cMailingJob()), 3);

  // A second queue object reads the jobs back, so nothing held in memory by queue_ can make the
  // check pass.
  const auto jobs = SqliteJobQueue(File(), clock_).Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  const char* moments[] = {"2024-03-01 08:00:00", "2024-03-01 08:01:00", "2024-03-01 08:02:00"};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].number, static_cast<std::int32_t>(i + 1));
    // Submitting takes one clock reading per job. A second reading inside Submit would move job 2
    // from 08:01:00 to 08:02:00 and fail here.
    EXPECT_EQ(jobs[i].submitted, *DateTime::Parse(moments[i]));
    EXPECT_FALSE(jobs[i].sent);
  }
  ExpectSame(jobs[0].properties, first);
  ExpectSame(jobs[1].properties, Expected(job));
  ExpectSame(jobs[2].properties, Expected(cMailingJob()));

  // The rows as the sending program reads them.
  EXPECT_EQ(Rows(File(), "SELECT number, submitted, sent FROM jobs"),
            (std::vector<std::string>{"1|2024-03-01 08:00:00|NULL", "2|2024-03-01 08:01:00|NULL",
                                      "3|2024-03-01 08:02:00|NULL"}));
  EXPECT_EQ(Rows(File(),
                 "SELECT position, name, kind, value FROM job_properties "
                 "WHERE job_number = 3 AND position IN (1, 4, 5, 10, 21, 35)"),
            (std::vector<std::string>{"1|JobID|text|", "4|MessageFile|text|",
                                      "5|IsSingleMailing|yes/no|False",
                                      "10|ScheduledForDate|date/time|NULL",
                                      "21|BCCSplit|whole number|0", "35|Filtered|whole number|0"}));
  EXPECT_EQ(Rows(File(), "SELECT value FROM job_properties WHERE job_number = 1 AND position = 2"),
            std::vector<std::string>{"2024-04-11 01:41:00"});
}

// Activate returns true when it turned the queue on and false when it was on already. In the
// second case the stored mode stays as it was: 2 here, although 3 was asked for.
TEST_F(SqliteJobQueueTest, ActivateStartsTheQueueOnceAndKeepsItsMode) {
  EXPECT_FALSE(queue_.IsActive());
  EXPECT_TRUE(FilesIn(tmp_.Path()).empty());  // reading a missing queue makes none
  EXPECT_TRUE(queue_.Jobs().empty());
  EXPECT_FALSE(queue_.State().active);

  EXPECT_TRUE(queue_.Activate(2));
  EXPECT_TRUE(queue_.IsActive());
  EXPECT_FALSE(queue_.Activate(3));
  SqliteJobQueue other(File(), clock_);
  EXPECT_TRUE(other.IsActive());
  EXPECT_EQ(other.State().mode, 2);
  // The time is the clock's first reading, so the calls to IsActive, Jobs and State before
  // Activate took none, and the refused Activate(3) did not renew it.
  EXPECT_EQ(Rows(File(), "SELECT active, mode, changed FROM queue_state"),
            std::vector<std::string>{"1|2|2024-03-01 08:00:00"});

  // The sending program stops the queue when it is done.
  Rows(File(), "UPDATE queue_state SET active = 0");
  // The same object sees a change made through another connection, so the state is read from the
  // file on each call and not remembered.
  EXPECT_FALSE(queue_.IsActive());
  EXPECT_TRUE(queue_.Activate(2));
  // No journal or other side file may remain beside the queue once the calls have returned.
  EXPECT_EQ(FilesIn(tmp_.Path()), std::vector<std::string>{"kvqueue.kvs"});
}

// On Linux a deleted file stays readable through a descriptor that is still open. A queue object
// that held its connection between calls would go on reporting the old state and write jobs into a
// file nobody else can see.
TEST_F(SqliteJobQueueTest, TheQueueFollowsTheFileAtItsPath) {
  queue_.Submit(cMailingJob());
  queue_.Activate(2);
  std::filesystem::remove(File());  // the sending program cleared the queue
  EXPECT_FALSE(queue_.IsActive());
  EXPECT_TRUE(queue_.Jobs().empty());
  EXPECT_TRUE(FilesIn(tmp_.Path()).empty());
  // The number is 1 again because the numbering lives in the file and went with it.
  EXPECT_EQ(queue_.Submit(FilledJob(2)), 1);
  ExpectSame(SqliteJobQueue(File(), clock_).Jobs().at(0).properties, Expected(FilledJob(2)));
}

TEST_F(SqliteJobQueueTest, JobsMarkedSentByAnotherProgramReadBackSo) {
  queue_.Submit(cMailingJob());
  queue_.Submit(cMailingJob());
  Rows(File(), "UPDATE jobs SET sent = '2024-03-01 09:30:00' WHERE number = 1");
  const auto jobs = queue_.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].sent, DateTime::Parse("2024-03-01 09:30:00"));
  EXPECT_FALSE(jobs[1].sent);
}

// Without the folder, questions are answered with false, while calls that have to write raise
// error 76. The queue creates its file when needed but not the folder above it.
TEST_F(SqliteJobQueueTest, AQueueInAMissingFolderIsNotCreated) {
  SqliteJobQueue queue(tmp_.File("gone/kvqueue.kvs"), clock_);
  EXPECT_FALSE(queue.IsActive());
  EXPECT_EQ(RaisedBy([&] { queue.Submit(cMailingJob()); }).Number(), 76);
  EXPECT_EQ(RaisedBy([&] { queue.Activate(2); }).Number(), 76);
  const Occurrence occurrence{"news", *DateTime::Parse("2024-03-04 09:00:00")};
  EXPECT_FALSE(queue.WasRecorded(occurrence));
  EXPECT_EQ(RaisedBy([&] { queue.SubmitOnce(cMailingJob(), occurrence); }).Number(), 76);
  EXPECT_EQ(RaisedBy([&] { queue.RecordStart(occurrence); }).Number(), 76);
  EXPECT_TRUE(FilesIn(tmp_.Path()).empty());
}

// Each of the three foreign files is put through all seven calls, reading and writing alike. Every
// call has to raise 3343 and name the file, and the bytes are compared after the last call, so a
// change by any of them shows up.
TEST_F(SqliteJobQueueTest, AFileThatIsNoJobQueueIsRefusedAndLeftAsItWas) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(77);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"random bytes", [&] { WriteFileBytes(File(), noise); }},
      {"another program's database",
       [&] { ExecuteOn(File(), "CREATE TABLE jobs (number INTEGER PRIMARY KEY, what TEXT)"); }},
      {"a record file",
       [&] {
         SqliteDataFile().Open(tmp_.Path(), "kvqueue.kvs", cDataFile::kCreateIfMissing, "");
       }},
  };
  const Occurrence news{"news", DateTime()};
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Submit", [&] { queue_.Submit(cMailingJob()); }},
      {"IsActive", [&] { queue_.IsActive(); }},
      {"Activate", [&] { queue_.Activate(2); }},
      {"Jobs", [&] { queue_.Jobs(); }},
      {"WasRecorded", [&] { queue_.WasRecorded(news); }},
      {"SubmitOnce", [&] { queue_.SubmitOnce(cMailingJob(), news); }},
      {"RecordStart", [&] { queue_.RecordStart(news); }},
  };
  for (const auto& c : cases) {
    // Clears the file of the previous case. In the first case there is none, which remove()
    // reports by returning false and not by throwing.
    std::filesystem::remove(File());
    c.make();
    const std::string before = ReadFileBytes(File());
    for (const auto& [call, work] : calls) {
      const auto error = RaisedBy(work);
      EXPECT_EQ(error.Number(), 3343) << c.name << ", " << call;
      EXPECT_EQ(error.Source(), "cJobQueue") << c.name << ", " << call;
      EXPECT_NE(error.Description().find(File()), std::string::npos) << error.Description();
    }
    EXPECT_EQ(ReadFileBytes(File()), before) << c.name;
    EXPECT_EQ(FilesIn(tmp_.Path()), std::vector<std::string>{"kvqueue.kvs"}) << c.name;
  }
}

// --- Occurrences: each handled at most once --------------------------------

Occurrence At(std::string item_id, const char* due) {
  // The text must be a valid moment, since the parsed result is dereferenced without a check.
  return Occurrence{std::move(item_id), *DateTime::Parse(due)};
}

// The count comes back as text, so callers compare it with "1" and not 1. The table name is joined
// into the SQL as it stands and has to be a plain identifier.
std::string Count(const std::string& path, const std::string& table) {
  const auto rows = Rows(path, "SELECT count(*) FROM " + table);
  return rows.empty() ? "" : rows[0];
}

// An occurrence is identified by the exact id and the exact moment. Ids are neither trimmed nor
// folded in case, and one second's difference makes another occurrence.
TEST_F(SqliteJobQueueTest, AnOccurrenceIsSubmittedOnceAndAnyOtherIsNew) {
  const Occurrence first = At("Weekly news", "2024-03-04 09:00:00");
  const struct {
    const char* name;
    Occurrence second;
    bool is_new;
  } cases[] = {
      {"the same item and moment", At("Weekly news", "2024-03-04 09:00:00"), false},
      {"a second later", At("Weekly news", "2024-03-04 09:00:01"), true},
      {"the same time a day later", At("Weekly news", "2024-03-05 09:00:00"), true},
      {"an id differing in case", At("weekly news", "2024-03-04 09:00:00"), true},
      {"an id with a space more", At("Weekly news ", "2024-03-04 09:00:00"), true},
      {"another item", At("Monthly", "2024-03-04 09:00:00"), true},
  };
  // For "a second later", the second occurrence is unknown after the first is stored, is submitted
  // as job 2, and a third attempt gets no number, leaving two jobs and two records. For "the same
  // item and moment", it is known at once, the second attempt gets no number, and one job and one
  // record remain.
  for (const auto& c : cases) {
    // A folder of its own lets every case start its job numbers at 1 and keeps the records of
    // earlier cases out.
    TempFolder tmp;
    const std::string file = tmp.File("kvqueue.kvs");
    SqliteJobQueue queue(file, clock_);
    EXPECT_FALSE(queue.WasRecorded(c.second)) << c.name;
    EXPECT_EQ(queue.SubmitOnce(FilledJob(1), first), 1) << c.name;
    EXPECT_EQ(queue.WasRecorded(c.second), !c.is_new) << c.name;

    const auto second = queue.SubmitOnce(FilledJob(2), c.second);
    EXPECT_EQ(second, c.is_new ? std::optional<std::int32_t>(2) : std::nullopt) << c.name;
    EXPECT_TRUE(queue.WasRecorded(c.second)) << c.name;
    // Asked again through another connection, as the next pass would.
    EXPECT_EQ(SqliteJobQueue(file, clock_).SubmitOnce(FilledJob(3), c.second), std::nullopt)
        << c.name;
    const auto jobs = queue.Jobs();
    ASSERT_EQ(jobs.size(), c.is_new ? 2u : 1u) << c.name;
    ExpectSame(jobs[0].properties, Expected(FilledJob(1)));
    if (c.is_new) ExpectSame(jobs[1].properties, Expected(FilledJob(2)));
    EXPECT_EQ(Count(file, "occurrences"), c.is_new ? "2" : "1") << c.name;
  }
}

// The clock is read once per successful call: 08:00:00 for the job by hand, 08:01:00 for the
// mailing, 08:02:00 for the run. The mailing's job and its record share 08:01:00, so SubmitOnce
// has to use one reading for both.
TEST_F(SqliteJobQueueTest, TheOccurrenceTableSaysWhatWasDoneForEachOccurrence) {
  const Occurrence mailing = At("news", "2024-03-04 09:00:00");
  const Occurrence run = At("subscribe", "2024-03-04 09:30:00");
  EXPECT_EQ(queue_.Submit(cMailingJob()), 1);  // by hand: no occurrence
  EXPECT_EQ(queue_.SubmitOnce(cMailingJob(), mailing), 2);
  EXPECT_TRUE(queue_.RecordStart(run));

  // Either kind of record stands for the occurrence, whichever call asks.
  EXPECT_FALSE(queue_.RecordStart(run));
  EXPECT_FALSE(queue_.RecordStart(mailing));
  EXPECT_EQ(queue_.SubmitOnce(cMailingJob(), run), std::nullopt);
  EXPECT_TRUE(queue_.WasRecorded(run));
  EXPECT_TRUE(queue_.WasRecorded(mailing));
  // The job by hand and the mailing make two. The SubmitOnce refused because of the recorded run
  // must not leave a job behind.
  EXPECT_EQ(queue_.Jobs().size(), 2u);

  // The rows as another program reads them; a mailing's occurrence is
  // recorded at the moment its job was submitted.
  EXPECT_EQ(Rows(File(),
                 "SELECT item_id, due, kind, job_number, recorded FROM occurrences "
                 "ORDER BY item_id"),
            (std::vector<std::string>{"news|2024-03-04 09:00:00|mailing|2|2024-03-01 08:01:00",
                                      "subscribe|2024-03-04 09:30:00|subscriber run|NULL|"
                                      "2024-03-01 08:02:00"}));
  EXPECT_EQ(Rows(File(), "SELECT submitted FROM jobs WHERE number = 2"),
            std::vector<std::string>{"2024-03-01 08:01:00"});
}

TEST_F(SqliteJobQueueTest, AskingAboutAnOccurrenceCreatesNothing) {
  const Occurrence occurrence = At("news", "2024-03-04 09:00:00");
  EXPECT_FALSE(queue_.WasRecorded(occurrence));
  EXPECT_TRUE(FilesIn(tmp_.Path()).empty());

  queue_.Activate(2);  // a queue that never recorded an occurrence
  // Comparing the whole file catches even a table quietly added while answering, which a check of
  // the result alone would miss.
  const std::string before = ReadFileBytes(File());
  EXPECT_FALSE(queue_.WasRecorded(occurrence));
  EXPECT_FALSE(SqliteJobQueue(File(), clock_).WasRecorded(occurrence));
  EXPECT_EQ(ReadFileBytes(File()), before);
  EXPECT_EQ(FilesIn(tmp_.Path()), std::vector<std::string>{"kvqueue.kvs"});
}

// A queue as a build from before the occurrence table wrote it, with one job.
void MakeQueueWithoutOccurrences(const std::string& path) {
  // The script is one transaction, closed by the COMMIT added at the end. It leaves an active
  // queue in mode 2 and one job already sent, values that the test using it expects to find
  // unchanged.
  std::string sql =
      "BEGIN; PRAGMA application_id = 1266043505;"
      "CREATE TABLE korvel_format (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO korvel_format VALUES ('format', 'korvel job queue'), ('version', '1');"
      "CREATE TABLE queue_state (id INTEGER PRIMARY KEY CHECK (id = 1),"
      "  active INTEGER NOT NULL, mode INTEGER NOT NULL, changed TEXT);"
      "INSERT INTO queue_state VALUES (1, 1, 2, '2024-02-29 07:00:00');"
      "CREATE TABLE jobs (number INTEGER PRIMARY KEY AUTOINCREMENT,"
      "  submitted TEXT NOT NULL, sent TEXT);"
      "CREATE TABLE job_properties ("
      "  job_number INTEGER NOT NULL REFERENCES jobs (number),"
      "  position INTEGER NOT NULL CHECK (position BETWEEN 1 AND 35),"
      "  name TEXT NOT NULL, kind TEXT NOT NULL, value TEXT,"
      "  PRIMARY KEY (job_number, position)) WITHOUT ROWID;"
      "INSERT INTO jobs VALUES (1, '2024-02-29 07:00:00', '2024-02-29 07:05:00');";
  // Positions count from 1, so index 0 is stored as position 1, in keeping with the CHECK on the
  // table. Every value is the text 'old', whatever its kind, which makes the old job easy to tell
  // from a new one.
  for (std::size_t i = 0; i < kJobProperties.size(); ++i) {
    sql += "INSERT INTO job_properties VALUES (1, " + std::to_string(i + 1) + ", '" +
           std::string(kJobProperties[i].name) + "', '" +
           std::string(KindName(kJobProperties[i].kind)) + "', 'old');";
  }
  ExecuteOn(path, sql + "COMMIT;");
}

// Asking about an occurrence leaves such a file byte for byte as it was. The table is added by the
// first call that has something to record, here SubmitOnce, whose job gets number 2 after the old
// job 1.
TEST_F(SqliteJobQueueTest, AQueueMadeBeforeTheOccurrenceTableGetsItWithItsMarkersKept) {
  MakeQueueWithoutOccurrences(File());
  const Occurrence occurrence = At("news", "2024-03-04 09:00:00");
  const std::string before = ReadFileBytes(File());
  EXPECT_FALSE(queue_.WasRecorded(occurrence));
  EXPECT_EQ(ReadFileBytes(File()), before);

  EXPECT_EQ(queue_.SubmitOnce(FilledJob(1), occurrence), 2);
  EXPECT_TRUE(queue_.WasRecorded(occurrence));
  EXPECT_FALSE(SqliteJobQueue(File(), clock_).SubmitOnce(FilledJob(2), occurrence));

  // What a reader of the queue checks is as it was.
  const std::string after = ReadFileBytes(File());
  // Bytes 18 and 19 of an SQLite header hold the write and read format versions. Both are 1 with a
  // rollback journal and 2 in WAL mode, so this fails if the file was switched to WAL.
  EXPECT_EQ(after.substr(18, 2), std::string("\x01\x01", 2));  // rollback journal
  EXPECT_EQ(Rows(File(), "PRAGMA application_id"), std::vector<std::string>{"1266043505"});
  EXPECT_EQ(Rows(File(), "SELECT name, value FROM korvel_format ORDER BY name"),
            (std::vector<std::string>{"format|korvel job queue", "version|1"}));
  EXPECT_EQ(Rows(File(), "SELECT active, mode, changed FROM queue_state"),
            std::vector<std::string>{"1|2|2024-02-29 07:00:00"});
  const auto jobs = SqliteJobQueue(File(), clock_).Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].sent, DateTime::Parse("2024-02-29 07:05:00"));
  EXPECT_EQ(jobs[0].properties.at(0).value, "old");
  ExpectSame(jobs[1].properties, Expected(FilledJob(1)));
  EXPECT_EQ(Rows(File(), "SELECT item_id, job_number FROM occurrences"),
            std::vector<std::string>{"news|2"});
}

// RAISE(ABORT) undoes the statement it stops but leaves the transaction open with its earlier
// changes. The queue therefore has to roll back by itself, or rows written before the refusal
// could survive.
TEST_F(SqliteJobQueueTest, AJobAndItsOccurrenceAreStoredTogetherOrNotAtAll) {
  const Occurrence occurrence = At("news", "2024-03-04 09:00:00");
  const struct {
    const char* name;
    const char* refusal;  // a trigger another program might have left
  } cases[] = {
      {"the job's last property refused",
       "CREATE TRIGGER refuse BEFORE INSERT ON job_properties WHEN NEW.position = 35 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END"},
      {"the occurrence refused",
       "CREATE TRIGGER refuse BEFORE INSERT ON occurrences "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(File());
    // The trigger on occurrences can be created only once that table exists. This record stays in
    // the file, which is why the count after the failure is 1 and not 0.
    ASSERT_TRUE(queue_.RecordStart(At("subscribe", "2024-03-04 08:00:00")));  // makes the table
    ExecuteOn(File(), c.refusal);

    const auto error = RaisedBy([&] { queue_.SubmitOnce(FilledJob(1), occurrence); });
    EXPECT_EQ(error.Number(), 75) << c.name;
    EXPECT_EQ(error.Source(), "cJobQueue") << c.name;
    EXPECT_NE(error.Description().find(File()), std::string::npos) << error.Description();
    EXPECT_EQ(Count(File(), "jobs"), "0") << c.name;
    EXPECT_EQ(Count(File(), "job_properties"), "0") << c.name;
    EXPECT_EQ(Count(File(), "occurrences"), "1") << c.name;
    EXPECT_FALSE(queue_.WasRecorded(occurrence)) << c.name;

    ExecuteOn(File(), "DROP TRIGGER refuse");
    // The retry gets number 1, so the failed attempt used up no job number, and it is not mistaken
    // for a repeat.
    EXPECT_EQ(queue_.SubmitOnce(FilledJob(1), occurrence), 1) << c.name;
    EXPECT_EQ(Count(File(), "job_properties"), "35") << c.name;
  }
}

TEST_F(SqliteJobQueueTest, ARefusedStartIsNotRecorded) {
  const Occurrence run = At("subscribe", "2024-03-04 08:00:00");
  // Another item's record creates the table the trigger needs, without recording the run under
  // test.
  ASSERT_TRUE(queue_.RecordStart(At("other", "2024-03-04 08:00:00")));
  ExecuteOn(File(),
            "CREATE TRIGGER refuse BEFORE INSERT ON occurrences "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(RaisedBy([&] { queue_.RecordStart(run); }).Number(), 75);
  EXPECT_FALSE(queue_.WasRecorded(run));
  ExecuteOn(File(), "DROP TRIGGER refuse");
  EXPECT_TRUE(queue_.RecordStart(run));
}

TEST_F(SqliteJobQueueTest, TheSendingProgramMayDeleteTheJobButNotItsOccurrence) {
  const Occurrence occurrence = At("news", "2024-03-04 09:00:00");
  ASSERT_EQ(queue_.SubmitOnce(cMailingJob(), occurrence), 1);
  // With foreign keys enforced, the properties have to go before the job they refer to. The
  // occurrence still names job 1 at that point, and this must not stop the deletion.
  ExecuteOn(File(),
            "PRAGMA foreign_keys = ON; BEGIN IMMEDIATE;"
            "DELETE FROM job_properties WHERE job_number = 1; DELETE FROM jobs WHERE number = 1;"
            "COMMIT;");
  EXPECT_TRUE(queue_.Jobs().empty());
  EXPECT_TRUE(queue_.WasRecorded(occurrence));
  // The record alone decides. If SubmitOnce looked for the job instead, a mailing already cleared
  // away would be queued a second time.
  EXPECT_EQ(queue_.SubmitOnce(cMailingJob(), occurrence), std::nullopt);
  EXPECT_TRUE(queue_.Jobs().empty());
}

// Records live in the queue file and nowhere else, so deleting the file makes the same occurrence
// new again, with job number 1.
TEST_F(SqliteJobQueueTest, AQueueRemovedWholeHasForgottenItsOccurrences) {
  const Occurrence occurrence = At("news", "2024-03-04 09:00:00");
  ASSERT_EQ(queue_.SubmitOnce(cMailingJob(), occurrence), 1);
  std::filesystem::remove(File());
  EXPECT_FALSE(queue_.WasRecorded(occurrence));
  EXPECT_EQ(queue_.SubmitOnce(cMailingJob(), occurrence), 1);
}

// Connections racing as passes in separate processes would: each has its own
// queue object on the same path. The first round also races to create the file.
TEST_F(SqliteJobQueueTest, ConnectionsRacingForOneOccurrenceStoreOneJob) {
  // In each round six threads submit the same occurrence. One must get a number, and the other
  // five must get an empty result, not an error about a busy or half-created file.
  constexpr int kRacers = 6;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    // Round 0 gives 2024-03-01, round 3 gives 2024-03-04. The day is built from a single digit, so
    // this form holds for up to nine rounds.
    const Occurrence occurrence =
        At("news", ("2024-03-0" + std::to_string(round + 1) + " 09:00:00").c_str());
    // Holds every thread until all six have built their queue objects, so that the submissions
    // start close together. A latch cannot be reset, hence a new one per round.
    std::latch start(kRacers);
    // Each thread writes only to its own index, and the results are read after the joins, so no
    // lock is needed.
    std::vector<std::optional<std::int32_t>> numbers(kRacers);
    std::vector<std::string> errors(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
      // The index is captured by value because the loop changes it while the threads run.
      racers.emplace_back([&, i] {
        SteppingClock clock;
        SqliteJobQueue queue(File(), clock);
        start.arrive_and_wait();
        try {
          numbers[i] = queue.SubmitOnce(FilledJob(i + 1), occurrence);
        } catch (const RaisedError& error) {
          errors[i] = error.Description();
        }
      });
    }
    for (auto& racer : racers) racer.join();
    int submitted = 0;
    for (int i = 0; i < kRacers; ++i) {
      EXPECT_EQ(errors[i], "") << "round " << round << ", racer " << i;
      if (numbers[i]) {
        ++submitted;
        // The file is kept between rounds and each adds one job, so the winner of round 2 gets
        // number 3. The counts below grow in the same way.
        EXPECT_EQ(*numbers[i], round + 1) << "round " << round;
      }
    }
    EXPECT_EQ(submitted, 1) << "round " << round;
    EXPECT_EQ(Count(File(), "jobs"), std::to_string(round + 1)) << "round " << round;
    EXPECT_EQ(Count(File(), "occurrences"), std::to_string(round + 1)) << "round " << round;
  }
}

}  // namespace
}  // namespace korvel
