#pragma once
// A mailing job: one property per key of a job file's section "Job", with the
// key's name and kind. The scheduler fills one from a job file and submits it to
// the job queue, which keeps a copy of every value.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/DateTime.h"

namespace korvel {

// The properties in the order of the job file.
enum class JobProperty : std::uint8_t {
  JobID, Submitted, SendProfile, MessageFile, IsSingleMailing, ISMDestinationAddress,
  ISMSourceAddress, IsScheduled, ScheduledForTime, ScheduledForDate, ScheduledRepeat,
  ScheduledInterval, ScheduledNewRecpOnly, SentLog, ErrorsLog, FilteredLog, ExcludeLog, StatusLog,
  SendAsBCC, BCCToText, BCCSplit, CCMe, CCAddress, UsesExclusions, PartialStart, PartialEnd,
  ManualExclusionList, ManualExclusionGroups, IgnoreExclusionList, Filters, RequestReadReceipt,
  HidePrepareToSendOptions, Sent, Failed, Filtered,
};
inline constexpr std::size_t kJobPropertyCount = 35;

enum class JobPropertyKind : std::uint8_t { kText, kYesNo, kWholeNumber, kDateTime };

struct JobPropertyInfo {
  JobProperty property;
  std::string_view name;  // the job file's key and the property's name
  JobPropertyKind kind;
};

// Every property, in job-file order.
extern const std::array<JobPropertyInfo, kJobPropertyCount> kJobProperties;

const JobPropertyInfo& InfoOf(JobProperty property);
std::string_view KindName(JobPropertyKind kind);  // "text", "yes/no", "whole number", "date/time"

// A property's value. A date/time property that was never set holds nothing.
using JobValue = std::variant<std::string, bool, std::int32_t, std::optional<DateTime>>;

class cMailingJob {
 public:
  // Every text empty, every yes/no no, every number 0, every date/time unset.
  cMailingJob();

  const JobValue& Get(JobProperty property) const;
  // Raises std::invalid_argument when `value` is not of the property's kind.
  void Set(JobProperty property, JobValue value);

  // The properties the scheduler itself reads or changes.
  const std::string& MessageFile() const;
  void SetMessageFile(std::string path);
  const std::string& SentLog() const;
  void SetIsScheduled(bool scheduled);
  // Empties the five log properties (sent, errors, filtered, exclude, status).
  void ClearLogs();

  // The value as text: yes/no as "True"/"False", numbers in decimal, a date/time
  // in its ISO form, an unset date/time as empty text.
  std::string Text(JobProperty property) const;

 private:
  std::array<JobValue, kJobPropertyCount> values_;
};

}  // namespace korvel
