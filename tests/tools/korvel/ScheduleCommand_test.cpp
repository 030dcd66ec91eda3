// `korvel schedule` and `korvel queue` as a user runs them: a separate process
// on a private data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "platform/linux/stores/SqliteDataFile.h"
#include "platform/linux/stores/SqliteJobQueue.h"
#include "scheduler/ScheduledItem.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Runs the tool on a fresh home and data folder for each test. Commands share nothing but the
// files there, which the tests also read and write directly.
class KorvelSchedule : public ::testing::Test {
 protected:
  testing::ProgramResult Run(const std::vector<std::string>& arguments) {
    return testing::RunProgram(KORVEL_TOOL_PATH, arguments,
                               testing::PrivateHomeEnvironment(home_, data_));
  }
  // Every file under the data folder, with its bytes.
  std::map<std::string, std::string> DataFiles() const {
    // Maps each regular file's path to its content, so two snapshots are equal only when no file
    // was added, removed or altered. Folders are not recorded, and a missing data folder gives an
    // empty map.
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(data_)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_)) {
      if (entry.is_regular_file()) files[entry.path()] = ReadFileBytes(entry.path());
    }
    return files;
  }

  testing::TempFolder home_;
  // A data folder named by the setting exists before the tool is asked to use it.
  std::string data_ = [this] {
    // This initializer uses home_, so home_ must stay declared before data_. The trailing slash
    // lets file names be appended directly.
    const std::string folder = home_.File("korvel-data/");
    std::filesystem::create_directory(folder);
    return folder;
  }();
};

// The fields are identifier, note, time, date, repeats or not, repeat count, repeat unit, logs or
// not, and kind. "--repeat 2 weeks" gives yes, 2, 2, and an item that does not repeat has no, 0,
// 0. Seconds left out of a time become 00.
TEST_F(KorvelSchedule, AddedItemsAreListedInOrderWithTheirNineFields) {
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out, "");  // no kvschd.kvs yet
  const auto mailing = Run({"schedule", "add", "news-1", "2024-05-01", "09:30", "mailing",
                            "--repeat", "2", "weeks", "--logs", "--note", "Weekly news"});
  ASSERT_EQ(mailing.exit_status, 0) << mailing.err;
  const auto subscriber =
      Run({"schedule", "add", "subs", "2024-05-02", "23:59:59", "subscriber", "Account=main"});
  ASSERT_EQ(subscriber.exit_status, 0) << subscriber.err;
  // A kind may be given as a number; 3 has no name of its own and is listed as it is.
  ASSERT_EQ(Run({"schedule", "add", "other", "2024-12-31", "00:00", "3"}).exit_status, 0);

  const auto list = Run({"schedule", "list", "--tsv"});
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.out,
            "news-1\tWeekly news\t09:30:00\t2024-05-01\tyes\t2\t2\tyes\t1\n"
            "subs\t\t23:59:59\t2024-05-02\tno\t0\t0\tno\t5\n"
            "other\t\t00:00:00\t2024-12-31\tno\t0\t0\tno\t3\n");
}

TEST_F(KorvelSchedule, TheListIsATableForPeopleAndTheFieldsForScripts) {
  EXPECT_EQ(Run({"schedule", "list"}).out, "No items are scheduled.\n");
  const std::vector<std::vector<std::string>> adds = {
      {"news-1", "2024-05-01", "09:30", "mailing", "--repeat", "2", "weeks", "--logs", "--note",
       "Weekly news"},
      {"subs", "2024-05-02", "23:59:59", "subscriber"},
      {"other", "2024-12-31", "00:00", "3"},
      {"daily", "2024-06-01", "08:00", "mailing", "--repeat", "1", "days"},
      {"h", "2024-06-01", "08:00", "mailing", "--repeat", "12", "hours"},
  };
  for (const auto& add : adds) {
    std::vector<std::string> words = {"schedule", "add"};
    words.insert(words.end(), add.begin(), add.end());
    ASSERT_EQ(Run(words).exit_status, 0) << add[0];
  }
  // Items stand in the order they were added, not by date: "daily" in June follows "other" in
  // December. Columns are as wide as their longest entry, a row without a note has no trailing
  // spaces, and a count of 1 reads "every day".
  const auto table = Run({"schedule", "list"});
  EXPECT_EQ(table.exit_status, 0) << table.err;
  EXPECT_EQ(table.out,
            "ID      KIND        NEXT                 REPEAT          LOGS  NOTE\n"
            "news-1  mailing     2024-05-01 09:30:00  every 2 weeks   yes   Weekly news\n"
            "subs    subscriber  2024-05-02 23:59:59  once            no\n"
            "other   kind 3      2024-12-31 00:00:00  once            no\n"
            "daily   mailing     2024-06-01 08:00:00  every day       no\n"
            "h       mailing     2024-06-01 08:00:00  every 12 hours  no\n");
  // The script form keeps the plain numbers where the table has words: "every 12 hours" is yes,
  // 12, 0, and "kind 3" is 3.
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out,
            "news-1\tWeekly news\t09:30:00\t2024-05-01\tyes\t2\t2\tyes\t1\n"
            "subs\t\t23:59:59\t2024-05-02\tno\t0\t0\tno\t5\n"
            "other\t\t00:00:00\t2024-12-31\tno\t0\t0\tno\t3\n"
            "daily\t\t08:00:00\t2024-06-01\tyes\t1\t1\tno\t1\n"
            "h\t\t08:00:00\t2024-06-01\tyes\t12\t0\tno\t1\n");
}

