/*
 * Checks the values cEnvironment answers when LinuxHostEnvironment stands behind it, and where
 * each one comes from. A KORVEL_ variable wins; without one the value follows from the XDG
 * variables, the home folder or the folder of the running program. The fixture clears these
 * variables and points HOME at a temporary folder, and each test then sets just what it needs.
 * Since both objects exist before any variable is set, the tests also rely on values being looked
 * up when asked for, not at construction.
 */
#include "platform/linux/host/LinuxHostEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/host/RunningProgram.h"
#include "platform/linux/host/XdgFolders.h"
#include "base/RaisedError.h"
#include "shared/cEnvironment.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Each variable a test here sets or a default depends on belongs in this list; one left out would
// let the settings of the user running the tests leak into the results.
const char* const kSettings[] = {
    "KORVEL_DATA_PATH",      "KORVEL_PROGRAM_PATH",     "KORVEL_MAILER_PATH",
    "KORVEL_SUBSCRIBER_PROGRAM_PATH", "KORVEL_JOB_MESSAGE_PATH", "KORVEL_REGISTRY_ROOT",
    "KORVEL_DOCUMENTS_PATH", "KORVEL_WORK_PATH"};

class HostEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // std::nullopt stands for a variable that is absent, which is a different state from one set
    // to an empty text.
    for (const char* name : kSettings) env_.Set(name, std::nullopt);
    env_.Set("HOME", home_.Path());
    env_.Set("XDG_CONFIG_HOME", std::nullopt);
    env_.Set("XDG_DATA_HOME", std::nullopt);
    env_.Set("XDG_CACHE_HOME", std::nullopt);
  }
  testing::ScopedEnv env_;
  testing::TempFolder home_;
  LinuxHostEnvironment host_;
  // Holds on to `host_`, so it has to be declared after it: members are built in this order and
  // destroyed in reverse.
  cEnvironment environment_{host_};
};

TEST_F(HostEnvironmentTest, DefaultsFollowTheXdgLayoutAndTheProgramsFolder) {
  const std::string home = home_.Path();
  // Cuts the file name off but keeps the separator: "/a/b/prog" becomes "/a/b/".
  const std::string program_folder =
      RunningProgramFile().substr(0, RunningProgramFile().rfind('/') + 1);
  EXPECT_EQ(environment_.DataPath(), home + ".local/share/korvel/");
  EXPECT_EQ(environment_.ProgramPath(), program_folder);
  EXPECT_EQ(environment_.MailerPath(), program_folder + "kvmailer");
  EXPECT_EQ(environment_.SubscriberProgramPath(), "");
  EXPECT_EQ(environment_.JobMessagePath(), home + ".local/share/korvel/messages/");
  EXPECT_EQ(environment_.RegistryRoot(), -2147483647);
  // With no user-dirs.dirs in the temporary home, the documents folder falls back to the home
  // folder itself.
  EXPECT_EQ(environment_.DocumentsPath(), home);
  EXPECT_EQ(environment_.WorkPath(), home + ".cache/korvel/work/");
}

TEST_F(HostEnvironmentTest, XdgVariablesMoveTheDefaults) {
  // One folder is given without a closing separator and the next one with it; both have to end up
  // with exactly one before "korvel/".
  env_.Set("XDG_DATA_HOME", "/srv/data");
  env_.Set("XDG_CACHE_HOME", "/srv/cache/");
  env_.Set("XDG_CONFIG_HOME", "relative/is/ignored");
  EXPECT_EQ(environment_.DataPath(), "/srv/data/korvel/");
  EXPECT_EQ(environment_.WorkPath(), "/srv/cache/korvel/work/");
  // The relative XDG_CONFIG_HOME counts as unset, so the folder falls back to .config in the home
  // folder.
  EXPECT_EQ(xdg::AutostartFolder(), home_.Path() + ".config/autostart/");
}

TEST_F(HostEnvironmentTest, DocumentsFolderComesFromUserDirs) {
  env_.Set("XDG_CONFIG_HOME", home_.File("cfg"));
  mkdir(home_.File("cfg").c_str(), 0700);
  // The file is looked for under XDG_CONFIG_HOME, not in .config of the home folder. Its comment
  // line and the entry for another folder have to be passed over, and $HOME in the value has to be
  // replaced.
  testing::WriteFileBytes(home_.File("cfg/user-dirs.dirs"),
                          "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                          "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(environment_.DocumentsPath(), home_.Path() + "Dokumente/");
}

TEST_F(HostEnvironmentTest, SettingsOverrideEveryValueAndFoldersGetTheirSeparator) {
  // Folders are set both with and without a closing separator and come back with one, whereas the
  // two program files come back unchanged.
  env_.Set("KORVEL_DATA_PATH", "/srv/korvel/data");
  env_.Set("KORVEL_PROGRAM_PATH", "/opt/korvel/");
  env_.Set("KORVEL_MAILER_PATH", "/opt/mailer/kvmailer");
  env_.Set("KORVEL_SUBSCRIBER_PROGRAM_PATH", "/opt/korvel/kvsubscribe");
  env_.Set("KORVEL_JOB_MESSAGE_PATH", "/srv/korvel/msg");
  env_.Set("KORVEL_REGISTRY_ROOT", "HKLM");
  env_.Set("KORVEL_DOCUMENTS_PATH", "/home/u/docs");
  env_.Set("KORVEL_WORK_PATH", "/tmp/work");
  EXPECT_EQ(environment_.DataPath(), "/srv/korvel/data/");
  EXPECT_EQ(environment_.ProgramPath(), "/opt/korvel/");
  EXPECT_EQ(environment_.MailerPath(), "/opt/mailer/kvmailer");
  EXPECT_EQ(environment_.SubscriberProgramPath(), "/opt/korvel/kvsubscribe");
  EXPECT_EQ(environment_.JobMessagePath(), "/srv/korvel/msg/");
  EXPECT_EQ(environment_.RegistryRoot(), -2147483646);
  EXPECT_EQ(environment_.DocumentsPath(), "/home/u/docs/");
  EXPECT_EQ(environment_.WorkPath(), "/tmp/work/");
}

TEST_F(HostEnvironmentTest, JobMessagesFollowAMovedDataFolder) {
  // Only the data folder is set, so the message folder has to be derived from the overridden value
  // and not from the default one.
  env_.Set("KORVEL_DATA_PATH", "/srv/korvel/data");
  EXPECT_EQ(environment_.JobMessagePath(), "/srv/korvel/data/messages/");
}

TEST_F(HostEnvironmentTest, AnUnknownRegistryRootIsARaisedError) {
  env_.Set("KORVEL_REGISTRY_ROOT", "HKEY_NOWHERE");
  try {
    environment_.RegistryRoot();
    // Reached only when nothing was raised; it fails the test and leaves it.
    FAIL() << "no error raised";
  } catch (const RaisedError& error) {
    EXPECT_NE(error.Description().find("HKEY_NOWHERE"), std::string::npos);
  }
  // The other values are still there.
  EXPECT_EQ(environment_.DataPath(), home_.Path() + ".local/share/korvel/");
}

}  // namespace
}  // namespace korvel
