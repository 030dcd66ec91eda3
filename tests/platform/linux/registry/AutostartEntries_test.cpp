/*
 * Follows an autostart command from its Windows form to a Linux desktop entry and back. The first
 * tests check the text steps with tables: splitting and joining command lines, expanding %NAME%
 * references, escaping strings, quoting Exec lines and finding the program at the start of a
 * command. The fixture tests then set, query and delete whole entries in a temporary folder and
 * look at both the answers and the files. They parse the written files with the same desktop_entry
 * functions, so a failure in a text test can show up again among the entry tests.
 */
#include "platform/linux/registry/AutostartEntries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryStore.h"
#include "platform/linux/registry/DesktopEntryText.h"
#include "platform/linux/registry/EnvironmentStrings.h"
#include "platform/linux/processes/WindowsCommandLine.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;
using Arguments = std::vector<std::string>;

// ---- Windows command lines ----

TEST(WindowsCommandLine, SplitsByTheWindowsArgumentRules) {
  // In the row ending in three quotes, the first two of them give a literal quote and end the
  // quoting, and the third opens it again. The blank and the 2 therefore stay in the argument,
  // which runs to the end of the line because nothing closes it. A line of blanks gives no
  // arguments at all, while a bare pair of quotes gives one empty argument.
  const struct {
    std::string_view line;
    Arguments arguments;
  } cases[] = {
      {"a b c", {"a", "b", "c"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a\\"b)", {R"(a\b)"}},    // even backslashes: halved, the quote opens
      {R"(a\\\"b)", {R"(a\"b)"}},  // odd: halved, the quote is literal
      {R"(a\"b)", {R"(a"b)"}},
      {R"("a""b")", {R"(a"b)"}},
      {R"("0 1"" 2)", {R"(0 1")", "2"}},   // "" inside quotes also ends the quoting
      {R"("0 1""" 2)", {R"(0 1" 2)"}},     // """ keeps it
      {R"(a\\ b\)", {R"(a\\)", R"(b\)"}},  // backslashes not before a quote stay
      {R"("a\\" b)", {R"(a\)", "b"}},
      {R"("C:\Program Files\x.exe\\")", {R"(C:\Program Files\x.exe\)"}},
      {R"(\\server\share\f.txt)", {R"(\\server\share\f.txt)"}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"("")", {""}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("open ended)", {"open ended"}},
      {"a\tb \"c\td\"", {"a", "b", "c\td"}},
      {" \t a  b \t", {"a", "b"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.line), c.arguments) << c.line;
}

TEST(WindowsCommandLine, JoinsSoThatSplittingGivesTheArgumentsBack) {
  const struct {
    Arguments arguments;
    std::string line;
  } cases[] = {
      {{"KVSdlr", "/start"}, "KVSdlr /start"},
      {{R"(C:\Program Files\x.exe)", "-a"}, R"("C:\Program Files\x.exe" -a)"},
      {{R"(a\b)"}, R"(a\b)"},
      {{""}, R"("")"},
      {{R"(say "hi")"}, R"("say \"hi\"")"},
      {{R"(dir\ )"}, R"("dir\ ")"},
      {{R"(end\ with\)", "x"}, R"("end\ with\\" x)"},
      {{R"(a\"b c)"}, R"("a\\\"b c")"},
      {{"tab\there", "", "q\"", "\\\\"}, "\"tab\there\" \"\" \"q\\\"\" \\\\"},
  };
  // Splitting starts from the expected line and not from the joined result, so a wrong join cannot
  // be hidden by a split that is wrong in the same way.
  for (const auto& c : cases) {
    EXPECT_EQ(JoinWindowsCommandLine(c.arguments), c.line);
    EXPECT_EQ(SplitWindowsCommandLine(c.line), c.arguments) << c.line;
  }
}

// ---- %NAME% expansion ----

TEST(EnvironmentStrings, ExpandsKnownReferencesAndKeepsTheRest) {
  // std::less<> lets find take the string_view the lookup receives without building a string. P
  // holds a reference itself, to show whether expanded text is scanned a second time.
  const std::map<std::string, std::string, std::less<>> variables = {
      {"TEMP", "/tmp/t"}, {"EMPTY", ""}, {"P", "%TEMP%"}};
  // An empty value and an unknown name must stay apart: EMPTY answers "" and its reference
  // disappears, while nullopt leaves the reference in the text as it was.
  const VariableLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  // A percent sign that closes an unknown name does not open the next one. In %%TEMP% the first
  // two signs enclose an empty, unknown name, which leaves TEMP with a single sign after it and so
  // no reference. In the row of 13 bytes (6, a NUL, 6) expansion ends at the NUL, and the second
  // reference is dropped.
  const struct {
    std::string_view source;
    std::string expanded;
  } cases[] = {
      {"%TEMP%\\x", "/tmp/t\\x"},
      {"%TEMP%%TEMP%", "/tmp/t/tmp/t"},
      {"%UNKNOWN%", "%UNKNOWN%"},
      {"%UNKNOWN%TEMP%", "%UNKNOWN%TEMP%"},  // goes on after the unknown name's "%"
      {"100%", "100%"},
      {"%%", "%%"},
      {"a%%b", "a%%b"},
      {"%%TEMP%", "%%TEMP%"},
      {"a%TEMP", "a%TEMP"},
      {"[%EMPTY%]", "[]"},
      {"%P%", "%TEMP%"},  // a value is not expanded again
      {std::string_view("%TEMP%\0%TEMP%", 13), "/tmp/t"},
      {"", ""},
  };
  // The lookup is passed in, so these rows do not depend on the environment of the test run.
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandEnvironmentReferences(c.source, lookup), c.expanded) << c.source;
  }
}

TEST(EnvironmentStrings, FindsProcessVariablesWithoutRegardToCase) {
  testing::ScopedEnv env;
  env.Set("KORVEL_EXPAND_ONE", "one");
  // Two variables that differ only in case can both exist on Linux. A search that ignored case
  // from the start could answer with either one, so an exact match has to be tried first.
  env.Set("KORVEL_EXPAND_TWO", "upper");
  env.Set("korvel_expand_two", "lower");
  env.Set("KORVEL_EXPAND_EQ", "x=y");
  env.Set("KORVEL_EXPAND_UNSET", std::nullopt);

  EXPECT_EQ(ProcessEnvironmentVariable("korvel_Expand_one"), "one");
  EXPECT_EQ(ProcessEnvironmentVariable("KORVEL_EXPAND_TWO"), "upper");  // exact spelling wins
  EXPECT_EQ(ProcessEnvironmentVariable("korvel_expand_two"), "lower");
  // The environment holds this variable as KORVEL_EXPAND_EQ=x=y. The name has to end at the first
  // equals sign; otherwise KORVEL_EXPAND_EQ=x would pass for a name with the value y.
  EXPECT_EQ(ProcessEnvironmentVariable("KORVEL_EXPAND_EQ=x"), std::nullopt);
  EXPECT_EQ(ProcessEnvironmentVariable("KORVEL_EXPAND_UNSET"), std::nullopt);
  EXPECT_EQ(ProcessEnvironmentVariable(""), std::nullopt);
}

TEST(EnvironmentStrings, AnswersTheNeededSizeAndCopiesOnlyWhenItFits) {
  testing::ScopedEnv env;
  env.Set("KORVEL_EXPAND_DIR", "/srv");
  const std::string_view source = "%korvel_expand_dir%\\Temp";  // "/srv\Temp": 9 + NUL
  EXPECT_EQ(ExpandEnvironmentStringsInto(source, nullptr, 0), 10u);

  // The buffer is two bytes larger than the result needs, so a write past the stated capacity
  // shows up in the '#' filling.
  std::string buffer(12, '#');
  // Nine bytes hold the text but not its NUL. The call still answers 10 and leaves the buffer
  // alone instead of cutting the text short.
  EXPECT_EQ(ExpandEnvironmentStringsInto(source, buffer.data(), 9), 10u);
  EXPECT_EQ(buffer, std::string(12, '#'));
  EXPECT_EQ(ExpandEnvironmentStringsInto(source, buffer.data(), 10), 10u);
  // The explicit length of 12 keeps the NUL and the two untouched bytes in the comparison; without
  // it the literal would end at the NUL.
  EXPECT_EQ(buffer, std::string("/srv\\Temp\0##", 12));
}

// ---- Desktop entry text ----

TEST(DesktopEntryText, EscapesStringsSoTheyReadBackUnchanged) {
  using desktop_entry::EscapeString;
  using desktop_entry::UnescapeString;
  // Only a space at the start is escaped, since blanks there would be lost when the value is read;
  // the one inside "Korvel Scheduler" stays plain.
  const struct {
    std::string plain;
    std::string escaped;
  } cases[] = {
      {"Korvel Scheduler", "Korvel Scheduler"},
      {" lead", "\\slead"},
      {"a\\b", "a\\\\b"},
      {"l1\nl2\tt\rr", "l1\\nl2\\tt\\rr"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeString(c.plain), c.escaped);
    EXPECT_EQ(UnescapeString(c.escaped), c.plain);
  }
  // Unknown escapes and a lone backslash at the end are kept as they stand. This holds for reading
  // only, because EscapeString doubles each backslash it writes.
  EXPECT_EQ(UnescapeString("keep \\x and \\"), "keep \\x and \\");
}

TEST(DesktopEntryText, QuotesExecArgumentsThatNeedIt) {
  // Inside quotes a dollar sign, backtick, quote or backslash gets a backslash in front. An
  // apostrophe forces the quotes but is not escaped itself. A percent sign is doubled and needs no
  // quotes, because a single one would start a field code such as %U.
  const struct {
    Arguments arguments;
    std::string exec;
  } cases[] = {
      {{"/usr/bin/kvsdlr"}, "/usr/bin/kvsdlr"},
      {{"/tmp/dir with space/KVSdlr"}, R"("/tmp/dir with space/KVSdlr")"},
      {{"/bin/x", "a$b", "back\\slash"}, R"(/bin/x "a\$b" "back\\slash")"},
      {{"/bin/x", "say \"hi\"", "`t`"}, R"(/bin/x "say \"hi\"" "\`t\`")"},
      {{"/bin/x", "50%", "it's"}, R"(/bin/x 50%% "it's")"},
      {{"/bin/x", ""}, R"(/bin/x "")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_entry::ExecLine(c.arguments), c.exec);
    EXPECT_EQ(desktop_entry::ExecArguments(c.exec), c.arguments) << c.exec;
  }
}

TEST(DesktopEntryText, ReadsHandWrittenExecLines) {
  // Field codes vanish without leaving an empty argument behind. Single quotes and a backslash
  // outside quotes are understood too, although none of the rows for ExecLine produces them.
  const struct {
    std::string_view exec;
    Arguments arguments;
  } cases[] = {
      {"kvsdlr --tray %U", {"kvsdlr", "--tray"}},   {"kvsdlr %f", {"kvsdlr"}},
      {"sh -c 'echo hi'", {"sh", "-c", "echo hi"}}, {R"(a\ b c)", {"a b", "c"}},
      {"  spaced   out ", {"spaced", "out"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_entry::ExecArguments(c.exec), c.arguments) << c.exec;
  }
}

TEST(DesktopEntryText, ReadsTheMainGroupFirstKeyWinning) {
  // The sample mixes CRLF and LF line ends, blanks around the equals sign, an indented comment and
  // a line without an equals sign. None of these may stop the reading or add a key.
  const auto keys = desktop_entry::MainGroupKeys(
      "# comment\n[Other]\nExec=other\n[Desktop Entry]\r\nName = Spaced\r\n"
      "Exec=first\nExec=second\n  # Hidden=true\nnot a key\nName[de]=Planer\n");
  ASSERT_TRUE(keys.has_value());
  const std::map<std::string, std::string, std::less<>> expected = {
      {"Exec", "first"}, {"Name", "Spaced"}, {"Name[de]", "Planer"}};
  EXPECT_EQ(*keys, expected);
  // A text without the main group gives nullopt and not an empty map, so callers can tell a file
  // that is no desktop entry from an entry that lacks a key.
  EXPECT_FALSE(desktop_entry::MainGroupKeys("[Other]\nExec=x\n").has_value());
  EXPECT_FALSE(desktop_entry::MainGroupKeys("").has_value());
}

// ---- Program resolution ----

TEST(CommandLineArguments, FindsTheProgramTheWayWindowsDoes) {
  // The names below are appended directly to root, which relies on Path() ending in a slash.
  TempFolder tmp;
  const std::string root = tmp.Path();
  std::filesystem::create_directories(root + "dir with space");
  // This folder is named like the first word of "dir with space/KVSdlr". It makes sure the prefix
  // search passes over a folder and goes on to the longer path that is a file.
  std::filesystem::create_directories(root + "dir");
  WriteFileBytes(root + "dir with space/KVSdlr", "");
  WriteFileBytes(root + "x", "");
  WriteFileBytes(root + "x y", "");
  WriteFileBytes(root + "p q", "");
  // For "x y z" both x and "x y" exist, and the search stops at x, leaving y and z as arguments.
  // The C:\Tools command names nothing on this disk, so it falls back to plain splitting.
  const struct {
    std::string command;
    Arguments arguments;
  } cases[] = {
      {root + "p q", {root + "p q"}},              // the whole text names a file
      {root + "x y z", {root + "x", "y", "z"}},    // shortest prefix first
      {root + "dir with space/KVSdlr -a \"b c\"",  // a folder is no program
       {root + "dir with space/KVSdlr", "-a", "b c"}},
      {"\"" + root + "x\" y", {root + "x", "y"}},  // a quoted start is split
      {R"(C:\Tools\KVSdlr.exe /x "a b")", {R"(C:\Tools\KVSdlr.exe)", "/x", "a b"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineArguments(c.command), c.arguments) << c.command;
}

// ---- The entries ----

class AutostartEntriesTest : public ::testing::Test {
 protected:
  std::string EntryFile(const std::string& name) const { return folder_ + name + ".desktop"; }

  // Adds the closing NUL that registry text carries. Query hands the text back without it, so
  // tests compare with the bare command; a test about the NUL itself calls entries_.Set directly.
  std::int32_t Set(std::string_view name, std::uint32_t type, const std::string& command) {
    return entries_.Set(name, type, command + std::string(1, '\0'));
  }

  struct Read {
    std::int32_t status;
    std::uint32_t type;
    std::string data;
  };
  Read Query(std::string_view name) const {
    // The marker text makes a Query that reports success without filling data fail the comparison.
    Read read{0, 0, "untouched"};
    read.status = entries_.Query(name, &read.type, &read.data);
    return read;
  }

  // The order of these members matters: folder_ is built from tmp_, and entries_ from folder_. The
  // autostart folder is only named here, not created, which the tests about creating nothing
  // depend on.
  TempFolder tmp_;
  std::string folder_ = tmp_.File("config/autostart/");
  AutostartEntries entries_{folder_};
};

// The Exec= value of an entry, turned back into the arguments it runs.
Arguments ExecOf(const std::string& text) {
  // Two layers have to come off in this order. The argument \d is quoted as "\\d" for Exec, and
  // the string escaping of the file doubles those backslashes again, so UnescapeString must run
  // before ExecArguments.
  const auto keys = desktop_entry::MainGroupKeys(text);
  if (!keys || keys->count("Exec") == 0) return {"<no Exec>"};
  return desktop_entry::ExecArguments(desktop_entry::UnescapeString(keys->at("Exec")));
}

// Runs desktop-file-validate on `path`; its output when it rejects the file.
std::optional<std::string> ValidatorComplaint(const std::string& path, const std::string& log) {
  // The single quotes let the paths hold blanks, but a path with an apostrophe would break the
  // shell command.
  const std::string command = "desktop-file-validate '" + path + "' >'" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = ReadFileBytes(log);
  // Warnings and hints are accepted as long as the exit status is 0 and the word "error" does not
  // appear in the output.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("error") == std::string::npos) {
    return std::nullopt;
  }
  // A failure without output still yields a text, so the message never looks empty.
  return output.empty() ? std::string("exit status ") + std::to_string(status) : output;
}

TEST_F(AutostartEntriesTest, WritesValidEntriesThatRunTheCommandAndReadBackExactly) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "desktop-file-validate is not installed";
  }
  const std::string bin = tmp_.File("bin/KVSdlr");
  const std::string spaced = tmp_.File("my programs/KVSdlr");
  std::filesystem::create_directories(tmp_.File("bin"));
  std::filesystem::create_directories(tmp_.File("my programs"));
  // The programs must exist, because the end of an unquoted path is found by looking at the disk.
  // Without this file, the command for "my programs/KVSdlr" would be split after "my".
  WriteFileBytes(bin, "");
  WriteFileBytes(spaced, "");
  const struct {
    std::string command;
    Arguments runs;
  } cases[] = {
      {bin, {bin}},
      {spaced, {spaced}},
      {spaced + " /minimized", {spaced, "/minimized"}},
      {"\"" + spaced + "\" -a \"b c\"", {spaced, "-a", "b c"}},
      {bin + " 50% $HOME \\d `x` a\"b\" it's ~ ;#",
       {bin, "50%", "$HOME", "\\d", "`x`", "ab", "it's", "~", ";#"}},
  };
  // All rows use one name, so each must leave the folder without this entry; the second Delete at
  // the end of the loop confirms that.
  const std::string path = EntryFile("Korvel Scheduler");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Set("Korvel Scheduler", reg::kSz, c.command), reg::kSuccess);
    const std::string text = ReadFileBytes(path);
    EXPECT_EQ(ValidatorComplaint(path, tmp_.File("validate.log")), std::nullopt) << text;
    EXPECT_EQ(ExecOf(text), c.runs) << text;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\nName=Korvel Scheduler\n", 0), 0u);

    // The command must come back with its own quoting. a"b" runs as ab, so Exec alone could not
    // give the quotes back and the text has to be kept besides it.
    const Read read = Query("Korvel Scheduler");
    EXPECT_EQ(read.status, reg::kSuccess);
    EXPECT_EQ(read.type, reg::kSz);
    EXPECT_EQ(read.data, c.command);

    EXPECT_EQ(entries_.Delete("Korvel Scheduler"), reg::kSuccess);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Query("Korvel Scheduler").status, reg::kFileNotFound);
    EXPECT_EQ(entries_.Delete("Korvel Scheduler"), reg::kFileNotFound);
  }
}

TEST_F(AutostartEntriesTest, ExpandableCommandsRunExpandedAndReadBackAsWritten) {
  testing::ScopedEnv env;
  env.Set("KORVEL_AUTOSTART_HOME", tmp_.Path() + "bin");
  std::filesystem::create_directories(tmp_.File("bin"));
  WriteFileBytes(tmp_.File("bin/KVSdlr"), "");

  // Exec needs the expanded path, since a desktop does not resolve %NAME% and reads a percent sign
  // as a field code. The query must still return the reference and its type.
  ASSERT_EQ(Set("Korvel", reg::kExpandSz, "%KORVEL_AUTOSTART_HOME%/KVSdlr /tray"), reg::kSuccess);
  EXPECT_EQ(ExecOf(ReadFileBytes(EntryFile("Korvel"))),
            (Arguments{tmp_.File("bin/KVSdlr"), "/tray"}));
  const Read read = Query("Korvel");
  EXPECT_EQ(read.status, reg::kSuccess);
  EXPECT_EQ(read.type, reg::kExpandSz);
  EXPECT_EQ(read.data, "%KORVEL_AUTOSTART_HOME%/KVSdlr /tray");
}

TEST_F(AutostartEntriesTest, NamesMatchWithoutRegardToCaseAndKeepTheirFile) {
  ASSERT_EQ(Set("Korvel Scheduler", reg::kSz, "/opt/a"), reg::kSuccess);
  EXPECT_EQ(Query("KORVEL scheduler").data, "/opt/a");

  // Another spelling must replace the existing file. A second file beside it would start the
  // program twice at login.
  ASSERT_EQ(Set("korvel SCHEDULER", reg::kSz, "/opt/b"), reg::kSuccess);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    files.push_back(entry.path().filename());
  }
  EXPECT_EQ(files, Arguments{"Korvel Scheduler.desktop"});
  EXPECT_EQ(Query("Korvel Scheduler").data, "/opt/b");

  EXPECT_EQ(entries_.Delete("KORVEL SCHEDULER"), reg::kSuccess);
  EXPECT_FALSE(std::filesystem::exists(EntryFile("Korvel Scheduler")));
}

TEST_F(AutostartEntriesTest, AnEntrySwitchedOffByTheUserReadsAsMissingAndIsKept) {
  // On the second pass the switched-off file from the first is still there. Set has to write the
  // enabled line again, or the search below finds nothing.
  for (const std::string off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(off);
    ASSERT_EQ(Set("Korvel", reg::kSz, "/opt/k"), reg::kSuccess);
    std::string text = ReadFileBytes(EntryFile("Korvel"));
    const auto at = text.find("X-GNOME-Autostart-enabled=true\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string("X-GNOME-Autostart-enabled=true").size(), off);
    WriteFileBytes(EntryFile("Korvel"), text);

    EXPECT_EQ(Query("Korvel").status, reg::kFileNotFound);
    // Delete treats the entry as missing too and leaves the file byte for byte, so the choice made
    // by the user outlives an attempt to remove the entry.
    EXPECT_EQ(entries_.Delete("Korvel"), reg::kFileNotFound);
    EXPECT_EQ(ReadFileBytes(EntryFile("Korvel")), text);
  }
}

TEST_F(AutostartEntriesTest, HandWrittenEntriesReadFromExec) {
  std::filesystem::create_directories(folder_);
  // These files hold no command text of their own, so it is rebuilt from the Exec arguments. A
  // lone program path comes back without quotes even when it has blanks; with further arguments it
  // is quoted. Four backslashes in the file become two after string unescaping and one after Exec
  // unquoting.
  const struct {
    std::string exec_line;
    std::string command;
  } cases[] = {
      {"Exec=/usr/bin/kvsdlr --tray %U", "/usr/bin/kvsdlr --tray"},
      {R"(Exec="/opt/my app/run")", "/opt/my app/run"},
      {R"(Exec="/opt/my app/run" "a b" 100%%)", R"("/opt/my app/run" "a b" 100%)"},
      {R"(Exec="/opt/back\\\\slash")", R"(/opt/back\slash)"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(EntryFile("manual"),
                   "[Desktop Entry]\nType=Application\nName=Manual\n" + c.exec_line + "\n");
    const Read read = Query("Manual");
    EXPECT_EQ(read.status, reg::kSuccess) << c.exec_line;
    EXPECT_EQ(read.type, reg::kSz) << c.exec_line;
    EXPECT_EQ(read.data, c.command) << c.exec_line;
  }
  WriteFileBytes(EntryFile("broken"), "Exec=/bin/true\n");  // no [Desktop Entry] group
  EXPECT_EQ(Query("broken").status, reg::kFileNotFound);
}

TEST_F(AutostartEntriesTest, RefusesWhatCannotBeAnEntryAndWritesNothing) {
  // Each name would be no file name or would leave the folder. Set reports a bad parameter, while
  // Query and Delete just find nothing.
  const std::string_view bad_names[] = {"", "a/b", ".", "..", std::string_view("a\0b", 3)};
  for (const auto name : bad_names) {
    EXPECT_EQ(Set(name, reg::kSz, "/bin/true"), reg::kInvalidParameter) << name;
    EXPECT_EQ(Query(name).status, reg::kFileNotFound) << name;
    EXPECT_EQ(entries_.Delete(name), reg::kFileNotFound) << name;
  }
  for (const std::uint32_t type : {reg::kNone, reg::kBinary, reg::kDword, reg::kMultiSz, 99u}) {
    EXPECT_EQ(Set("Korvel", type, "/bin/true"), reg::kInvalidData) << type;
  }
  // The 12 bytes are 9 of path, a NUL, an x and a final NUL. One NUL at the end is fine, but text
  // after a NUL is refused.
  EXPECT_EQ(entries_.Set("Korvel", reg::kSz, std::string_view("/bin/true\0x\0", 12)),
            reg::kInvalidData);
  // The folder is still missing, so the checks come before any folder is created.
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

TEST_F(AutostartEntriesTest, AReadCreatesNothingAndTheFirstWriteCreatesTheFolders) {
  EXPECT_EQ(Query("Korvel").status, reg::kFileNotFound);
  EXPECT_EQ(entries_.Delete("Korvel"), reg::kFileNotFound);
  // Looks at the parent folder, so a read that created only part of the path is caught too.
  EXPECT_FALSE(std::filesystem::exists(tmp_.File("config")));

  EXPECT_EQ(entries_.Set("Korvel", reg::kSz, "/bin/true"), reg::kSuccess);  // no final NUL
  EXPECT_EQ(Query("Korvel").data, "/bin/true");
  struct stat info {};
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left behind
}

}  // namespace
}  // namespace korvel
