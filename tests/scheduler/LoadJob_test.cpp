// Loading job files from real folders through the real settings-file reader,
// file system and host environment; only the clock is a stand-in, stepping a
// second each time it is asked so that every reading of "now" is told apart.
#include "scheduler/LoadJob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/RaisedError.h"
#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "shared/modTools.h"
#include "support/FilledJob.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using namespace std::chrono;
using testing::FilesIn;
using testing::FilledJob;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

DateTime At(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return DateTime::FromDateAndTime(year{y} / month{mo} / day{d},
                                   hours{h} + minutes{mi} + seconds{s});
}

// Hands out the start moment first and one second more at each further call, and keeps every
// moment it handed out. Now() is const in the Clock interface, so the state it changes has to be
// mutable.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(DateTime start) : next_(start) {}
  DateTime Now() const override {
    // The moment is recorded before next_ moves on, so the last element is the one this call
    // returns.
    issued_.push_back(next_);
    next_ = DateTime(next_.Value() + seconds{1});
    return issued_.back();
  }
  // The readings in the order they were made, so that a test can work out from the position which
  // reading ended up in which property.
  const std::vector<DateTime>& Issued() const { return issued_; }

 private:
  mutable DateTime next_;
  mutable std::vector<DateTime> issued_;
};

// A host environment component that names a fixed message folder, or cannot
// be reached at all; every other question is one LoadJob must not ask.
class MessageFolderHost final : public HostEnvironment {
 public:
  // No value means the component cannot be reached; an empty string means it answers but names no
  // folder. The two lead LoadJob to different results, so they must not be folded into one.
  explicit MessageFolderHost(std::optional<std::string> folder) : folder_(std::move(folder)) {}
  std::string JobMessagePath() const override {
    if (!folder_) throw RaisedError(429, "cEnvironment", "component unavailable");
    return *folder_;
  }
  std::string DataPath() const override { return Unexpected(); }
  std::string ProgramPath() const override { return Unexpected(); }
  std::string MailerPath() const override { return Unexpected(); }
  std::string SubscriberProgramPath() const override { return Unexpected(); }
  std::int32_t RegistryRoot() const override {
    // Records the failure without ending the test, so a value still has to be returned;
    // Unexpected() does the same for the text answers.
    ADD_FAILURE() << "unexpected question";
    return 0;
  }
  std::string DocumentsPath() const override { return Unexpected(); }
  std::string WorkPath() const override { return Unexpected(); }

 private:
  static std::string Unexpected() {
    ADD_FAILURE() << "unexpected question";
    return {};
  }
  std::optional<std::string> folder_;
};

// Every property as text, to compare whole jobs.
std::vector<std::string> Snapshot(const cMailingJob& job) {
  // The texts follow the order of kJobProperties, so two snapshots can be compared element by
  // element, and a property added to that table is covered without a change here.
  std::vector<std::string> texts;
  for (const auto& info : kJobProperties) texts.push_back(job.Text(info.property));
  return texts;
}

// Gives each test its own temporary folder with a message folder and a job folder in it. The
// member order matters: folder_ comes first because messages_, jobs_ and profiles_ are initialised
// from it.
class LoadJobTest : public ::testing::Test {
 protected:
  LoadJobTest() {
    mkdir(messages_.c_str(), 0700);
    mkdir(jobs_.c_str(), 0700);
    // Points the real host environment at the test's folder; without it the copies would not land
    // where the tests look for them.
    env_.Set("KORVEL_JOB_MESSAGE_PATH", messages_);
  }

  // Writing the same id again replaces the earlier file, which the tests with many rows rely on.
  std::string WriteJob(const std::string& id, const std::string& body) {
    const std::string path = jobs_ + id + ".job";
    WriteFileBytes(path, body);
    return path;
  }

  // Successive loads in one test share clock_, so a second load sees later moments than the first.
  bool Load(const std::string& job_file, cMailingJob& job) {
    return LoadJob({profiles_, files_, host_, clock_}, job_file, job);
  }

  testing::TempFolder folder_;
  testing::ScopedEnv env_;
  // Both folder names keep their trailing slash, since file names are simply appended to them.
  const std::string messages_ = folder_.File("messages/");
  const std::string jobs_ = folder_.File("scheduler/");
  PosixProfileFiles profiles_{folder_.Path()};
  PosixFileSystem files_;
  LinuxHostEnvironment host_;
  // The first reading gives the stamp in the expected names: 2024-03-05 14:07:09 becomes
  // k240305140709.
  SteppingClock clock_{At(2024, 3, 5, 14, 7, 9)};
};

