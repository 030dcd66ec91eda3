// The tray menu's commands over the real registry (its Run key kept as
// autostart entries), settings files and files in temporary folders. The
// running programs and the starts are stood in for: a test decides what runs.
#include "scheduler/TrayMenu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "shared/cRegistry.h"
#include "shared/modTools.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Answers from public fields, so a case can change the data folder between two commands of the
// same menu.
class FixedEnvironment final : public HostEnvironment {
 public:
  std::string DataPath() const override { return data; }
  std::string ProgramPath() const override { return program; }
  std::string MailerPath() const override { return mailer; }
  std::string SubscriberProgramPath() const override { return ""; }
  std::string JobMessagePath() const override { return data + "messages/"; }
  // The same number RunEntry passes to SetClassKey, so the tests look at the Run value under the
  // root the menu is given.
  std::int32_t RegistryRoot() const override { return -2147483647; }
  std::string DocumentsPath() const override { return ""; }
  std::string WorkPath() const override { return ""; }
  std::string data, program, mailer;
};

// Keeps the programs that run apart from the starts asked for: a start is only recorded and does
// not make the program count as running.
class StandInProcesses final : public Processes {
 public:
  bool IsNtFamily() override { return true; }
  // Offers the paths in order and stops at the first one the visitor accepts. An empty list gives
  // false, which is how a case says that nothing runs.
  bool FindProgramFile(const std::function<bool(std::string_view)>& visit) override {
    for (const auto& program : running) {
      if (visit(program)) return true;
    }
    return false;
  }
  // Joins a start into one string to compare. A start of kvmain with no parameters and show mode 1
  // becomes ".../product/kvmain||1"; the last two arguments are not recorded.
  void ShellOpenFile(std::string_view file, std::string_view parameters, int show_mode,
                     std::string_view, std::string_view) override {
    starts.push_back(std::string(file) + "|" + std::string(parameters) + "|" +
                     std::to_string(show_mode));
  }
  std::vector<std::string> running;
  std::vector<std::string> starts;
};

class TrayMenuTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so menu_ exists before these paths are filled in.
  // The data and program paths end in a slash because file names are appended to them directly.
  TrayMenuTest() {
    for (const char* sub : {"data", "product", "profile"}) mkdir(folder_.File(sub).c_str(), 0700);
    environment_.data = folder_.File("data/");
    environment_.program = folder_.File("product/");
    environment_.mailer = folder_.File("product/kvmailer");
  }

  // Builds a new entry on each call, aimed at the menu's own key and value names, so a test can
  // read or set the value without going through the menu.
  cRegistry RunEntry() {
    cRegistry entry(registry_, "test");
    entry.SetClassKey(-2147483647);
    entry.SetSectionKey(TrayMenu::kRunKey);
    entry.SetValueKey(TrayMenu::kRunValue);
    entry.SetValueType(1);
    return entry;
  }
  std::string Autostart() const { return folder_.File("autostart/Korvel Scheduler.desktop"); }
  // The fallback "(none)" differs from the values the tests expect, so a request that was not
  // written fails the comparison.
  std::string Ini(const std::string& file, const char* section, const char* key) {
    return modTools::ReadIniValue(profiles_, file, section, key, "(none)");
  }

  // The order of these members matters: folder_ comes first because the stores take paths inside
  // it, and menu_ last because it is built from the others. Destruction runs the other way, so the
  // folder goes last.
  testing::TempFolder folder_;
  SqliteRegistryStore registry_{folder_.File("registry/"), folder_.File("autostart/")};
  PosixProfileFiles profiles_{folder_.File("profile/")};
  PosixFileSystem files_;
  FixedEnvironment environment_;
  StandInProcesses processes_;
  TrayMenu menu_{{registry_, profiles_, files_, environment_, processes_}, "KVSdlr"};
};

// The empty texts are the separators, so their places are checked too.
TEST_F(TrayMenuTest, TheMenuHasItsEntriesInOrder) {
  std::vector<std::string> texts;
  for (const auto& entry : MainMenu()) texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Open Korvel", "Open Delivery Console", "",
                                             "Show Scheduler", "", "Load at Startup", "", "Exit"}));
}