// As the Scheduler's pass takes a finished item out: its job file, then its
// record, and never a file outside the job folder.
TEST_F(KorvelSchedule, RemoveTakesTheJobFileThenTheRecord) {
  ASSERT_EQ(Run({"schedule", "add", "news", "2024-05-01", "09:30", "mailing"}).exit_status, 0);
  ASSERT_EQ(Run({"schedule", "add", "subs", "2024-05-02", "10:00", "subscriber", "Account=a"})
                .exit_status,
            0);
  ASSERT_TRUE(std::filesystem::exists(data_ + "scheduler/news.job"));

  const auto removed = Run({"schedule", "remove", "news"});
  EXPECT_EQ(removed.exit_status, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(data_ + "scheduler/news.job"));
  EXPECT_TRUE(std::filesystem::exists(data_ + "scheduler/subs.job"));
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out,
            "subs\t\t10:00:00\t2024-05-02\tno\t0\t0\tno\t5\n");

  // The record is gone, so removing the item again is a failure with status 1, not a usage error.
  const auto unknown = Run({"schedule", "remove", "news"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.err, "korvel: no item 'news' is scheduled\n");

  // A job file that cannot be removed keeps the record: the order is the pass's.
  std::filesystem::remove(data_ + "scheduler/subs.job");
  // A folder takes the job file's place, with another inside it, because an empty folder could be
  // deleted as easily as a file.
  std::filesystem::create_directories(data_ + "scheduler/subs.job/in the way");
  const auto blocked = Run({"schedule", "remove", "subs"});
  EXPECT_EQ(blocked.exit_status, 1);
  EXPECT_NE(blocked.err.find("the item stays"), std::string::npos) << blocked.err;
  // The record is still listed, so the item was not half removed.
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out.rfind("subs\t", 0), 0u);
}

// The identifier would lead out of the job folder. The record must go all the same, and the file
// it points to must stay.
TEST_F(KorvelSchedule, RemovingAnItemWhoseIdentifierIsNoFileNameTouchesNoFile) {
  // Such an item can only come from another program writing the items file.
  ScheduledItem item;
  item.id = "../outside";
  item.date = *DateTime::Parse("2024-05-01");
  item.time = *DateTime::Parse("09:30:00");
  item.kind = kMailingItem;
  // Stored directly, because "schedule add" refuses an identifier with a slash.
  SqliteDataFile()
      .Open(data_, kScheduledItemsFile, cDataFile::kCreateIfMissing, "")
      ->AddNew(item.Fields());
  // Where the identifier would put its job file, through the job folder.
  std::filesystem::create_directory(data_ + "scheduler");
  // "scheduler/../outside.job" resolves to this file. The scheduler folder is created first
  // because the path would not resolve without it, and the test would then prove nothing.
  WriteFileBytes(data_ + "outside.job", "[Job]\r\n");

  const auto removed = Run({"schedule", "remove", "../outside"});
  EXPECT_EQ(removed.exit_status, 0) << removed.err;
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out, "");
  EXPECT_EQ(ReadFileBytes(data_ + "outside.job"), "[Job]\r\n");
}