TEST_F(LoadJobTest, MissingJobFileAnswersNoAndLeavesJobUntouched) {
  // A filled job rather than a new one, because an empty job would look the same whether it was
  // left alone or reset.
  cMailingJob job = FilledJob();
  const auto before = Snapshot(job);
  EXPECT_FALSE(Load(jobs_ + "absent.job", job));
  EXPECT_EQ(Snapshot(job), before);
  EXPECT_TRUE(FilesIn(messages_).empty());
}

// With no key in the file each property is given the default text for its key. Starting from
// FilledJob() makes sure a default has to replace something. Submitted is the exception: its value
// stays, as it does for a text that is no date.
TEST_F(LoadJobTest, EmptyJobFileGivesEveryDefault) {
  const std::string job_file = WriteJob("empty", "");
  cMailingJob job = FilledJob();
  // Names a file that does not exist, so the load picks a new name but finds nothing to copy, as
  // the last two checks expect.
  job.SetMessageFile(folder_.File("no such message.kvd"));
  // A copy taken before the load, since the job itself is about to change.
  const JobValue submitted = job.Get(JobProperty::Submitted);

  ASSERT_TRUE(Load(job_file, job));

  // The two scheduled moments are the last two readings of the clock, one each.
  const auto& issued = clock_.Issued();
  // At least one reading for the file name and two for the scheduled moments. This has to stop the
  // test, because the index size() - 2 below would wrap around on a shorter list.
  ASSERT_GE(issued.size(), 3u);
  // The time is read before the date, so the two properties hold moments a second apart and
  // swapping them would show.
  const DateTime scheduled_time = issued[issued.size() - 2];
  const DateTime scheduled_date = issued.back();
  for (const auto& info : kJobProperties) {
    SCOPED_TRACE(std::string(info.name));
    const JobValue& value = job.Get(info.property);
    switch (info.property) {
      case JobProperty::Submitted:
        EXPECT_EQ(value, submitted);
        // Here continue moves on to the next property and so skips the check by kind below, while
        // the break under default leaves just this switch.
        continue;
      case JobProperty::ScheduledForTime:
        EXPECT_EQ(value, JobValue(std::optional<DateTime>(scheduled_time)));
        continue;
      case JobProperty::ScheduledForDate:
        EXPECT_EQ(value, JobValue(std::optional<DateTime>(scheduled_date)));
        continue;
      case JobProperty::MessageFile:
        continue;
      default:
        break;
    }
    switch (info.kind) {
      case JobPropertyKind::kText:
        EXPECT_EQ(value, JobValue(std::string()));
        break;
      case JobPropertyKind::kYesNo:
        EXPECT_EQ(value, JobValue(false));
        break;
      case JobPropertyKind::kWholeNumber:
        EXPECT_EQ(value, JobValue(std::int32_t{0}));
        break;
      case JobPropertyKind::kDateTime:
        // The three date/time properties are dealt with above, so reaching this means a new one
        // was added and needs its own expectation.
        ADD_FAILURE() << "no other date/time property";
        break;
    }
  }
  // A new name in the message folder, but nothing to copy into it.
  EXPECT_EQ(job.MessageFile(), messages_ + "k240305140709.kvd");
  EXPECT_TRUE(FilesIn(messages_).empty());
}

