#pragma once
// A scheduled item: one record of the Scheduler's items file. The record store
// addresses fields by number only, so this is the one place that says what each
// number holds and which files an item names; the Scheduler's pass and the tool
// that adds items read and write the same layout through it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "platform/cRecords.h"

namespace korvel {

// In the data folder.
inline constexpr const char* kScheduledItemsFile = "kvschd.kvs";

// The fields of an item's record, by number.
namespace item_field {
inline constexpr std::int16_t kId = 1;    // names the item's job file and sent log
inline constexpr std::int16_t kNote = 2;  // the scheduling program's; the Scheduler never reads it
inline constexpr std::int16_t kTime = 3;  // time of day
inline constexpr std::int16_t kDate = 4;  // calendar date
inline constexpr std::int16_t kRepeats = 5;    // yes/no
inline constexpr std::int16_t kInterval = 6;   // how many units one step moves the item
inline constexpr std::int16_t kUnit = 7;       // an IntervalUnit
inline constexpr std::int16_t kKeepsLogs = 8;  // yes/no: a mailing keeps send logs
inline constexpr std::int16_t kKind = 9;       // an item kind below
inline constexpr std::int16_t kLast = kKind;
}  // namespace item_field

// The kinds the Scheduler handles; an item of any other kind is left alone.
inline constexpr std::int32_t kMailingItem = 1;
inline constexpr std::int32_t kSubscriberItem = 5;

enum class IntervalUnit : std::int32_t {
  kHours = 0,
  kDays = 1,
  kWeeks = 2,
  kMonths = 3,
  kYears = 4
};

// The job file's sections: a mailing's job, a subscriber run's account.
inline constexpr const char* kJobSection = "Job";
inline constexpr const char* kSubscriberSection = "Subscriber";

struct ScheduledItem {
  std::string id;
  std::string note;
  DateTime time;
  DateTime date;
  bool repeats = false;
  std::int32_t interval = 0;
  std::int32_t unit = 0;  // an IntervalUnit, as stored
  bool keeps_logs = false;
  std::int32_t kind = 0;

  // Every field by number, as cRecords::AddNew takes them.
  std::map<std::int16_t, FieldValue> Fields() const;
};

// The identifier becomes part of file names, so only one that cannot leave its
// folder names files: not empty, and without "/", "\" or NUL. An item with any
// other identifier is treated as one whose job file is missing.
bool IsPlainFileName(std::string_view id);

// `<data folder>scheduler/`, where the job files are.
std::string JobFolder(std::string_view data_folder);
// `<data folder>scheduler/<id>.job`.
std::string JobFilePath(std::string_view data_folder, std::string_view id);
// `<data folder>logs/send-<id>.log`, a mailing's sent log.
std::string SentLogPath(std::string_view data_folder, std::string_view id);

}  // namespace korvel
