#include "platform/linux/stores/SqliteJobQueue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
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
    const auto* moment = std::get_if<std::optional<DateTime>>(&job.Get(info.property));
    properties.push_back(
        {std::string(info.name), std::string(KindName(info.kind)),
         moment && !*moment ? std::nullopt : std::optional<std::string>(job.Text(info.property))});
  }
  return properties;
}

void ExpectSame(const std::vector<SubmittedProperty>& stored,
                const std::vector<SubmittedProperty>& expected) {
  ASSERT_EQ(stored.size(), expected.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].name, expected[i].name) << i;
    EXPECT_EQ(stored[i].kind, expected[i].kind) << expected[i].name;
    EXPECT_EQ(stored[i].value, expected[i].value) << expected[i].name;
  }
}

class SqliteJobQueueTest : public ::testing::Test {
 protected:
  std::string File() const { return tmp_.File("kvqueue.kvs"); }

  TempFolder tmp_;
  SteppingClock clock_;
  SqliteJobQueue queue_{File(), clock_};
};

TEST_F(SqliteJobQueueTest, ASubmittedJobIsASnapshotOfEveryProperty) {
  cMailingJob job = FilledJob(1);
  EXPECT_EQ(queue_.Submit(job), 1);
  const auto first = Expected(job);
  job.SetMessageFile("/changed/after/submit.msg");
  job.Set(JobProperty::Sent, std::int32_t{99});
  job.Set(JobProperty::ScheduledForDate, std::optional<DateTime>());
  EXPECT_EQ(queue_.Submit(job), 2);
  EXPECT_EQ(queue_.Submit(cMailingJob()), 3);

  const auto jobs = SqliteJobQueue(File(), clock_).Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  const char* moments[] = {"2024-03-01 08:00:00", "2024-03-01 08:01:00", "2024-03-01 08:02:00"};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].number, static_cast<std::int32_t>(i + 1));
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
  EXPECT_EQ(Rows(File(), "SELECT active, mode, changed FROM queue_state"),
            std::vector<std::string>{"1|2|2024-03-01 08:00:00"});

  // The sending program stops the queue when it is done.
  Rows(File(), "UPDATE queue_state SET active = 0");
  EXPECT_FALSE(queue_.IsActive());
  EXPECT_TRUE(queue_.Activate(2));
  EXPECT_EQ(FilesIn(tmp_.Path()), std::vector<std::string>{"kvqueue.kvs"});
}

TEST_F(SqliteJobQueueTest, TheQueueFollowsTheFileAtItsPath) {
  queue_.Submit(cMailingJob());
  queue_.Activate(2);
  std::filesystem::remove(File());  // the sending program cleared the queue
  EXPECT_FALSE(queue_.IsActive());
  EXPECT_TRUE(queue_.Jobs().empty());
  EXPECT_TRUE(FilesIn(tmp_.Path()).empty());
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

TEST_F(SqliteJobQueueTest, AQueueInAMissingFolderIsNotCreated) {
  SqliteJobQueue queue(tmp_.File("gone/kvqueue.kvs"), clock_);
  EXPECT_FALSE(queue.IsActive());
  EXPECT_EQ(RaisedBy([&] { queue.Submit(cMailingJob()); }).Number(), 76);
  EXPECT_EQ(RaisedBy([&] { queue.Activate(2); }).Number(), 76);
  EXPECT_TRUE(FilesIn(tmp_.Path()).empty());
}

TEST_F(SqliteJobQueueTest, AFileThatIsNoJobQueueIsRefusedAndLeftAsItWas) {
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
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Submit", [&] { queue_.Submit(cMailingJob()); }},
      {"IsActive", [&] { queue_.IsActive(); }},
      {"Activate", [&] { queue_.Activate(2); }},
      {"Jobs", [&] { queue_.Jobs(); }},
  };
  for (const auto& c : cases) {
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

}  // namespace
}  // namespace korvel