// Each row: a key's text in the job file, and the property's text after loading
// into FilledJob(); "kept" means the property keeps its earlier value.
TEST_F(LoadJobTest, ValuesConvertByKindOrLeaveThePropertyAsItWas) {
  const struct {
    const char* key;
    const char* value;
    JobProperty property;
    const char* expected;
  } cases[] = {
      {"IsScheduled", "1", JobProperty::IsScheduled, "True"},
      {"IsScheduled", "-1", JobProperty::IsScheduled, "True"},
      {"IsScheduled", "True", JobProperty::IsScheduled, "True"},
      {"IsScheduled", "0", JobProperty::IsScheduled, "False"},
      {"IsScheduled", "False", JobProperty::IsScheduled, "False"},
      {"IsScheduled", "maybe", JobProperty::IsScheduled, "kept"},
      {"PartialStart", "abc", JobProperty::PartialStart, "kept"},
      {"PartialStart", "2.5", JobProperty::PartialStart, "2"},
      {"PartialEnd", "-3.5", JobProperty::PartialEnd, "-4"},
      {"Sent", "4294967296", JobProperty::Sent, "kept"},
      {"Submitted", "05.03.2024 10:00", JobProperty::Submitted, "2024-03-05 10:00:00"},
      {"Submitted", "31.04.2024", JobProperty::Submitted, "kept"},
      {"ScheduledForTime", "7:30 PM", JobProperty::ScheduledForTime, "19:30:00"},
      {"ScheduledForDate", "12/24/2024", JobProperty::ScheduledForDate, "2024-12-24"},
      {"ScheduledForDate", "soon", JobProperty::ScheduledForDate, "kept"},
      {"JobID", "  padded  ", JobProperty::JobID, "padded"},
      {"SentLog", "/var/log/any.log", JobProperty::SentLog, "/var/log/any.log"},
      {"jobid", "letter case of keys", JobProperty::JobID, "letter case of keys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    // Both earlier values are tried, so a kept yes/no property cannot pass merely because the
    // earlier value happens to equal what a wrong conversion would give.
    for (const bool earlier_yes : {false, true}) {
      cMailingJob job = FilledJob();
      job.SetIsScheduled(earlier_yes);
      // Read after SetIsScheduled, so that for the IsScheduled rows it holds the value just set.
      const std::string earlier = job.Text(c.property);
      const auto job_file =
          WriteJob("one", std::string("[Job]\r\n") + c.key + "=" + c.value + "\r\n");
      ASSERT_TRUE(Load(job_file, job));
      // The row's text is made a std::string first, because comparing two const char* would
      // compare addresses.
      EXPECT_EQ(job.Text(c.property), std::string(c.expected) == "kept" ? earlier : c.expected);
    }
  }
}

TEST_F(LoadJobTest, CopiesTheMessageAndNamesTheCopy) {
  const std::string message = folder_.File("original.kvd");
  // The length is given because the text holds a zero byte, at which a plain C string would end: 8
  // bytes up to the line break, the zero, 6 for the word, 0xff and 5 for the tail make 21. The
  // space after \xff also ends that escape.
  const std::string bytes("header\r\n\0binary\xff tail", 21);
  WriteFileBytes(message, bytes);
  const auto job_file = WriteJob("copy", "[Job]\nJobID=J1\nMessageFile=" + message + "\nSent=3\n");
  cMailingJob job;

  ASSERT_TRUE(Load(job_file, job));

  // The new name carries the clock's first reading, so it is picked before the scheduled moments
  // are read.
  EXPECT_EQ(job.MessageFile(), messages_ + "k240305140709.kvd");
  EXPECT_EQ(ReadFileBytes(job.MessageFile()), bytes);
  // The original stays in place with its content; the job merely points at the copy from now on.
  EXPECT_EQ(ReadFileBytes(message), bytes);
  EXPECT_EQ(job.Text(JobProperty::JobID), "J1");
  EXPECT_EQ(job.Text(JobProperty::Sent), "3");
}

// The second file names no message, so the job's present one, the first copy, is the source of the
// next copy. Submitted is missing and "abc" is no number, so both properties keep what the first
// load gave them.
TEST_F(LoadJobTest, SecondLoadKeepsWhatDoesNotConvertAndCopiesTheFirstCopy) {
  const std::string message = folder_.File("original.kvd");
  WriteFileBytes(message, "the message");
  const auto first =
      WriteJob("first", "[Job]\nJobID=A\nSubmitted=2024-01-02 03:04:05\nMessageFile=" + message +
                            "\nPartialStart=5\nCCMe=1\n");
  const auto second = WriteJob("second", "[Job]\nJobID=B\nPartialStart=abc\n");
  cMailingJob job;

  ASSERT_TRUE(Load(first, job));
  const std::string first_copy = job.MessageFile();
  ASSERT_TRUE(Load(second, job));

  EXPECT_EQ(job.Text(JobProperty::JobID), "B");
  EXPECT_EQ(job.Text(JobProperty::Submitted), "2024-01-02 03:04:05");
  EXPECT_EQ(job.Text(JobProperty::PartialStart), "5");
  EXPECT_EQ(job.Text(JobProperty::CCMe), "False");  // a default that converts replaces
  // The clock has moved on since the first load, and the first copy is still in the folder, so the
  // name must differ.
  EXPECT_NE(job.MessageFile(), first_copy);
  EXPECT_EQ(modTools::FolderOfPath(job.MessageFile()), messages_);
  EXPECT_EQ(ReadFileBytes(job.MessageFile()), "the message");
  EXPECT_EQ(ReadFileBytes(first_copy), "the message");
}

// A new data folder has no message folder yet: the first copy makes it, private
// to the user. A folder whose parent is missing is a setting gone wrong: nothing
// is made, the job still names its copy and loading goes on.
TEST_F(LoadJobTest, AMissingMessageFolderIsMadeWhereItsParentExists) {
  const std::string message = folder_.File("original.kvd");
  WriteFileBytes(message, "the message");
  const auto job_file = WriteJob("j", "[Job]\nMessageFile=" + message + "\nFiltered=8\n");
  const struct {
    const char* name;
    std::string folder;
    bool made;
  } cases[] = {
      {"the default folder, not made yet", messages_, true},
      {"a setting naming a folder in a missing one", folder_.File("no such/messages/"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture made this folder, and the row before may have filled it; it has to be gone for
    // the load to show whether it makes one.
    std::filesystem::remove_all(messages_);
    env_.Set("KORVEL_JOB_MESSAGE_PATH", c.folder);
    cMailingJob job;

    ASSERT_TRUE(Load(job_file, job));

    EXPECT_EQ(modTools::FolderOfPath(job.MessageFile()), c.folder);
    EXPECT_EQ(job.Text(JobProperty::Filtered), "8");
    EXPECT_EQ(std::filesystem::exists(c.folder), c.made);
    // With no folder there is neither a copy to read nor a mode to check.
    if (!c.made) continue;
    EXPECT_EQ(ReadFileBytes(job.MessageFile()), "the message");
    struct stat info {};
    ASSERT_EQ(stat(c.folder.c_str(), &info), 0);
    // The mask drops the file type from st_mode and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

// The host raises an error when asked for the message folder. The load takes that as having no
// copy, sets MessageFile to empty rather than leaving the original's name, and still reads the
// remaining keys, as Failed shows.
TEST_F(LoadJobTest, UnreachableHostEmptiesTheMessageFileAndGoesOn) {
  const std::string message = folder_.File("original.kvd");
  WriteFileBytes(message, "the message");
  const auto job_file = WriteJob("j", "[Job]\nMessageFile=" + message + "\nFailed=2\n");
  MessageFolderHost unreachable(std::nullopt);
  cMailingJob job = FilledJob();

  ASSERT_TRUE(LoadJob({profiles_, files_, unreachable, clock_}, job_file, job));

  EXPECT_EQ(job.MessageFile(), "");
  EXPECT_EQ(job.Text(JobProperty::Failed), "2");
  EXPECT_TRUE(FilesIn(messages_).empty());
}

// An empty answer is not an error: the copy goes to the temporary folder, which TMPDIR moves to a
// second folder so that it cannot be mixed up with the first.
TEST_F(LoadJobTest, EmptyMessageFolderCopiesIntoTheTemporaryFolder) {
  testing::TempFolder temporary;
  env_.Set("TMPDIR", temporary.Path());
  const std::string message = folder_.File("original.kvd");
  WriteFileBytes(message, "the message");
  const auto job_file = WriteJob("j", "[Job]\nMessageFile=" + message + "\n");
  MessageFolderHost empty_folder("");
  cMailingJob job;

  ASSERT_TRUE(LoadJob({profiles_, files_, empty_folder, clock_}, job_file, job));

  EXPECT_EQ(job.MessageFile(), temporary.File("k240305140709.kvd"));
  EXPECT_EQ(ReadFileBytes(job.MessageFile()), "the message");
}

class GetUniqueFileNameTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  testing::ScopedEnv env_;
  PosixFileSystem files_;
  SteppingClock clock_{At(2024, 3, 5, 14, 7, 9)};
};

// Each further counter is appended to the name tried before, not put in its place: after "1" comes
// "12" and then "123". That is why an existing "2" is not in the way in the last row.
TEST_F(GetUniqueFileNameTest, AppendsTheNextCounterWhileTheNameIsTaken) {
  const std::string stamp = "k240305140709";
  const struct {
    std::vector<std::string> existing;
    std::string expected;
  } cases[] = {
      {{}, stamp + ".kvd"},
      {{stamp + ".kvd"}, stamp + "1.kvd"},
      {{stamp + ".kvd", stamp + "1.kvd"}, stamp + "12.kvd"},
      {{stamp + ".kvd", stamp + "1.kvd", stamp + "12.kvd"}, stamp + "123.kvd"},
      // Only the candidates in sequence matter, and other extensions never do.
      {{stamp + ".kvd", stamp + "2.kvd", stamp + "1.txt"}, stamp + "1.kvd"},
  };
  for (const auto& c : cases) {
    testing::TempFolder folder;
    for (const auto& name : c.existing) WriteFileBytes(folder.File(name), "");
    // A new clock for each row; a shared one would have moved on a second, and the expected stamp
    // would be wrong from the second row on.
    SteppingClock clock(At(2024, 3, 5, 14, 7, 9));
    EXPECT_EQ(GetUniqueFileName(files_, clock, folder.Path(), ".kvd"), folder.File(c.expected));
    // The function just proposes a name. Until the caller creates the file, another call in the
    // same second would get the same one.
    EXPECT_EQ(FilesIn(folder.Path()).size(), c.existing.size()) << "the file is not created";
  }
}

// A pass over many due mailings copies a message a few hundred times within
// one second; every copy still gets a name a file can have.
TEST_F(GetUniqueFileNameTest, HundredsOfNamesInOneSecondAllFit) {
  // Appending the counters 1 to 115 to the 13 characters of the stamp adds 237 digits, which with
  // ".kvd" makes 254 characters; 116 would make 257, over the 255 a file name may have. So long
  // before 300 names the form has to change, to the stamp, an underscore and the counter alone.
  std::set<std::string> names;
  for (int i = 0; i < 300; ++i) {
    // A clock starting afresh keeps every round in the same second.
    SteppingClock clock(At(2024, 3, 5, 14, 7, 9));
    const std::string path = GetUniqueFileName(files_, clock, folder_.Path(), ".kvd");
    // The folder's path ends with its separator, so what remains is the bare name, the part the
    // length limit applies to.
    const std::string name = path.substr(folder_.Path().size());
    ASSERT_LE(name.size(), 255u) << "copy " << i;
    ASSERT_TRUE(names.insert(name).second) << "copy " << i << " reuses " << name;
    // Creating the file is what makes this name taken for the next round.
    WriteFileBytes(path, "");
  }
  EXPECT_EQ(names.count("k240305140709_150.kvd"), 1u)
      << "past the longest appended name, one counter each";
}

// Each part is padded with a zero to two digits, and the year loses its century: 2009 gives 09,
// 2000 gives 00 and 1999 gives 99.
TEST_F(GetUniqueFileNameTest, StampHoldsTwoDigitsOfEachPart) {
  const struct {
    DateTime moment;
    const char* expected;
  } cases[] = {
      {At(2024, 3, 5, 14, 7, 9), "k240305140709.tmp"},
      {At(2009, 12, 31, 23, 59, 59), "k091231235959.tmp"},
      {At(2000, 1, 1, 0, 0, 0), "k000101000000.tmp"},
      {At(1999, 7, 4, 8, 30, 0), "k990704083000.tmp"},
  };
  for (const auto& c : cases) {
    SteppingClock clock(c.moment);
    EXPECT_EQ(GetUniqueFileName(files_, clock, folder_.Path(), ".tmp"), folder_.File(c.expected));
  }
}

TEST_F(GetUniqueFileNameTest, FolderGetsItsSeparatorOrBecomesTheTemporaryFolder) {
  // Cuts off the trailing separator, which the function then has to add itself.
  const std::string without_separator = folder_.Path().substr(0, folder_.Path().size() - 1);
  EXPECT_EQ(GetUniqueFileName(files_, clock_, without_separator, ".kvd"),
            folder_.File("k240305140709.kvd"));

  testing::TempFolder temporary;
  const std::string temporary_bare = temporary.Path().substr(0, temporary.Path().size() - 1);
  env_.Set("TMPDIR", temporary_bare);
  // clock_ has already been read above and stands a second later, so this half starts a new one.
  SteppingClock clock(At(2024, 3, 5, 14, 7, 9));
  // Takes the first name in the temporary folder. The expected "1" then proves that existing files
  // are looked for there and not in the empty folder name.
  WriteFileBytes(temporary.File("k240305140709.kvd"), "");
  EXPECT_EQ(GetUniqueFileName(files_, clock, "", ".kvd"), temporary.File("k2403051407091.kvd"));
}

}  // namespace
}  // namespace korvel
