#pragma once
// The stand-in programs of tests/programs for process tests: where they are,
// copies under names no other test run uses, and what a started copy reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/processes/ProcProcesses.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel::testing {

// What a started stand-in wrote to its KORVEL_TEST_ECHO_FILE.
struct Echo {
  int pid = 0;
  std::string working_folder;
  std::vector<std::string> arguments;  // argv[0] first
};

// The built stand-in of that name ("kvmain", "kvmailer", "oldkvmain", "KVMAIN").
inline std::string TestProgram(const std::string& name) {
  return std::string(KORVEL_TEST_PROGRAMS_DIR) + name;
}

// A lower-case ending no concurrent test run shares: tests that expect a program
// not to run must not see the copies another run of the same tests started.
inline std::string UniqueTag() {
  static int count = 0;
  return "-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

// A copy of the built stand-in `name` in `folder`, its name followed by
// `ending`; its path.
inline std::string StageProgram(const std::string& folder, const std::string& name,
                                const std::string& ending) {
  namespace fs = std::filesystem;
  const std::string path = folder + name + ending;
  std::error_code error;
  fs::copy_file(TestProgram(name), path, fs::copy_options::overwrite_existing, error);
  EXPECT_FALSE(error) << "cannot copy the stand-in to " << path << ": " << error.message();
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  error);
  return path;
}

inline std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
    } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[++i];
    }
  }
  return out;
}

// Waits (up to ten seconds) for the echo file to appear and reads it.
inline std::optional<Echo> WaitForEcho(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Echo echo;
  std::string text = ReadFileBytes(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("pid ")) echo.pid = std::stoi(line.substr(4));
    if (line.starts_with("cwd ")) echo.working_folder = Unescaped(line.substr(4));
    if (line.starts_with("arg ")) echo.arguments.push_back(Unescaped(line.substr(4)));
  }
  return echo;
}

// Waits (up to ten seconds) until process `pid` is gone from the process table,
// reaped and not merely ended; whether it went.
inline bool WaitUntilGone(int pid) {
  const std::string entry = "/proc/" + std::to_string(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::filesystem::exists(entry)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// How many running processes have `path` as their program file.
inline int CountRunning(const std::string& path) {
  ProcProcesses processes;
  int count = 0;
  processes.FindProgramFile([&](std::string_view program) {
    if (program == path) ++count;
    return false;
  });
  return count;
}

// A stand-in for the desktop's "xdg-open", first on PATH while it lives, that
// notes the arguments it was started with.
class FakeDesktopHandler {
 public:
  // `folder` (ending in "/") is created to hold the script and its notes.
  FakeDesktopHandler(const std::string& folder, ScopedEnv& env) : record_(folder + "opened") {
    std::filesystem::create_directories(folder);
    WriteFileBytes(folder + "xdg-open",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$@\" > \"$KORVEL_TEST_OPEN_RECORD.part\" &&\n"
                   "  mv \"$KORVEL_TEST_OPEN_RECORD.part\" \"$KORVEL_TEST_OPEN_RECORD\"\n");
    std::filesystem::permissions(folder + "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    env.Set("PATH", folder + ":" + (path ? path : "/usr/bin:/bin"));
    env.Set("KORVEL_TEST_OPEN_RECORD", record_);
  }

  // Waits (up to ten seconds) for the handler to be started; its arguments,
  // one per line as it noted them, or nothing when it was not started.
  std::optional<std::vector<std::string>> WaitForArguments() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record_)) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> arguments;
    const std::string text = ReadFileBytes(record_);
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      arguments.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
  }

 private:
  std::string record_;
};

}  // namespace korvel::testing