// The two adds differ in date, time and profile, so a refused add that changed the record or the
// job file would show in the snapshots.
TEST_F(KorvelSchedule, ASecondItemWithTheSameIdentifierIsRefused) {
  ASSERT_EQ(Run({"schedule", "add", "news-1", "2024-05-01", "09:30", "mailing", "SendProfile=a"})
                .exit_status,
            0);
  const auto before = DataFiles();
  const auto again =
      Run({"schedule", "add", "news-1", "2024-06-01", "10:00", "mailing", "SendProfile=b"});
  EXPECT_EQ(again.exit_status, 2);
  EXPECT_NE(again.err.find("already scheduled"), std::string::npos) << again.err;
  EXPECT_EQ(DataFiles(), before);
}

// Units are accepted in the singular, in the plural or as the stored number itself; hours is 0 and
// years is 4.
TEST_F(KorvelSchedule, EachRepeatUnitIsStoredAsItsNumber) {
  const struct {
    const char* unit;
    const char* stored;
  } cases[] = {{"hours", "0"},  {"day", "1"},   {"weeks", "2"},
               {"months", "3"}, {"years", "4"}, {"3", "3"}};
  for (const auto& c : cases) {
    // A different identifier for each unit, since a repeated one would be refused.
    const std::string id = std::string("x-") + c.unit;
    ASSERT_EQ(Run({"schedule", "add", id, "2024-01-01", "10:00", "7", "--repeat", "5", c.unit})
                  .exit_status,
              0)
        << c.unit;
    const std::string out = Run({"schedule", "list", "--tsv"}).out;
    // The list grows with each case, so only its last line is compared. The search starts before
    // the final newline, which would otherwise be the one found.
    const std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_EQ(last, id + "\t\t10:00:00\t2024-01-01\tyes\t5\t" + c.stored + "\tno\t7\n") << c.unit;
  }
}

TEST_F(KorvelSchedule, JobFilesHoldTheKeyValuesAndAMailingsSchedule) {
  ASSERT_EQ(Run({"schedule", "add", "news-1", "2024-05-01", "09:30", "mailing", "--repeat", "2",
                 "days", "SendProfile=Default", "MessageFile=/home/u/news.msg"})
                .exit_status,
            0);
  // The given values come first in their order, then the schedule's four. Here ScheduledRepeat is
  // the unit (1 for days) and ScheduledInterval the count (2). Lines end in CR LF.
  EXPECT_EQ(ReadFileBytes(data_ + "scheduler/news-1.job"),
            "[Job]\r\nSendProfile=Default\r\nMessageFile=/home/u/news.msg\r\n"
            "ScheduledForDate=2024-05-01\r\nScheduledForTime=09:30:00\r\n"
            "ScheduledRepeat=1\r\nScheduledInterval=2\r\n");

  // Values given on the command line win over the schedule's own.
  ASSERT_EQ(Run({"schedule", "add", "once", "2024-05-01", "09:30:15", "1", "scheduledrepeat=0",
                 "ScheduledInterval=9"})
                .exit_status,
            0);
  // Keys are matched without regard to letter case: "scheduledrepeat" keeps its spelling and
  // suppresses the schedule's own ScheduledRepeat. Only the two values not given are added.
  EXPECT_EQ(ReadFileBytes(data_ + "scheduler/once.job"),
            "[Job]\r\nscheduledrepeat=0\r\nScheduledInterval=9\r\n"
            "ScheduledForDate=2024-05-01\r\nScheduledForTime=09:30:15\r\n");

  ASSERT_EQ(Run({"schedule", "add", "subs", "2024-05-02", "10:00", "subscriber", "Account=main",
                 "ShowSession=1"})
                .exit_status,
            0);
  // A subscriber's file has another section name and gets no schedule values.
  EXPECT_EQ(ReadFileBytes(data_ + "scheduler/subs.job"),
            "[Subscriber]\r\nAccount=main\r\nShowSession=1\r\n");

  // A subscriber item without values and an item of another kind have no job file.
  ASSERT_EQ(Run({"schedule", "add", "bare", "2024-05-02", "10:00", "subscriber"}).exit_status, 0);
  ASSERT_EQ(Run({"schedule", "add", "three", "2024-05-02", "10:00", "3"}).exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(data_ + "scheduler/bare.job"));
  EXPECT_FALSE(std::filesystem::exists(data_ + "scheduler/three.job"));
}

