#include "platform/linux/processes/ProcProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "base/AsciiCase.h"
#include "platform/linux/processes/WindowsCommandLine.h"

extern char** environ;

namespace korvel {

namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

// Process ids only; "self", "sys" and the like are not processes. Longer names
// than any id are refused too, so they always fit the path buffer.
bool IsProcessEntry(const char* name) {
  std::size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (name[length] < '0' || name[length] > '9' || length >= 20) return false;
  }
  return length > 0;
}

// The program file of process `id` into `buffer`; false when it is not known.
// The walk calls this for every process, so it works on stack buffers relative
// to the open process folder.
bool ReadProgramFile(int proc_fd, const char* id, char (&buffer)[PATH_MAX + 1],
                     std::string_view& program) {
  char relative[32];
  std::strcpy(relative, id);
  char* leaf = relative + std::strlen(relative);

  std::strcpy(leaf, "/exe");
  ssize_t length = ::readlinkat(proc_fd, relative, buffer, PATH_MAX);
  if (length > 0) {
    program = std::string_view(buffer, static_cast<std::size_t>(length));
    // A program whose file was replaced or removed while it runs still is that
    // program; its link only carries a mark.
    if (program.ends_with(kDeletedMark)) program.remove_suffix(kDeletedMark.size());
    return true;
  }

  // A process we may not look into (another user's) keeps its program file to
  // itself, and its command name is no stand-in: any program can call itself
  // kvmain, and would then keep this user's own from being started. Only a
  // process of this user whose link is gone (it has ended and waits to be
  // reaped) or that never had one (a kernel thread) is known by its command
  // name.
  if (length < 0 && (errno == EACCES || errno == EPERM)) return false;
  *leaf = '\0';
  struct stat owner {};
  if (::fstatat(proc_fd, relative, &owner, 0) != 0 || owner.st_uid != ::geteuid()) return false;
  std::strcpy(leaf, "/comm");
  const int fd = ::openat(proc_fd, relative, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  do {
    length = ::read(fd, buffer, PATH_MAX);
  } while (length < 0 && errno == EINTR);
  ::close(fd);
  if (length < 0) return false;
  program = std::string_view(buffer, static_cast<std::size_t>(length));
  if (program.ends_with('\n')) program.remove_suffix(1);
  return true;
}

// `path` from the current folder, so that it still names the same file in a
// child that starts elsewhere; a text naming no file (a URL) stays as it is.
std::string Anchored(std::string path) {
  struct stat info {};
  if (path.starts_with('/') || ::stat(path.c_str(), &info) != 0) return path;
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Starts `arguments[0]` (searched on PATH when `search_path`) detached from this
// process: its own session, no terminal input, default signal handling. A
// thread waits for it, so its end leaves no zombie behind.
void SpawnDetached(const std::vector<std::string>& arguments, bool search_path,
                   const std::string& working_folder) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  }

  // Signals this process blocks or ignores must not stay blocked or ignored in
  // a program that knows nothing of them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int failed =
      search_path ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                  : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return;

  // A thread per started program, asleep in waitpid until the program ends. A
  // handler for SIGCHLD would be process-wide and fight any other code that
  // waits for its own children; waiting for this one pid fights nobody.
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the program still runs; it stays a zombie once it ends
    // until this process ends, which is the lesser harm.
  }
}

}  // namespace

ProcProcesses::ProcProcesses(std::string proc_root) : proc_root_(std::move(proc_root)) {}

bool ProcProcesses::IsNtFamily() { return true; }

bool ProcProcesses::FindProgramFile(const std::function<bool(std::string_view)>& visit) {
  const int proc_fd = ::open(proc_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_fd < 0) return false;
  DIR* folder = ::fdopendir(proc_fd);
  if (folder == nullptr) {
    ::close(proc_fd);
    return false;
  }
  char buffer[PATH_MAX + 1];
  bool found = false;
  while (!found) {
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) break;
    if (!IsProcessEntry(entry->d_name)) continue;
    std::string_view program;
    if (ReadProgramFile(proc_fd, entry->d_name, buffer, program)) found = visit(program);
  }
  ::closedir(folder);
  return found;
}

void ProcProcesses::ShellOpenFile(std::string_view file, std::string_view parameters,
                                 int /*show_mode*/, std::string_view working_folder,
                                 std::string_view verb) {
  if (file.empty() || (!verb.empty() && !SameLettersAscii(verb, "open"))) return;
  const std::string path = Anchored(std::string(file));
  std::vector<std::string> arguments;
  const bool program = IsExecutableFile(path);
  if (program) {
    arguments.push_back(path);
    for (std::string& argument : SplitWindowsCommandLine(parameters)) {
      arguments.push_back(std::move(argument));
    }
  } else {
    arguments = {"xdg-open", path};
  }
  SpawnDetached(arguments, !program, std::string(working_folder));
}

}  // namespace korvel
