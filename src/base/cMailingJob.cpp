/*
 * Keeps a job's values in one array indexed by the property's enum number, beside a constant table
 * that gives each property's name and kind. The constructor walks that table to put a value of the
 * right kind in each slot, and Set refuses a value of another kind. The kind of a slot therefore
 * stays fixed, which lets the typed getters and Text unpack values without handling a mismatch.
 */
#include "base/cMailingJob.h"

#include <stdexcept>

namespace korvel {

namespace {
using K = JobPropertyKind;
using P = JobProperty;

JobValue InitialValue(JobPropertyKind kind) {
  switch (kind) {
    case K::kText: return std::string();
    case K::kYesNo: return false;
    case K::kWholeNumber: return std::int32_t{0};
    // An empty optional still marks the slot as date/time, so "unset" needs no separate flag.
    case K::kDateTime: return std::optional<DateTime>();
  }
  return std::string();
}

// Compares the type held and converts nothing: a whole number 0 does not pass as a yes/no. An
// empty optional passes as date/time, so Set can also unset a moment.
bool OfKind(const JobValue& value, JobPropertyKind kind) {
  switch (kind) {
    case K::kText: return std::holds_alternative<std::string>(value);
    case K::kYesNo: return std::holds_alternative<bool>(value);
    case K::kWholeNumber: return std::holds_alternative<std::int32_t>(value);
    case K::kDateTime: return std::holds_alternative<std::optional<DateTime>>(value);
  }
  return false;
}
}  // namespace

// The rows must stand in the enum's order, because InfoOf uses the enum number as the row index:
// ScheduledInterval is number 11 and sits in row 11. With two rows swapped, Set would check values
// against the wrong kind.
const std::array<JobPropertyInfo, kJobPropertyCount> kJobProperties = {{
    {P::JobID, "JobID", K::kText},
    {P::Submitted, "Submitted", K::kDateTime},
    {P::SendProfile, "SendProfile", K::kText},
    {P::MessageFile, "MessageFile", K::kText},
    {P::IsSingleMailing, "IsSingleMailing", K::kYesNo},
    {P::ISMDestinationAddress, "ISMDestinationAddress", K::kText},
    {P::ISMSourceAddress, "ISMSourceAddress", K::kText},
    {P::IsScheduled, "IsScheduled", K::kYesNo},
    {P::ScheduledForTime, "ScheduledForTime", K::kDateTime},
    {P::ScheduledForDate, "ScheduledForDate", K::kDateTime},
    {P::ScheduledRepeat, "ScheduledRepeat", K::kYesNo},
    {P::ScheduledInterval, "ScheduledInterval", K::kWholeNumber},
    {P::ScheduledNewRecpOnly, "ScheduledNewRecpOnly", K::kYesNo},
    {P::SentLog, "SentLog", K::kText},
    {P::ErrorsLog, "ErrorsLog", K::kText},
    {P::FilteredLog, "FilteredLog", K::kText},
    {P::ExcludeLog, "ExcludeLog", K::kText},
    {P::StatusLog, "StatusLog", K::kText},
    {P::SendAsBCC, "SendAsBCC", K::kYesNo},
    {P::BCCToText, "BCCToText", K::kText},
    {P::BCCSplit, "BCCSplit", K::kWholeNumber},
    {P::CCMe, "CCMe", K::kYesNo},
    {P::CCAddress, "CCAddress", K::kText},
    {P::UsesExclusions, "UsesExclusions", K::kYesNo},
    {P::PartialStart, "PartialStart", K::kWholeNumber},
    {P::PartialEnd, "PartialEnd", K::kWholeNumber},
    {P::ManualExclusionList, "ManualExclusionList", K::kText},
    {P::ManualExclusionGroups, "ManualExclusionGroups", K::kText},
    {P::IgnoreExclusionList, "IgnoreExclusionList", K::kYesNo},
    {P::Filters, "Filters", K::kText},
    {P::RequestReadReceipt, "RequestReadReceipt", K::kYesNo},
    {P::HidePrepareToSendOptions, "HidePrepareToSendOptions", K::kYesNo},
    {P::Sent, "Sent", K::kWholeNumber},
    {P::Failed, "Failed", K::kWholeNumber},
    {P::Filtered, "Filtered", K::kWholeNumber},
}};

// There is no range check, so the property must be one of the declared enumerators.
const JobPropertyInfo& InfoOf(JobProperty property) {
  return kJobProperties[static_cast<std::size_t>(property)];
}

std::string_view KindName(JobPropertyKind kind) {
  switch (kind) {
    case K::kText: return "text";
    case K::kYesNo: return "yes/no";
    case K::kWholeNumber: return "whole number";
    case K::kDateTime: return "date/time";
  }
  return "";
}

cMailingJob::cMailingJob() {
  for (const auto& info : kJobProperties) {
    values_[static_cast<std::size_t>(info.property)] = InitialValue(info.kind);
  }
}

const JobValue& cMailingJob::Get(JobProperty property) const {
  return values_[static_cast<std::size_t>(property)];
}

// The check comes before the assignment, so a refused value leaves the old one in place. Passing
// true for Sent throws "Sent takes a value of kind whole number".
void cMailingJob::Set(JobProperty property, JobValue value) {
  const auto& info = InfoOf(property);
  if (!OfKind(value, info.kind)) {
    throw std::invalid_argument(std::string(info.name) + " takes a value of kind " +
                                std::string(KindName(info.kind)));
  }
  values_[static_cast<std::size_t>(property)] = std::move(value);
}

// The reference points into this job's own slot: it must not outlive the job, and a later
// SetMessageFile changes the text it shows.
const std::string& cMailingJob::MessageFile() const {
  return std::get<std::string>(Get(P::MessageFile));
}
void cMailingJob::SetMessageFile(std::string path) { Set(P::MessageFile, std::move(path)); }
const std::string& cMailingJob::SentLog() const { return std::get<std::string>(Get(P::SentLog)); }
void cMailingJob::SetIsScheduled(bool scheduled) { Set(P::IsScheduled, scheduled); }

// The counts Sent, Failed and Filtered are not touched.
void cMailingJob::ClearLogs() {
  for (const auto log : {P::SentLog, P::ErrorsLog, P::FilteredLog, P::ExcludeLog, P::StatusLog}) {
    Set(log, std::string());
  }
}

std::string cMailingJob::Text(JobProperty property) const {
  const JobValue& value = Get(property);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* yes = std::get_if<bool>(&value)) return *yes ? "True" : "False";
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  // Date/time is the one alternative left here, so std::get cannot throw for a mismatch; a new
  // alternative in JobValue needs its own test above.
  const auto& moment = std::get<std::optional<DateTime>>(value);
  return moment ? moment->Text() : std::string();
}

}  // namespace korvel
