#pragma once
// The job queue on Linux: the SQLite database kvqueue.kvs in the data folder,
// which the sending program reads. Each submitted job is a snapshot: its row
// in `jobs` and one row per property, as text, in `job_properties`.
//
// Tables (application_id 0x4B764A71 "KvJq"; korvel_format names the format
// 'korvel job queue', version '1'; see KvsDatabase.h):
//   queue_state    (id INTEGER PRIMARY KEY CHECK (id = 1), active INTEGER NOT NULL,
//                   mode INTEGER NOT NULL, changed TEXT)
//     One row. `changed` is the moment of the last change of state.
//   jobs           (number INTEGER PRIMARY KEY AUTOINCREMENT, submitted TEXT NOT NULL,
//                   sent TEXT)
//     `submitted` 'YYYY-MM-DD HH:MM:SS' from the clock; `sent` NULL until the
//     sending program marks the job sent with its moment.
//   job_properties (job_number INTEGER NOT NULL REFERENCES jobs (number),
//                   position INTEGER NOT NULL CHECK (position BETWEEN 1 AND 35),
//                   name TEXT NOT NULL, kind TEXT NOT NULL, value TEXT,
//                   PRIMARY KEY (job_number, position)) WITHOUT ROWID
//     Every property in job-file order: its name, kind name ("text", "yes/no",
//     "whole number", "date/time") and value as cMailingJob::Text gives it,
//     NULL for a date/time never set.
//   occurrences    (item_id TEXT NOT NULL, due TEXT NOT NULL, kind TEXT NOT NULL,
//                   job_number INTEGER, recorded TEXT NOT NULL,
//                   PRIMARY KEY (item_id, due)) WITHOUT ROWID
//     One row per occurrence handled: the scheduled item's id (compared byte
//     for byte) and the moment it was due, 'YYYY-MM-DD HH:MM:SS'; `kind`
//     'mailing' with the number of the job submitted for it, in the job's own
//     transaction, or 'subscriber run' with NULL; `recorded` the moment from
//     the clock. `job_number` is no foreign key: the sending program may delete
//     jobs, but never an occurrence. The table is made by the first
//     transaction that records an occurrence, in a new queue and in one made
//     before the table existed alike; a queue without it has recorded none,
//     and reading it adds nothing.
// docs/job-queue.md describes the format and what other programs may change.
//
// The file is created by the first call that writes (its folder must
// exist); reading a missing queue creates nothing. Errors are RaisedError with
// source "cJobQueue" and the numbers of KvsDatabase.h; a file that is not a job
// queue is left as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/cJobQueue.h"
#include "platform/linux/stores/KvsDatabase.h"

namespace korvel {

struct SubmittedProperty {
  std::string name;
  std::string kind;
  std::optional<std::string> value;  // nothing for a date/time never set
};

struct SubmittedJob {
  std::int32_t number = 0;
  DateTime submitted;
  std::optional<DateTime> sent;
  std::vector<SubmittedProperty> properties;  // in job-file order
};

struct QueueState {
  bool active = false;
  std::int32_t mode = 0;
};

class SqliteJobQueue final : public cJobQueue {
 public:
  SqliteJobQueue(std::string queue_file_path, const Clock& clock);

  std::int32_t Submit(const cMailingJob& job) override;
  bool WasRecorded(const Occurrence& occurrence) override;
  std::optional<std::int32_t> SubmitOnce(const cMailingJob& job,
                                         const Occurrence& occurrence) override;
  bool RecordStart(const Occurrence& occurrence) override;
  bool IsActive() override;
  bool Activate(std::int32_t mode) override;

  // Every job in the queue, by number.
  std::vector<SubmittedJob> Jobs();
  QueueState State();

 private:
  // Connects to the file now at the path; false when it is missing and not
  // to be created.
  bool Connect(bool create);
  std::string Now() const;
  // Inside a write transaction: the job's rows; answers its number.
  std::int32_t InsertJob(const cMailingJob& job, const std::string& submitted);
  // Inside a transaction.
  bool HasOccurrences(std::string_view action);
  bool Recorded(const Occurrence& occurrence, std::string_view action);
  void Record(const Occurrence& occurrence, std::string_view kind,
              std::optional<std::int32_t> job_number, const std::string& recorded,
              std::string_view action);

  KvsDatabase database_;
  const Clock& clock_;
};

}  // namespace korvel
