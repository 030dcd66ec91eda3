#pragma once
// Filling a mailing job from its job file, and naming the private copy of the
// job's message that each load makes.
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/HostEnvironment.h"
#include "platform/ProfileFiles.h"
#include "base/cMailingJob.h"

namespace korvel {

struct JobLoadPorts {
  const ProfileFiles& profiles;
  FileSystem& files;
  const HostEnvironment& host;  // asked only where job messages go
  const Clock& clock;
};

// Reads section "Job" of `job_file` (a full path) into `job`, key by key in the
// file's order. Answers false, leaving `job` untouched, when the file does not
// exist; otherwise true, whatever single keys failed. A key that is missing or
// whose value (or default) does not convert leaves its property as it was: the
// job is never cleared first, so a reused job keeps earlier values.
//
// The job's message is copied into the job message folder under a fresh name,
// and the job names that copy, even when the copy could not be made. No failure
// reaches the caller.
//
// Nothing read from the job file decides where anything is written: the one file
// created is the message copy, and its folder and name come from the host
// environment and the clock. A job file's value can only name what is read.
// Checking that `job_file` itself stays inside the data folder is the caller's
// task, since the caller builds the path.
bool LoadJob(const JobLoadPorts& ports, const std::string& job_file, cMailingJob& job);

// A path in `folder` (the temporary folder when empty) that names no existing
// file: "k", a twelve-digit stamp of the clock's moment (YYMMDDhhmmss), then
// `extension` (with its dot). While the name is taken, the next counter value
// is appended to the stamp, keeping what came before: k<stamp>1, k<stamp>12,
// k<stamp>123, ... until that would make a file name longer than 255 bytes;
// from there on the stamp takes the counter alone after an underscore
// (k<stamp>_117). The file is not created, so a caller must still create it
// exclusively.
std::string GetUniqueFileName(const FileSystem& files, const Clock& clock, std::string folder,
                              std::string_view extension);

}  // namespace korvel
