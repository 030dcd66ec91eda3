/*
 * Registry-style reads, writes and deletes of named values become operations on one desktop entry
 * file per name. A write turns the command into a Linux Exec line, keeps the original command and
 * its type under private keys beside it, and swaps the finished file in by rename. A read finds
 * the file whatever its letter case, refuses it when switched off, and prefers the private key to
 * the Exec line. No state is held between calls except the folder, so changes made by other
 * programs show at the next call.
 */
#include "platform/linux/registry/AutostartEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/RegistryStore.h"
#include "base/AsciiCase.h"
#include "platform/linux/registry/DesktopEntryText.h"
#include "platform/linux/registry/EnvironmentStrings.h"
#include "platform/linux/processes/WindowsCommandLine.h"

namespace korvel {

namespace {

constexpr std::string_view kExtension = ".desktop";
constexpr const char* kValueKey = "X-Korvel-Registry-Value";
constexpr const char* kTypeKey = "X-Korvel-Registry-Type";

// The value name becomes a file name, so it must be one.
bool UsableName(std::string_view name) {
  // The explicit length 2 keeps the NUL in the searched set; built from the literal alone, the
  // view would end after the slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool NamesFile(const std::string& path) {
  // stat follows links, so a link counts as what it points to. Execute permission is not tested.
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::int32_t StatusOf(int error) {
  return error == ENOENT         ? reg::kFileNotFound
         : error == ENAMETOOLONG ? reg::kInvalidParameter
                                 : reg::kAccessDenied;
}

// Creates `folder` and its missing parents with the usual permissions.
bool MakeFolders(const std::string& folder) {
  // The search starts at 1 to pass over the leading slash. Only parts followed by a slash are
  // created: "/a/b/" makes "/a" and then "/a/b", which is why the constructor adds a final slash.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also the answer for a plain file of that name, so the end result is checked to be a
  // folder.
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Entries are a few lines; anything far larger is not one of them.
constexpr std::size_t kMaxEntrySize = 1 << 20;

bool ReadWholeFile(const std::string& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n = 0;
  // The size is tested before each read, so an oversized file stops the loop with n still
  // positive. End of file leaves n at 0 and a read error leaves it at -1; the return below accepts
  // just the first.
  while (text->size() <= kMaxEntrySize && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
    text->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return n == 0 && text->size() <= kMaxEntrySize;
}

// A new file beside `target`, then rename: a reader at login sees the old entry
// or the new one, never half of one.
std::int32_t ReplaceFile(const std::string& folder, const std::string& target,
                         const std::string& text) {
  // The process id separates processes and the counter separates calls within one. O_EXCL refuses
  // a name left over from an earlier run, and the loop then tries the next number, up to 100
  // times.
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder + ".korvel-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1)) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return StatusOf(errno);
  }
  if (fd < 0) return reg::kAccessDenied;
  std::size_t written = 0;
  // write may take less than it was given, so the rest is offered again from where it stopped.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The contents are flushed before the rename, so that a crash does not leave the final name on a
  // file whose data never reached the disk.
  const bool ok = written == text.size() && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
    // Kept before unlink, which may set errno itself.
    const int error = errno;
    ::unlink(temporary.c_str());
    return StatusOf(error);
  }
  return reg::kSuccess;
}

using Keys = std::map<std::string, std::string, std::less<>>;

std::string KeyOr(const Keys& keys, std::string_view key, std::string fallback = {}) {
  const auto it = keys.find(key);
  return it == keys.end() ? std::move(fallback) : it->second;
}

// The user switches an entry off in the desktop's settings, which writes one of
// these; the program must then see its value as gone.
bool SwitchedOff(const Keys& keys) {
  // The comparison is exact: "True" or "1" does not switch an entry off.
  return KeyOr(keys, "Hidden") == "true" || KeyOr(keys, "X-GNOME-Autostart-enabled") == "false";
}

// The keys of the entry at `path` when it is one that is switched on.
std::optional<Keys> ActiveEntry(const std::string& path) {
  std::string text;
  if (path.empty() || !ReadWholeFile(path, &text)) return std::nullopt;
  auto keys = desktop_entry::MainGroupKeys(text);
  if (!keys || SwitchedOff(*keys)) return std::nullopt;
  return keys;
}

}  // namespace

AutostartEntries::AutostartEntries(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

std::string AutostartEntries::FindEntryFile(std::string_view name) const {
  const std::string wanted = std::string(name) + std::string(kExtension);
  struct stat info {};
  // The exact spelling wins before any search of the folder. lstat makes a dangling link count as
  // an existing entry too.
  if (::lstat((folder_ + wanted).c_str(), &info) == 0) return folder_ + wanted;
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return {};
  // Of several spellings the first in byte order, so the choice does not depend
  // on the order of the folder.
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view file = entry->d_name;
    if (SameLettersAscii(file, wanted) && (best.empty() || file < best)) best = file;
  }
  ::closedir(dir);
  return best.empty() ? std::string() : folder_ + best;
}

// Answers the stored command unchanged when the private key is there, even if empty. For an entry
// without it, a single argument is returned unquoted and several are joined by the Windows rules;
// a missing type key reads as REG_SZ.
std::int32_t AutostartEntries::Query(std::string_view name, std::uint32_t* type,
                                     std::string* data) const {
  if (!UsableName(name)) return reg::kFileNotFound;
  const auto keys = ActiveEntry(FindEntryFile(name));
  if (!keys) return reg::kFileNotFound;
  *type = KeyOr(*keys, kTypeKey) == "2" ? reg::kExpandSz : reg::kSz;
  if (keys->count(kValueKey) != 0) {
    *data = desktop_entry::UnescapeString(KeyOr(*keys, kValueKey));
    return reg::kSuccess;
  }
  // A hand-made entry: the command is rebuilt from what it runs.
  const auto arguments =
      desktop_entry::ExecArguments(desktop_entry::UnescapeString(KeyOr(*keys, "Exec")));
  *data = arguments.size() == 1 ? arguments.front() : JoinWindowsCommandLine(arguments);
  return reg::kSuccess;
}

std::int32_t AutostartEntries::Set(std::string_view name, std::uint32_t type,
                                   std::string_view data) {
  if (!UsableName(name)) return reg::kInvalidParameter;
  if (type != reg::kSz && type != reg::kExpandSz) return reg::kInvalidData;
  // "run\0" is stored as "run", while a NUL further inside is refused.
  if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
  if (data.find('\0') != std::string_view::npos) return reg::kInvalidData;
  if (!MakeFolders(folder_)) return reg::kAccessDenied;
  // An existing file is reused whatever its letter case, so one value does not end up in two
  // entries. The new text replaces all of the old, which also switches a switched-off entry on
  // again.
  std::string target = FindEntryFile(name);
  if (target.empty()) target = folder_ + std::string(name) + std::string(kExtension);
  return ReplaceFile(folder_, target, AutostartEntryText(name, type, data));
}

std::int32_t AutostartEntries::Delete(std::string_view name) {
  if (!UsableName(name)) return reg::kFileNotFound;
  const std::string path = FindEntryFile(name);
  // A switched-off entry stays: it may be what hides a system-wide one.
  if (!ActiveEntry(path)) return reg::kFileNotFound;
  if (::unlink(path.c_str()) != 0) return StatusOf(errno);
  return reg::kSuccess;
}

// With a file "/opt/my app/run", the text "/opt/my app/run -x" is first tried whole, then as
// "/opt/my", then as "/opt/my app/run". That last one exists, so the result is the program and
// "-x".
std::vector<std::string> CommandLineArguments(std::string_view command) {
  if (!command.empty() && command.front() == '"') return SplitWindowsCommandLine(command);
  if (NamesFile(std::string(command))) return {std::string(command)};
  for (std::size_t space = command.find(' '); space != std::string_view::npos;
       space = command.find(' ', space + 1)) {
    std::string program(command.substr(0, space));
    if (!NamesFile(program)) continue;
    auto arguments = SplitWindowsCommandLine(command.substr(space + 1));
    arguments.insert(arguments.begin(), std::move(program));
    return arguments;
  }
  return SplitWindowsCommandLine(command);
}

std::string AutostartEntryText(std::string_view name, std::uint32_t type,
                               std::string_view command) {
  using desktop_entry::EscapeString;
  // References are expanded just for the Exec line. The private key keeps the command as given, so
  // Query returns what Set received, with %NAME% still in it.
  const std::string runs = type == reg::kExpandSz
                               ? ExpandEnvironmentReferences(command, ProcessEnvironmentVariable)
                               : std::string(command);
  // The Exec value passes through two layers: ExecLine quotes the arguments, then EscapeString
  // doubles the backslashes this produced. Query undoes them in the opposite order.
  return "[Desktop Entry]\nType=Application\nName=" + EscapeString(name) +
         "\nExec=" + EscapeString(desktop_entry::ExecLine(CommandLineArguments(runs))) +
         "\nX-GNOME-Autostart-enabled=true\n" + kValueKey + "=" + EscapeString(command) + "\n" +
         kTypeKey + "=" + std::to_string(type) + "\n";
}

}  // namespace korvel
