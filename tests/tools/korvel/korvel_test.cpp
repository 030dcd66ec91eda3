// The korvel tool as a user runs it: a separate process on private folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Runs the korvel tool as a separate process and checks its help, environment listing, HTML
// conversion, registry and ini commands, and how it reports failures. Run() gives each call the
// same private home within one test, so what one process stores the next can read, while another
// test starts with a fresh home. Calls that need other settings or a special standard output build
// their own environment and bypass Run(). Exit status 1 marks a command that failed, 2 a call the
// tool could not make sense of.
class KorvelTool : public ::testing::Test {
 protected:
  testing::ProgramResult Run(const std::vector<std::string>& arguments) {
    return testing::RunProgram(KORVEL_TOOL_PATH, arguments,
                               testing::PrivateHomeEnvironment(home_, ""));
  }
  testing::TempFolder home_;
};

TEST_F(KorvelTool, HelpDocumentsEverySubcommand) {
  const auto help = Run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  for (const char* usage :
       {"env", "registry get ROOT KEY NAME", "registry set ROOT KEY NAME TYPE VALUE",
        "registry delete ROOT KEY NAME", "ini get FILE SECTION KEY [DEFAULT]",
        "ini set FILE SECTION KEY VALUE", "ini delete FILE SECTION KEY"}) {
    EXPECT_NE(help.out.find(usage), std::string::npos) << usage;
  }
  EXPECT_EQ(Run({}).exit_status, 2);
  EXPECT_EQ(Run({"frobnicate"}).exit_status, 2);
}

TEST_F(KorvelTool, EnvPrintsEveryValueAndTheFoldersInUse) {
  const auto env = Run({"env"});
  ASSERT_EQ(env.exit_status, 0) << env.err;
  const std::string home = home_.Path();
  // The elements are all made std::string because a braced list in a range-based for needs a
  // single type.
  for (const std::string& line :
       {"DataPath=" + home + "data/korvel/", "JobMessagePath=" + home + "data/korvel/messages/",
        "WorkPath=" + home + "cache/korvel/work/",
        std::string("RegistryRoot=HKEY_CURRENT_USER (-2147483647)"),
        "RegistryFolder=" + home + "config/korvel/registry/",
        "ProfileFolder=" + home + "config/korvel/", "AutostartFolder=" + home + "config/autostart/",
        std::string("ProgramPath="), std::string("MailerPath="),
        std::string("SubscriberProgramPath="), std::string("DocumentsPath=")}) {
    // An entry ending in "=" is matched by its name alone, since its value is not fixed here. The
    // others get a newline added, so a longer value such as a deeper folder would not pass.
    EXPECT_NE(env.out.find(line + (line.back() == '=' ? "" : "\n")), std::string::npos) << line;
  }
}

// Scripts read the NAME=VALUE lines; a program the product would start and
// cannot find is said beside them, on standard error.
TEST_F(KorvelTool, EnvSaysWhichProgramsToStartAreMissing) {
  testing::TempFolder product;
  // An empty file is enough, since the check is for existence and not for something that can run.
  testing::WriteFileBytes(product.File("kvmailer"), "");
  // With only the program path set, the mailer is looked for as kvmailer inside it, so a missing
  // folder gives two lines, the folder first. A mailer path of its own replaces that default. An
  // unset subscriber path gives no line, but one that is set and absent does.
  const struct {
    std::map<std::string, std::string> settings;
    std::vector<std::string> missing;
  } cases[] = {
      {{{"KORVEL_PROGRAM_PATH", product.Path()}}, {}},
      {{{"KORVEL_PROGRAM_PATH", product.Path()}, {"KORVEL_MAILER_PATH", "/nowhere/kvmailer"}},
       {"MailerPath /nowhere/kvmailer"}},
      {{{"KORVEL_PROGRAM_PATH", product.File("gone/")}},
       {"ProgramPath " + product.File("gone/"), "MailerPath " + product.File("gone/kvmailer")}},
      {{{"KORVEL_PROGRAM_PATH", product.Path()},
        {"KORVEL_SUBSCRIBER_PROGRAM_PATH", product.File("subscriber")}},
       {"SubscriberProgramPath " + product.File("subscriber")}},
  };
  for (const auto& c : cases) {
    auto environment = testing::PrivateHomeEnvironment(home_, "");
    // Assigning by index lets a case replace an entry the private environment already has.
    for (const auto& [name, value] : c.settings) environment[name] = value;
    const auto env = testing::RunProgram(KORVEL_TOOL_PATH, {"env"}, environment);
    EXPECT_EQ(env.exit_status, 0) << env.err;
    std::string expected_err;
    for (const std::string& missing : c.missing) {
      expected_err += "korvel: " + missing + " does not exist\n";
    }
    // The whole text is compared, so an extra warning fails the case as much as a lost one, and
    // the order of the lines counts.
    EXPECT_EQ(env.err, expected_err);
    const std::string mailer = c.settings.count("KORVEL_MAILER_PATH")
                                   ? c.settings.at("KORVEL_MAILER_PATH")
                                   : c.settings.at("KORVEL_PROGRAM_PATH") + "kvmailer";
    EXPECT_NE(env.out.find("\nMailerPath=" + mailer + "\n"), std::string::npos) << env.out;
  }
}

