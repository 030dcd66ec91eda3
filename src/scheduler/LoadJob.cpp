#include "scheduler/LoadJob.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <span>

#include "scheduler/JobValueConversion.h"
#include "base/Folders.h"
#include "shared/cEnvironment.h"
#include "shared/modTools.h"

namespace korvel {

namespace {

constexpr std::string_view kJobSection = "Job";
constexpr std::string_view kMessageExtension = ".kvd";

// The keys before the message file, and the ones after it.
constexpr std::size_t kMessageFileIndex = static_cast<std::size_t>(JobProperty::MessageFile);
std::span<const JobPropertyInfo> KeysBeforeMessage() {
  return std::span(kJobProperties).first(kMessageFileIndex);
}
std::span<const JobPropertyInfo> KeysAfterMessage() {
  return std::span(kJobProperties).subspan(kMessageFileIndex + 1);
}

std::string DefaultOf(const JobPropertyInfo& info, const Clock& clock) {
  switch (info.property) {
    case JobProperty::ScheduledForTime:
    case JobProperty::ScheduledForDate:
      return clock.Now().Text();
    default:
      break;
  }
  switch (info.kind) {
    case JobPropertyKind::kYesNo:
    case JobPropertyKind::kWholeNumber:
      return "0";
    default:
      return "";
  }
}

// Each key stands alone: whatever goes wrong with one is skipped, and the
// load goes on with the next.
void LoadKeys(const JobLoadPorts& ports, const std::string& job_file,
              std::span<const JobPropertyInfo> keys, cMailingJob& job) {
  for (const auto& info : keys) {
    try {
      const std::string text = modTools::ReadIniValue(ports.profiles, job_file, kJobSection,
                                                      info.name, DefaultOf(info, ports.clock));
      if (auto value = ConvertJobValue(info.kind, text)) job.Set(info.property, std::move(*value));
    } catch (const std::exception&) {
    }
  }
}

void CopyMessage(const JobLoadPorts& ports, const std::string& job_file, cMailingJob& job) {
  std::string folder;
  std::string target;
  try {
    folder = cEnvironment(ports.host).JobMessagePath();
    target = GetUniqueFileName(ports.files, ports.clock, folder, kMessageExtension);
  } catch (const std::exception&) {
    target.clear();
  }
  try {
    const std::string source = modTools::ReadIniValue(ports.profiles, job_file, kJobSection,
                                                      "MessageFile", job.MessageFile());
    if (!target.empty()) {
      // Nothing else makes the message folder, so without this every copy into
      // a new data folder would fail and every job would name a missing copy.
      if (!folder.empty()) ports.files.CreateFolder(folder);
      ports.files.CopyFileExclusive(source, target);
    }
  } catch (const std::exception&) {
  }
  try {
    job.SetMessageFile(target);
  } catch (const std::exception&) {
  }
}

}  // namespace

bool LoadJob(const JobLoadPorts& ports, const std::string& job_file, cMailingJob& job) {
  try {
    if (!modTools::FileExists(ports.files, job_file)) return false;
  } catch (const std::exception&) {
    return false;
  }
  LoadKeys(ports, job_file, KeysBeforeMessage(), job);
  CopyMessage(ports, job_file, job);
  LoadKeys(ports, job_file, KeysAfterMessage(), job);
  return true;
}

namespace {
constexpr std::size_t kLongestFileName = 255;
}  // namespace

std::string GetUniqueFileName(const FileSystem& files, const Clock& clock, std::string folder,
                              std::string_view extension) {
  if (folder.empty()) folder = files.TemporaryFolder();
  folder = WithTrailingSeparator(std::move(folder));

  const DateTime now = clock.Now();
  const auto date = now.Date();
  const std::chrono::hh_mm_ss<std::chrono::seconds> time{now.TimeOfDay()};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d%02u%02u%02d%02d%02d",
                static_cast<int>(date.year()) % 100, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  std::string stamp = buffer;

  auto candidate = [&] { return folder + "k" + stamp + std::string(extension); };
  std::string path = candidate();
  const std::string second = stamp;
  bool appending = true;
  for (unsigned counter = 1; modTools::FileExists(files, path); ++counter) {
    // Appending counter after counter outgrows the longest file name after a
    // hundred or so copies in one second (a pass over many due mailings makes
    // that many); such a name "does not exist" and no copy could be made
    // under it. From there on the second's stamp takes one counter of its own.
    const std::string longer = stamp + std::to_string(counter);
    appending = appending && 1 + longer.size() + extension.size() <= kLongestFileName;
    stamp = appending ? longer : second + "_" + std::to_string(counter);
    path = candidate();
  }
  return path;
}

}  // namespace korvel