// Each case is wrong in one way, and the message must name the part at fault. Forms are strict:
// 2024-5-1 and 9:30 lack their leading zeros, and 2024-02-30 has the right form but is no day of
// the calendar. A KEY=VALUE pair is refused for kind 3.
TEST_F(KorvelSchedule, BadInputIsRefusedWithExit2AndWritesNothing) {
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"add", "", "2024-05-01", "09:30", "mailing"}, "ID"},
      {{"add", "a/b", "2024-05-01", "09:30", "mailing"}, "ID"},
      {{"add", ".", "2024-05-01", "09:30", "mailing"}, "ID"},
      {{"add", "..", "2024-05-01", "09:30", "mailing"}, "ID"},
      {{"add", "x", "2024-02-30", "09:30", "mailing"}, "DATE"},
      {{"add", "x", "2024-5-1", "09:30", "mailing"}, "DATE"},
      {{"add", "x", "2024-05-01 09:30", "09:30", "mailing"}, "DATE"},
      {{"add", "x", "2024-05-01", "24:00", "mailing"}, "TIME"},
      {{"add", "x", "2024-05-01", "9:30", "mailing"}, "TIME"},
      {{"add", "x", "2024-05-01", "09:30", "weekly"}, "KIND"},
      {{"add", "x", "2024-05-01", "09:30", "3", "Account=main"}, "KEY=VALUE"},
      {{"add", "x", "2024-05-01", "09:30", "1", "--repeat", "0", "days"}, "COUNT"},
      {{"add", "x", "2024-05-01", "09:30", "1", "--repeat", "2", "fortnights"}, "UNIT"},
      {{"add", "x", "2024-05-01", "09:30", "1", "--repeat", "2"}, "--repeat"},
      {{"add", "x", "2024-05-01", "09:30", "1", "--note"}, "--note"},
      {{"add", "x", "2024-05-01", "09:30", "1", "--later"}, "--later"},
      {{"add", "x", "2024-05-01", "09:30"}, "usage"},
      {{"list", "extra"}, "usage"},
      {{"list", "--tsv", "extra"}, "usage"},
      {{"remove"}, "usage"},
      {{"remove", "a", "b"}, "usage"},
      {{}, "usage"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"schedule"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const auto result = Run(words);
    const std::string shown = c.words.empty() ? "" : c.words.back();
    EXPECT_EQ(result.exit_status, 2) << shown;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << ": " << result.err;
    // An empty folder means that not even the items file or the job folder was created before the
    // refusal.
    EXPECT_TRUE(std::filesystem::is_empty(data_)) << shown;
  }
  EXPECT_EQ(Run({"queue"}).exit_status, 2);
}

// Both stores are filled with bytes that are no database. The commands must report that with
// status 1 and must not repair, replace or add to anything.
TEST_F(KorvelSchedule, FilesOfAnotherKindGiveTheErrorLineAndStayAsTheyWere) {
  std::filesystem::create_directories(data_);
  // The seed is fixed, so each run writes the same bytes and a failure can be repeated.
  std::mt19937 random(99);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  WriteFileBytes(data_ + "kvschd.kvs", noise);
  WriteFileBytes(data_ + "kvqueue.kvs", noise);
  const auto before = DataFiles();

  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"schedule", "list", "--tsv"},
       "3343\tcDataFile\t'" + data_ + "kvschd.kvs' is not a record file\n"},
      {{"schedule", "list"}, "3343\tcDataFile\t'" + data_ + "kvschd.kvs' is not a record file\n"},
      {{"schedule", "add", "x", "2024-05-01", "09:30", "mailing", "JobID=b"},
       "3343\tcDataFile\t'" + data_ + "kvschd.kvs' is not a record file\n"},
      {{"queue", "list"}, "3343\tcJobQueue\t'" + data_ + "kvqueue.kvs' is not a job queue\n"},
  };
  for (const auto& c : cases) {
    const auto result = Run(c.words);
    EXPECT_EQ(result.exit_status, 1) << c.words[0];
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(result.out, "");
    // For the add this also shows that no job file is left behind when the item cannot be stored.
    EXPECT_EQ(DataFiles(), before) << c.words[0];
  }
}

