/*
 * Lays out an item's record by field number and builds its file paths by plain joining, so data
 * folders must end with a separator.
 */
#include "scheduler/ScheduledItem.h"

#include "base/Folders.h"

namespace korvel {

std::map<std::int16_t, FieldValue> ScheduledItem::Fields() const {
  namespace f = item_field;
  return {{f::kId, id},           {f::kNote, note},
          {f::kTime, time},       {f::kDate, date},
          {f::kRepeats, repeats}, {f::kInterval, interval},
          {f::kUnit, unit},       {f::kKeepsLogs, keeps_logs},
          {f::kKind, kind}};
}

bool IsPlainFileName(std::string_view id) {
  // The explicit length 3 keeps the NUL in the set; a plain C string would end before it.
  return !id.empty() && id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string JobFolder(std::string_view data_folder) {
  return std::string(data_folder) + "scheduler" + kPathSeparator;
}

// `id` is not checked here, so callers test it with IsPlainFileName first.
std::string JobFilePath(std::string_view data_folder, std::string_view id) {
  return JobFolder(data_folder) + std::string(id) + ".job";
}

std::string SentLogPath(std::string_view data_folder, std::string_view id) {
  return std::string(data_folder) + "logs" + kPathSeparator + "send-" + std::string(id) + ".log";
}

}  // namespace korvel