TEST_F(TrayMenuTest, TheCheckMarkSaysWhetherTheRunValueNamesAnExistingFile) {
  const struct {
    const char* name;
    std::optional<std::string> value;
    bool checked;
  } cases[] = {
      {"no value", std::nullopt, false},
      {"a file that is gone", folder_.File("gone/KVSdlr"), false},
      {"an existing file", folder_.File("product/KVSdlr"), true},
  };
  WriteFileBytes(folder_.File("product/KVSdlr"), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The desktop file is how the Run value is stored, so removing it makes each case start with
    // no value. Removing a file that is not there does not throw.
    std::filesystem::remove(Autostart());
    if (c.value) RunEntry().SetValue(*c.value);
    // The value was set without the menu knowing, so the mark is brought up to date before it is
    // read.
    menu_.UpdatePopup();
    EXPECT_EQ(menu_.LoadAtStartupChecked(), c.checked);
  }
}

TEST_F(TrayMenuTest, LoadAtStartupWritesAndRemovesTheStartAtLogin) {
  // The file has to exist for the mark to come on, since the mark depends on the file the value
  // names.
  WriteFileBytes(folder_.File("product/KVSdlr"), "");
  menu_.LoadAtStartup();
  EXPECT_TRUE(menu_.LoadAtStartupChecked());
  EXPECT_EQ(ToText(RunEntry().Value()), folder_.File("product/KVSdlr"));
  EXPECT_NE(ReadFileBytes(Autostart()).find("Exec=" + folder_.File("product/KVSdlr")),
            std::string::npos);

  // The same command switches both ways: the first call turned the start on, this one turns it off
  // and removes the desktop file.
  menu_.LoadAtStartup();
  EXPECT_FALSE(menu_.LoadAtStartupChecked());
  EXPECT_FALSE(std::filesystem::exists(Autostart()));

  // Off with no value: nothing to delete, nothing reported, still off.
  menu_.LoadAtStartup();  // on
  // The menu's mark is still on here while its value is already gone, so the next command has to
  // switch off without finding anything.
  std::filesystem::remove(Autostart());
  menu_.LoadAtStartup();
  EXPECT_FALSE(menu_.LoadAtStartupChecked());
  EXPECT_FALSE(std::filesystem::exists(Autostart()));
}

// A product folder without the Scheduler's file: the value is written, but a
// login would start nothing, and the mark says so.
TEST_F(TrayMenuTest, TheMarkFollowsWhatTheValueMeansAfterTheCommand) {
  menu_.LoadAtStartup();
  EXPECT_FALSE(menu_.LoadAtStartupChecked());
}

// A running program is recognised although its folder, /opt/x, is not the product folder. An empty
// data path suppresses the start but not the request, which then goes to a file named without a
// folder.
TEST_F(TrayMenuTest, OpenKorvelStartsTheMainProgramOnceAndAlwaysLeavesTheRequest) {
  WriteFileBytes(folder_.File("product/kvmain"), "");
  const struct {
    const char* name;
    std::vector<std::string> running;
    std::string data;
    std::vector<std::string> starts;
  } cases[] = {
      {"running already", {"/opt/x/kvmain"}, folder_.File("data/"), {}},
      {"not running", {}, folder_.File("data/"), {folder_.File("product/kvmain") + "||1"}},
      {"no data folder", {}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    processes_.running = c.running;
    processes_.starts.clear();
    environment_.data = c.data;
    menu_.OpenKorvel();
    EXPECT_EQ(processes_.starts, c.starts);
    // Both commands write the same key. The second case finds SHOWSCH left by the first, so
    // reading SHOW here proves that this call wrote it.
    EXPECT_EQ(Ini(c.data + "kv.status", "Mailer", "Status"), "SHOW");
    menu_.ShowScheduler();
    EXPECT_EQ(Ini(c.data + "kv.status", "Mailer", "Status"), "SHOWSCH");
  }
}

TEST_F(TrayMenuTest, OpenDeliveryConsoleStartsItOnceAndAlwaysAsksItToStayOpen) {
  WriteFileBytes(folder_.File("product/kvmailer"), "");
  const struct {
    const char* name;
    std::vector<std::string> running;
    std::string data;
    std::vector<std::string> starts;
  } cases[] = {
      {"running already", {"/opt/x/kvmailer"}, folder_.File("data/"), {}},
      {"not running", {}, folder_.File("data/"), {folder_.File("product/kvmailer") + "||1"}},
      // Without a data folder the file is named alone: the profile folder's.
      {"no data folder", {}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    processes_.running = c.running;
    processes_.starts.clear();
    environment_.data = c.data;
    menu_.OpenDeliveryConsole();
    EXPECT_EQ(processes_.starts, c.starts);
    EXPECT_EQ(Ini(c.data + "kvmailer.dat", "Delivery Console", "Close"), "-1");
  }
  // The bare file name of the last case ended up in the profile folder.
  EXPECT_TRUE(std::filesystem::exists(folder_.File("profile/kvmailer.dat")));
}

}  // namespace
}  // namespace korvel