// The queue is filled in this process and then read by the tool in another, so the test covers
// what was really stored in the file.
TEST_F(KorvelSchedule, QueueListShowsTheStateAndEverySubmittedJob) {
  const auto empty = Run({"queue", "list"});
  EXPECT_EQ(empty.exit_status, 0);
  EXPECT_EQ(empty.out, "inactive\n");
  // Listing a queue that does not exist yet must not create its file.
  EXPECT_TRUE(std::filesystem::is_empty(data_));

  class FixedClock final : public Clock {
   public:
    // A fixed time makes the "submitted" line below predictable.
    DateTime Now() const override { return *DateTime::Parse("2024-03-01 08:00:00"); }
  } clock;
  std::filesystem::create_directories(data_);
  SqliteJobQueue queue(data_ + "kvqueue.kvs", clock);
  cMailingJob job;
  job.SetMessageFile("/home/u/news.msg");
  job.Set(JobProperty::ScheduledForDate, DateTime::Parse("2024-03-02"));
  job.Set(JobProperty::IsScheduled, true);
  queue.Submit(job);
  queue.Activate(2);

  const auto list = Run({"queue", "list"});
  EXPECT_EQ(list.exit_status, 0) << list.err;
  std::string expected = "active mode 2\njob 1 submitted 2024-03-01 08:00:00\n";
  // Builds the expected text from the job itself, one line for each entry of kJobProperties in
  // table order, so a property added to the table is covered without a change here.
  for (const auto& info : kJobProperties) {
    expected += "  " + std::string(info.name) + "=" + job.Text(info.property) + "\n";
  }
  EXPECT_EQ(list.out, expected);
  // These literal extracts check the format independently: the expected text above comes from the
  // job's own Text and would share a mistake made there. They show a False value and an empty one.
  EXPECT_NE(list.out.find("  MessageFile=/home/u/news.msg\n  IsSingleMailing=False\n"),
            std::string::npos);
  EXPECT_NE(list.out.find("  ScheduledForTime=\n  ScheduledForDate=2024-03-02\n"),
            std::string::npos);
}

// Several adds of one identifier at once: exactly one item, and its job file
// whole, holding the values of the add that won and nobody else's.
TEST_F(KorvelSchedule, RacingAddsOfOneIdentifierAddOneItemWithItsOwnJobFile) {
  // All eight processes are started before the first is waited for, so that their adds can
  // overlap. Each has its own SendProfile, which later tells whose job file was kept.
  std::vector<std::unique_ptr<testing::BackgroundProgram>> adds;
  for (int i = 0; i < 8; ++i) {
    adds.push_back(std::make_unique<testing::BackgroundProgram>(
        KORVEL_TOOL_PATH,
        std::vector<std::string>{"schedule", "add", "news", "2024-05-01", "09:30", "mailing",
                                 "SendProfile=p" + std::to_string(i)},
        testing::PrivateHomeEnvironment(home_, data_)));
  }
  std::vector<int> winners;
  for (int i = 0; i < 8; ++i) {
    const int status = adds[i]->Wait(60000);
    // A loser must end with 2, as for any identifier already scheduled; another status would mean
    // that the race itself caused an error.
    EXPECT_TRUE(status == 0 || status == 2) << status;
    if (status == 0) winners.push_back(i);
  }
  // Fatal on failure, because winners[0] is used below.
  ASSERT_EQ(winners.size(), 1u);
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out,
            "news\t\t09:30:00\t2024-05-01\tno\t0\t0\tno\t1\n");
  EXPECT_EQ(ReadFileBytes(data_ + "scheduler/news.job"),
            "[Job]\r\nSendProfile=p" + std::to_string(winners[0]) +
                "\r\nScheduledForDate=2024-05-01\r\nScheduledForTime=09:30:00\r\n"
                "ScheduledRepeat=0\r\nScheduledInterval=0\r\n");
  // No draft is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data_ + "scheduler"))
    names.push_back(entry.path().filename());
  // The folder must hold this one file and nothing else, so leftovers from the seven losers would
  // show under whatever name they had.
  EXPECT_EQ(names, std::vector<std::string>{"news.job"});
}

// A job file left by an add that was killed before its item was stored is
// replaced whole, never merged into the new one.
TEST_F(KorvelSchedule, AStaleJobFileIsReplacedNotMerged) {
  // The old file is for a mailing and the new item is a subscriber's, so a leftover section or key
  // would stand out in the comparison.
  std::filesystem::create_directory(data_ + "scheduler");
  WriteFileBytes(data_ + "scheduler/news.job",
                 "[Job]\r\nSendProfile=stale\r\nMessageFile=/old.msg\r\n");
  ASSERT_EQ(Run({"schedule", "add", "news", "2024-05-01", "09:30", "subscriber", "Account=a"})
                .exit_status,
            0);
  EXPECT_EQ(ReadFileBytes(data_ + "scheduler/news.job"), "[Subscriber]\r\nAccount=a\r\n");
}

