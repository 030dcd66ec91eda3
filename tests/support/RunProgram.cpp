/*
 * Starts other programs with posix_spawn and gathers what they print, either to their end in one
 * call or while the caller goes on. Both ways lay out arguments and environment as NULL-terminated
 * arrays, give the child /dev/null as standard input and read its output through a pipe whose
 * write end the parent closes right after the spawn. The one-shot call collects output and errors
 * together, then reaps the child. The background object captures standard output only, and its
 * waiting, signalling and closing calls all go by the same pid, read end and reaped flag.
 */
#include "support/RunProgram.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <thread>
#include <csignal>
#include <cstring>

#include "support/TempFolder.h"

extern char** environ;

namespace korvel::testing {

namespace {

// Keeps the inherited entries that `changes` does not name, then adds the changes that have a
// value. With HOME=/home/a inherited and changes of HOME=/tmp/x/ and an empty KORVEL_PROFILE_DIR,
// the result holds HOME=/tmp/x/ once and no KORVEL_PROFILE_DIR.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (changes.count(name) == 0) merged.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) merged.push_back(name + "=" + value);
  }
  return merged;
}

// Texts laid out as the NULL-terminated array of C strings that exec takes.
class ArgumentVector {
 public:
  ArgumentVector(std::vector<std::string> first, const std::vector<std::string>& rest)
      : texts_(std::move(first)) {
    texts_.insert(texts_.end(), rest.begin(), rest.end());
    // Pointers are taken only once every text is in place: growing the vector moves the strings,
    // and a short string keeps its characters inside itself.
    for (auto& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace

std::map<std::string, std::string> PrivateHomeEnvironment(const TempFolder& home,
                                                          const std::string& data_path) {
  // The empty values make MergedEnvironment drop these variables, so settings of whoever runs the
  // tests do not reach the program.
  return {{"HOME", home.Path()},
          {"XDG_CONFIG_HOME", home.File("config")},
          {"XDG_DATA_HOME", home.File("data")},
          {"XDG_CACHE_HOME", home.File("cache")},
          {"KORVEL_REGISTRY_DIR", ""},
          {"KORVEL_PROFILE_DIR", ""},
          {"KORVEL_REGISTRY_ROOT", ""},
          {"KORVEL_DATA_PATH", data_path}};
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment) {
  ProgramResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  ArgumentVector argv({program}, arguments);
  ArgumentVector envp(MergedEnvironment(environment), {});

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write ends, or the reads below would never see the end of the
  // output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // posix_spawn returns the error number itself, so strerror takes that and not errno. The exit
  // status stays -1.
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("cannot start ") + program + ": " + std::strerror(spawned);
    return result;
  }

  // Both pipes are watched at once: if one were read to its end first, a child filling the other
  // would block and neither side would go on.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe drops out while the other keeps its
        // index and its sink.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment,
                                     const std::string& working_folder) {
  int out_pipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 puts on 1
  // does not carry the flag and stays open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  }
  ArgumentVector argv({program}, arguments);
  ArgumentVector envp(MergedEnvironment(environment), {});
  pid_t pid = 0;
  // When the start fails pid_ stays -1, which the other methods take as nothing to signal or wait
  // for.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  out_fd_ = out_pipe[0];
}

BackgroundProgram::~BackgroundProgram() {
  // A reaped pid may already belong to another process, so only a child not yet waited for is
  // killed.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

bool BackgroundProgram::WaitForOutput(const std::string& text, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The whole text so far is searched, so a match split over two reads is found, and one that came
  // earlier answers at once, even with a timeout of 0.
  while (out_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return false;
    pollfd fd{out_fd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) return out_.find(text) != std::string::npos;
    out_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool BackgroundProgram::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void BackgroundProgram::CloseOutput() {
  if (out_fd_ >= 0) close(out_fd_);
  // With -1 the destructor does not close the descriptor again, and Wait sleeps between checks
  // where it would otherwise read.
  out_fd_ = -1;
}

void BackgroundProgram::Signal(int number) {
  if (pid_ > 0 && !reaped_) kill(pid_, number);
}

// Asks for the child's end without blocking, about every 20 ms while it runs. On a timeout the
// child is left running, and a later call or the destructor can still reap it.
int BackgroundProgram::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (!reaped_) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    if (out_fd_ >= 0) {
      // Called for its reading, with a text not expected in any output: emptying the pipe keeps a
      // child that prints a lot from blocking before it can exit.
      WaitForOutput("\x01never\x01", 20);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  WaitForOutput("\x01never\x01", 50);  // collect what it printed last
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace korvel::testing