TEST_F(KorvelTool, Html2TextHelpIsItsUsageNotAFile) {
  const auto help = Run({"html2text", "--help"});
  EXPECT_EQ(help.exit_status, 0) << help.err;
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the usage line.
  EXPECT_EQ(help.out.rfind("usage: korvel html2text [FILE]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  // A file of that name is still read when named as one.
  testing::TempFolder folder;
  testing::WriteFileBytes(folder.File("--help"), "<html><body>x</body></html>");
  // The argument is the full path ending in /--help, not the bare word, so it is taken as a file.
  const auto file = Run({"html2text", folder.File("--help")});
  EXPECT_EQ(file.exit_status, 0) << file.err;
  EXPECT_EQ(file.out, "x");
}

TEST_F(KorvelTool, RegistryValuesRoundTripByType) {
  // The rows share one value, so each also overwrites the type left by the row before. A lone
  // percent sign keeps type 1, and an unset variable stays as written. 4294967295 is 2^32 - 1,
  // which reads back as -1 in signed 32 bits. Type 5 comes back as type 4.
  const struct {
    const char* type;
    const char* written;
    const char* read;  // type TAB value
  } cases[] = {
      {"1", "/opt/korvel/KVSdlr", "1\t/opt/korvel/KVSdlr\n"},
      {"1", "100%", "1\t100%\n"},
      {"2", "%KORVEL_NOT_SET%/x", "2\t%KORVEL_NOT_SET%/x\n"},
      {"1", "%HOME%/x", "2\t"},  // stored as REG_EXPAND_SZ and read expanded
      {"3", "00ff10", "3\t00ff10\n"},
      {"4", "-1", "4\t-1\n"},
      {"4", "4294967295", "4\t-1\n"},
      {"5", "5", "4\t5\n"},
  };
  for (const auto& c : cases) {
    const auto set =
        Run({"registry", "set", "HKCU", "Software\\Brenlo\\Korvel", "V", c.type, c.written});
    ASSERT_EQ(set.exit_status, 0) << c.written << ": " << set.err;
    // Key and name are spelt in another case than when they were set, so finding them shows that
    // lookup ignores case.
    const auto get = Run({"registry", "get", "HKCU", "software\\brenlo\\korvel", "v"});
    EXPECT_EQ(get.exit_status, 0) << c.written;
    // Only as much as the row gives is compared, so the %HOME% row can leave its expanded value
    // out. The other rows end in a newline and so fix the whole value.
    EXPECT_EQ(get.out.substr(0, std::string(c.read).size()), c.read) << c.written;
  }
  ASSERT_EQ(Run({"registry", "set", "HKCU", "K", "V", "1", "%HOME%/x"}).exit_status, 0);
  // The home path already ends in a slash and the value adds another, so the expected text has two
  // in a row: the expansion does not tidy paths.
  EXPECT_EQ(Run({"registry", "get", "HKCU", "K", "V"}).out, "2\t" + home_.Path() + "/x\n");
}

// A value not of its type's form would write nothing without a word; the tool
// says why and fails, and the stored value stays.
TEST_F(KorvelTool, AValueNotOfItsTypesFormIsRefused) {
  ASSERT_EQ(Run({"registry", "set", "HKCU", "K", "N", "4", "7"}).exit_status, 0);
  // 4294967296 is 2^32, one more than the largest number accepted above. "abc" has only
  // hexadecimal digits but an odd count, so it does not make whole bytes; "zz" has the right count
  // but the wrong characters.
  const struct {
    const char* type;
    const char* value;
    const char* reason;
  } cases[] = {
      {"4", "seven", "not a decimal 32-bit number"},
      {"4", "4294967296", "not a decimal 32-bit number"},
      {"5", "12x", "not a decimal 32-bit number"},
      {"3", "abc", "not hexadecimal bytes"},
      {"3", "zz", "not hexadecimal bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    const auto set = Run({"registry", "set", "HKCU", "K", "N", c.type, c.value});
    EXPECT_EQ(set.exit_status, 1);
    EXPECT_NE(set.err.find(std::string("'") + c.value + "' is " + c.reason), std::string::npos)
        << set.err;
    // Reading back type 4 as well as 7 shows that a refused write of another type did not change
    // the stored type either.
    EXPECT_EQ(Run({"registry", "get", "HKCU", "K", "N"}).out, "4\t7\n");
  }
}

TEST_F(KorvelTool, RaisedErrorsPrintNumberSourceAndDescriptionOnOneLine) {
  const auto unsupported = Run({"registry", "set", "HKCU", "Software\\Brenlo", "X", "7", "abc"});
  EXPECT_EQ(unsupported.exit_status, 1);
  // Tabs part number, source and description, and the root appears as a signed number, the one
  // `env` prints for HKEY_CURRENT_USER.
  EXPECT_EQ(unsupported.err,
            "-2147194455\tkorvel.cRegistry\tFailed to set registry value Key: '-2147483647',"
            "Section: 'Software\\Brenlo',Key: 'X' to value: 'abc'\n");

  const auto missing_value = Run({"registry", "delete", "HKCU", "Software\\Brenlo", "Nope"});
  EXPECT_EQ(missing_value.exit_status, 1);
  EXPECT_EQ(missing_value.err,
            "26001\tkorvel.cRegistry\tFailed to delete registry Key: '-2147483647',"
            "Section: 'Software\\Brenlo',Key: 'Nope\n");

  // The wording tells the two deletions apart: above, the value could not be deleted; here the key
  // could not even be opened.
  const auto missing_key = Run({"registry", "delete", "HKLM", "No\\Such\\Key", "V"});
  EXPECT_EQ(missing_key.exit_status, 1);
  EXPECT_EQ(missing_key.err,
            "26001\tkorvel.cRegistry\tFailed to open key '-2147483646',Section: 'No\\Such\\Key' "
            "for delete access\n");

  const auto unread = Run({"registry", "get", "HKCU", "Software\\Brenlo", "Nope"});
  EXPECT_EQ(unread.exit_status, 1);
  EXPECT_EQ(unread.out, "");
  // An unknown root name is a wrong call and gives 2, while a value that is merely absent gives 1.
  EXPECT_EQ(Run({"registry", "get", "HKXX", "K", "V"}).exit_status, 2);
}

TEST_F(KorvelTool, DeleteRemovesTheValue) {
  // The root may also be given as a number: 0x80000001 is -2147483647 in signed 32 bits, so the
  // value is found again under HKCU. The empty string is a usable value name here.
  ASSERT_EQ(Run({"registry", "set", "0x80000001", "K", "", "1", "default"}).exit_status, 0);
  EXPECT_EQ(Run({"registry", "get", "HKCU", "K", ""}).out, "1\tdefault\n");
  EXPECT_EQ(Run({"registry", "delete", "HKCU", "K", ""}).exit_status, 0);
  EXPECT_EQ(Run({"registry", "get", "HKCU", "K", ""}).exit_status, 1);
}

TEST_F(KorvelTool, IniValuesInTheProfileFolderAndElsewhere) {
  const std::string own_file = home_.File("own.ini");
  // A bare name lands in the profile folder, while a full path is used as it is. Both go through
  // the same steps and must end with the same bytes.
  for (const std::string& file : {std::string("kv.dat"), own_file}) {
    EXPECT_EQ(Run({"ini", "get", file, "Scheduler Layout", "Width"}).out, "\n");
    EXPECT_EQ(Run({"ini", "get", file, "Scheduler Layout", "Width", "4800"}).out, "4800\n");
    ASSERT_EQ(Run({"ini", "set", file, "Scheduler Layout", "Width", "5000"}).exit_status, 0);
    EXPECT_EQ(Run({"ini", "get", file, "scheduler layout", "WIDTH", "4800"}).out, "5000\n");
    ASSERT_EQ(Run({"ini", "set", file, "Scheduler Layout", "Width", ""}).exit_status, 0);
    // After an empty value is set, the default comes back as if the key had none. The delete that
    // follows must still succeed.
    EXPECT_EQ(Run({"ini", "get", file, "Scheduler Layout", "Width", "4800"}).out, "4800\n");
    ASSERT_EQ(Run({"ini", "delete", file, "Scheduler Layout", "Width"}).exit_status, 0);
  }
  // The section header outlives its last key, and lines end in CR LF.
  EXPECT_EQ(testing::ReadFileBytes(home_.File("config/korvel/kv.dat")), "[Scheduler Layout]\r\n");
  EXPECT_EQ(testing::ReadFileBytes(own_file), "[Scheduler Layout]\r\n");

  const auto unwritable = Run({"ini", "set", home_.File("no/such/folder/kv.dat"), "S", "K", "V"});
  EXPECT_EQ(unwritable.exit_status, 1);
  EXPECT_NE(unwritable.err.find("could not write"), std::string::npos);
}

// Runs the tool with standard output on `open_output()`'s descriptor and
// standard error on a pipe; answers the exit status (-1: ended by a signal) and
// what it said on standard error.
std::pair<int, std::string> RunWithOutput(const std::vector<std::string>& arguments,
                                          const std::function<int()>& open_output,
                                          const std::map<std::string, std::string>& environment) {
  int err[2];
  // -2 can be neither an exit status nor the -1 used for a signal, so a failure to set up is not
  // mistaken for the tool's result.
  if (pipe(err) != 0) return {-2, ""};
  // Opened before the fork so that the child inherits the descriptor.
  const int out = open_output();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // These are added to the environment inherited from the test, replacing entries of the same
    // name.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(KORVEL_TOOL_PATH)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(KORVEL_TOOL_PATH, argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process, and 127 differs from the 1 the test expects.
    _exit(127);
  }
  close(out);
  // The read below ends only when every write end is closed, so keeping this one open would make
  // it wait forever.
  close(err[1]);
  std::string said;
  char buffer[512];
  // Read to the end before waiting: a child that filled the pipe would block on its write while
  // the parent waited for it to exit.
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

// A full disk or a reader that went away: the output did not arrive, so the
// command has failed and says so, whether the tool or its module printed it.
TEST_F(KorvelTool, OutputThatCannotBeWrittenFailsTheCommand) {
  // /dev/full opens normally and then refuses each write as a full disk does. The pipe loses its
  // only reader before the tool starts, so a write to it raises SIGPIPE or, where that is ignored,
  // returns an error.
  const struct {
    const char* name;
    std::function<int()> open_output;
  } outputs[] = {
      {"a full disk", [] { return open("/dev/full", O_WRONLY); }},
      {"a closed pipe",
       [] {
         int ends[2];
         if (pipe(ends) != 0) return -1;
         close(ends[0]);
         return ends[1];
       }},
  };
  for (const auto& output : outputs) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"env"}}) {
      SCOPED_TRACE(std::string(output.name) + ": korvel " + command[0]);
      const auto [status, said] =
          RunWithOutput(command, output.open_output, testing::PrivateHomeEnvironment(home_, ""));
      // Death by SIGPIPE would show as -1, so the tool has to outlive the signal to report the
      // failure.
      EXPECT_EQ(status, 1);
      EXPECT_NE(said.find("korvel: could not write the output"), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace korvel
