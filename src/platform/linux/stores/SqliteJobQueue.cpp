/*
 * Stores mailing jobs, the queue's active state and the occurrences already handled in one SQLite
 * file. Calls first go through Connect, which follows the path to whatever file is there now:
 * writers create a missing file, while readers take it as an empty queue. Writers then work in a
 * single write transaction, which the KvsTransaction destructor rolls back unless Commit was
 * reached. InsertJob, Recorded and Record open no transaction themselves and rely on the caller's.
 */
#include "platform/linux/stores/SqliteJobQueue.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/RaisedError.h"
#include "platform/linux/stores/KvsStatement.h"

namespace korvel {

namespace {

// The CHECK on id holds queue_state to one row, which starts inactive. InsertJob numbers positions
// from 1, so kJobProperties may have at most 35 entries: a 36th would break the CHECK and undo the
// whole submit.
constexpr KvsFormat kJobQueue{
    0x4B764A71,  // "KvJq"
    "korvel job queue",
    "CREATE TABLE queue_state ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1),"
    "  active INTEGER NOT NULL,"
    "  mode INTEGER NOT NULL,"
    "  changed TEXT);"
    "INSERT INTO queue_state VALUES (1, 0, 0, NULL);"
    "CREATE TABLE jobs ("
    "  number INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  submitted TEXT NOT NULL,"
    "  sent TEXT);"
    "CREATE TABLE job_properties ("
    "  job_number INTEGER NOT NULL REFERENCES jobs (number),"
    "  position INTEGER NOT NULL CHECK (position BETWEEN 1 AND 35),"
    "  name TEXT NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  value TEXT,"
    "  PRIMARY KEY (job_number, position)) WITHOUT ROWID;",
    "a job queue",
};

// Made by the first write that records an occurrence, in that write's
// transaction, so that a queue made before the table existed gets it the same
// way as a new one, and reading never changes a file.
constexpr const char* kCreateOccurrences =
    "CREATE TABLE IF NOT EXISTS occurrences ("
    "  item_id TEXT NOT NULL,"
    "  due TEXT NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  job_number INTEGER,"
    "  recorded TEXT NOT NULL,"
    "  PRIMARY KEY (item_id, due)) WITHOUT ROWID";

// What was done for an occurrence, in the `kind` column.
constexpr std::string_view kMailing = "mailing";
constexpr std::string_view kSubscriberRun = "subscriber run";

// What a call was doing, for error messages.
constexpr std::string_view kSubmit = "submit a job";
constexpr std::string_view kRecordStart = "record a start";
constexpr std::string_view kReadOccurrences = "read the recorded occurrences";

// The one form moments are stored in: 'YYYY-MM-DD HH:MM:SS'.
std::string MomentText(const DateTime& moment) {
  // Recorded looks up an occurrence by this text, so a changed form would no longer match the rows
  // already stored.
  return moment.DateText() + " " + moment.TimeText();
}

// Other stat errors, such as a denied folder, answer false, so that Open runs and raises them.
bool Missing(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

SqliteJobQueue::SqliteJobQueue(std::string queue_file_path, const Clock& clock)
    : database_(std::move(queue_file_path), kJobQueue, "cJobQueue"), clock_(clock) {}

// False means there is no file and `create` was not given. With `create` the answer is true or an
// error is raised, so writers ignore it.
bool SqliteJobQueue::Connect(bool create) {
  // The sending program may have removed or replaced the file since the last
  // call: follow the path, as the other programs do.
  if (database_.StillThere()) return true;
  database_.Close();
  // Settles the usual case of no queue without raising; the catch below covers a file removed
  // between this test and Open.
  if (!create && Missing(database_.Path())) return false;
  try {
    database_.Open(create);
  } catch (const RaisedError& error) {
    if (!create && error.Number() == kvs_error::kFileNotFound) return false;  // just removed
    throw;
  }
  return true;
}

std::string SqliteJobQueue::Now() const { return MomentText(clock_.Now()); }

std::int32_t SqliteJobQueue::Submit(const cMailingJob& job) {
  Connect(true);
  KvsTransaction transaction(database_, KvsTransaction::kWrite, kSubmit);
  const std::int32_t number = InsertJob(job, Now());
  transaction.Commit();
  return number;
}

std::int32_t SqliteJobQueue::InsertJob(const cMailingJob& job, const std::string& submitted) {
  KvsStatement(database_, "INSERT INTO jobs (submitted) VALUES (?1)", kSubmit)
      .BindText(1, submitted)
      .Run();
  // The row id is this connection's own, so inserts by other processes do not affect it. It equals
  // the job number because `number` is the INTEGER PRIMARY KEY.
  const std::int64_t number = QueryInteger(database_, "SELECT last_insert_rowid()", kSubmit);
  KvsStatement insert(database_,
                      "INSERT INTO job_properties (job_number, position, name, kind, value) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)",
                      kSubmit);
  for (std::size_t i = 0; i < kJobProperties.size(); ++i) {
    const JobPropertyInfo& info = kJobProperties[i];
    // SQLite refuses to bind to a statement that has run and was not reset. In the first round
    // this changes nothing.
    insert.Reset();
    insert.BindInteger(1, number)
        .BindInteger(2, static_cast<std::int64_t>(i + 1))
        .BindText(3, info.name)
        .BindText(4, KindName(info.kind));
    // The pointer is null for a property that is not a moment. Only an empty moment is stored as
    // NULL; an empty text is stored as ''.
    const auto* moment = std::get_if<std::optional<DateTime>>(&job.Get(info.property));
    if (moment != nullptr && !moment->has_value()) {
      insert.BindNull(5);
    } else {
      insert.BindText(5, job.Text(info.property));
    }
    insert.Run();
  }
  return static_cast<std::int32_t>(number);
}

// Asks sqlite_master, because a SELECT naming a missing table would fail to compile and raise.
bool SqliteJobQueue::HasOccurrences(std::string_view action) {
  return QueryInteger(database_,
                      "SELECT count(*) FROM sqlite_master "
                      "WHERE type = 'table' AND name = 'occurrences'",
                      action) != 0;
}

// The table must exist, so callers create it or ask HasOccurrences first. The statement is a
// temporary and is finalized on return, leaving no read open when the transaction ends.
bool SqliteJobQueue::Recorded(const Occurrence& occurrence, std::string_view action) {
  return KvsStatement(database_, "SELECT 1 FROM occurrences WHERE item_id = ?1 AND due = ?2",
                      action)
      .BindText(1, occurrence.item_id)
      .BindText(2, MomentText(occurrence.due))
      .Step();
}

void SqliteJobQueue::Record(const Occurrence& occurrence, std::string_view kind,
                            std::optional<std::int32_t> job_number, const std::string& recorded,
                            std::string_view action) {
  // A plain INSERT: should the occurrence be there after all, the primary key
  // refuses it and the whole transaction goes, rather than handle it twice.
  KvsStatement insert(database_,
                      "INSERT INTO occurrences (item_id, due, kind, job_number, recorded) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)",
                      action);
  insert.BindText(1, occurrence.item_id).BindText(2, MomentText(occurrence.due)).BindText(3, kind);
  if (job_number) {
    insert.BindInteger(4, *job_number);
  } else {
    insert.BindNull(4);
  }
  insert.BindText(5, recorded).Run();
}

bool SqliteJobQueue::WasRecorded(const Occurrence& occurrence) {
  if (!Connect(false)) return false;
  // Holds both queries to the same state of the file.
  KvsTransaction transaction(database_, KvsTransaction::kRead, kReadOccurrences);
  // A queue no occurrence was recorded in may predate the table; reading it
  // must not change it.
  const bool recorded = HasOccurrences(kReadOccurrences) && Recorded(occurrence, kReadOccurrences);
  transaction.Commit();
  return recorded;
}

std::optional<std::int32_t> SqliteJobQueue::SubmitOnce(const cMailingJob& job,
                                                       const Occurrence& occurrence) {
  Connect(true);
  // The write lock is taken before the check, so of two processes handling
  // the same occurrence the second sees the first one's record.
  KvsTransaction transaction(database_, KvsTransaction::kWrite, kSubmit);
  KvsStatement(database_, kCreateOccurrences, kSubmit).Run();
  if (Recorded(occurrence, kSubmit)) return std::nullopt;  // rolled back: nothing was written
  // Taken once, so the job and its occurrence carry the same moment.
  const std::string now = Now();
  const std::int32_t number = InsertJob(job, now);
  // Committed together with the job: a job without this record could be submitted a second time,
  // and a record without its job would block the mailing for good.
  Record(occurrence, kMailing, number, now, kSubmit);
  transaction.Commit();
  return number;
}

// Of several callers with the same occurrence, one gets true. The record is committed before that
// answer, so after a crash a later call still gets false.
bool SqliteJobQueue::RecordStart(const Occurrence& occurrence) {
  Connect(true);
  KvsTransaction transaction(database_, KvsTransaction::kWrite, kRecordStart);
  KvsStatement(database_, kCreateOccurrences, kRecordStart).Run();
  if (Recorded(occurrence, kRecordStart)) return false;
  Record(occurrence, kSubscriberRun, std::nullopt, Now(), kRecordStart);
  transaction.Commit();
  return true;
}

QueueState SqliteJobQueue::State() {
  if (!Connect(false)) return QueueState{};
  // A single SELECT sees one state of the file by itself and needs no transaction around it.
  KvsStatement select(database_, "SELECT active, mode FROM queue_state WHERE id = 1",
                      "read the queue's state");
  if (!select.Step()) return QueueState{};
  return QueueState{select.Integer(0) != 0, static_cast<std::int32_t>(select.Integer(1))};
}

bool SqliteJobQueue::IsActive() { return State().active; }

bool SqliteJobQueue::Activate(std::int32_t mode) {
  Connect(true);
  // The write lock is held from the read to the update, so two processes cannot both find the
  // queue inactive and both answer true.
  KvsTransaction transaction(database_, KvsTransaction::kWrite, "activate the queue");
  bool was_active = false;
  {
    // The scope finalizes the SELECT, which is not stepped to its end and would otherwise keep its
    // read lock past the commit.
    KvsStatement select(database_, "SELECT active FROM queue_state WHERE id = 1",
                        "activate the queue");
    was_active = select.Step() && select.Integer(0) != 0;
  }
  // A queue already sending keeps the mode it was started in.
  if (!was_active) {
    // Works with or without the row: normally the conflict on id 1 turns the INSERT into an
    // update, and if the row is gone it is added again.
    KvsStatement(database_,
                 "INSERT INTO queue_state (id, active, mode, changed) VALUES (1, 1, ?1, ?2) "
                 "ON CONFLICT (id) DO UPDATE SET active = 1, mode = ?1, changed = ?2",
                 "activate the queue")
        .BindInteger(1, mode)
        .BindText(2, Now())
        .Run();
  }
  transaction.Commit();
  return !was_active;
}

std::vector<SubmittedJob> SqliteJobQueue::Jobs() {
  std::vector<SubmittedJob> jobs;
  if (!Connect(false)) return jobs;
  // Spans both queries, so the properties belong to the same state as the list of jobs.
  KvsTransaction transaction(database_, KvsTransaction::kRead, "read the jobs");
  {
    KvsStatement select(database_, "SELECT number, submitted, sent FROM jobs ORDER BY number",
                        "read the jobs");
    while (select.Step()) {
      SubmittedJob job;
      job.number = static_cast<std::int32_t>(select.Integer(0));
      const auto submitted = DateTime::Parse(select.Text(1));
      std::optional<DateTime> sent;
      if (!select.IsNull(2)) sent = DateTime::Parse(select.Text(2));
      // A NULL `sent` is a job not sent yet. A text that does not parse raises instead, as it
      // would otherwise pass for unsent.
      if (!submitted || (!select.IsNull(2) && !sent)) {
        database_.Raise(kvs_error::kNotOurFile, "Job " + std::to_string(job.number) + " in '" +
                                                    database_.Path() + "' has a damaged moment");
      }
      job.submitted = *submitted;
      job.sent = sent;
      jobs.push_back(std::move(job));
    }
  }
  KvsStatement properties(database_,
                          "SELECT name, kind, value FROM job_properties WHERE job_number = ?1 "
                          "ORDER BY position",
                          "read the jobs");
  // Runs one prepared query per job, reset each time to take the next number.
  for (auto& job : jobs) {
    properties.Reset();
    properties.BindInteger(1, job.number);
    while (properties.Step()) {
      // Keeps NULL apart from an empty text, as InsertJob stored them.
      job.properties.push_back(SubmittedProperty{
          properties.Text(0), properties.Text(1),
          properties.IsNull(2) ? std::nullopt : std::optional<std::string>(properties.Text(2))});
    }
  }
  transaction.Commit();
  return jobs;
}

}  // namespace korvel