// Every file an identifier names must fit a file name; the longest is the sent
// log, send-<id>.log, so 246 bytes is the most a 255-byte file name allows.
TEST_F(KorvelSchedule, IdentifiersAsLongAsTheirFilesAllowAndNoLonger) {
  // "send-" and ".log" add 9 bytes, and 246 + 9 = 255. The job file's name, with ".job", is
  // shorter at 250.
  const std::string longest(246, 'n');
  const auto fits =
      Run({"schedule", "add", longest, "2024-05-01", "09:30", "mailing", "SendProfile=a"});
  EXPECT_EQ(fits.exit_status, 0) << fits.err;
  EXPECT_TRUE(std::filesystem::exists(data_ + "scheduler/" + longest + ".job"));
  WriteFileBytes(data_ + "send-" + longest + ".log", " ");  // the sent log's name fits too

  const auto too_long =
      Run({"schedule", "add", longest + "n", "2024-05-01", "09:30", "mailing", "SendProfile=a"});
  EXPECT_EQ(too_long.exit_status, 2);
  EXPECT_NE(too_long.err.find("ID is 247 bytes long; at most 246 fit"), std::string::npos)
      << too_long.err;
  // With the extra letter and the tab this is the whole identifier field of the refused item; the
  // stored one has one letter fewer and cannot match.
  EXPECT_EQ(Run({"schedule", "list", "--tsv"}).out.find(longest + "n\t"), std::string::npos);
}

// A misspelt key is not an error: the item is added with status 0, and the warning goes to
// standard error. The suggestion works across letter case too, as "sendprofil" shows.
TEST_F(KorvelSchedule, AKeyThatIsNoJobPropertyIsAddedWithAWarningNamingTheNearest) {
  const struct {
    const char* kind;
    const char* pair;
    const char* warning;
  } cases[] = {
      {"mailing", "MesageFile=/x.msg",
       "'MesageFile' is not a key of a mailing job; did you mean "
       "'MessageFile'?"},
      {"mailing", "sendprofil=a", "did you mean 'SendProfile'?"},
      {"subscriber", "Acount=main",
       "'Acount' is not a key of a subscriber run; did you mean "
       "'Account'?"},
  };
  // Numbers the identifiers, since a second item with the same one would be refused.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pair);
    const auto added =
        Run({"schedule", "add", "i" + std::to_string(++n), "2024-05-01", "09:30", c.kind, c.pair});
    EXPECT_EQ(added.exit_status, 0);
    EXPECT_NE(added.err.find(c.warning), std::string::npos) << added.err;
  }
  const auto known = Run(
      {"schedule", "add", "ok", "2024-05-01", "09:30", "mailing", "messagefile=/x.msg", "JobID=J"});
  // "messagefile" counts as known despite its lower case, so nothing is written to standard error.
  EXPECT_EQ(known.err, "");
}

// A data folder named by the setting must exist: a mistyped setting is refused
// and grows no tree. The default data folder is made on first use.
TEST_F(KorvelSchedule, ADataFolderNamedByTheSettingMustExist) {
  // Two levels are missing, so the check below on "no such" would also notice a tool that created
  // only the parent folder.
  const std::string missing = home_.File("no such/korvel-data/");
  const auto refused = testing::RunProgram(
      KORVEL_TOOL_PATH, {"schedule", "add", "x", "2024-05-01", "09:30", "mailing", "JobID=a"},
      testing::PrivateHomeEnvironment(home_, missing));
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("the data folder '" + missing + "' (KORVEL_DATA_PATH) does not exist"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(home_.File("no such")));

  // With an empty setting the same command succeeds and creates the default folder under the
  // private home, down to the job file.
  const auto by_default = testing::RunProgram(
      KORVEL_TOOL_PATH, {"schedule", "add", "x", "2024-05-01", "09:30", "mailing", "JobID=a"},
      testing::PrivateHomeEnvironment(home_, ""));
  EXPECT_EQ(by_default.exit_status, 0) << by_default.err;
  EXPECT_TRUE(std::filesystem::exists(home_.File("data/korvel/scheduler/x.job")));
}

}  // namespace
}  // namespace korvel
