// build/product/: KVSdlr and the stand-ins side by side, as KVSdlr's program
// folder expects them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/PrivateBusDaemon.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Checks the assembled product folder in two steps: first that each program there is an executable
// regular file with the same bytes as the one built, then that the programs start from that
// folder. The table of names and build paths drives the first test, and InProduct gives both tests
// their paths. The scheduler runs against a private home and bus, apart from the user's own
// session.
struct ProductProgram {
  const char* name;
  const char* built;
};

constexpr ProductProgram kProductPrograms[] = {
    {"KVSdlr", KORVEL_SCHEDULER_PATH},
    {"kvmain", KORVEL_KVMAIN_PATH},
    {"kvmailer", KORVEL_KVMAILER_PATH},
    {"korvel-subscriber", KORVEL_SUBSCRIBER_PATH},
};

// The name is appended directly, so KORVEL_PRODUCT_DIR has to end in "/".
std::string InProduct(const std::string& name) { return std::string(KORVEL_PRODUCT_DIR) + name; }

TEST(ProductFolder, HoldsTheProgramsAsBuiltInRegularFiles) {
  for (const ProductProgram& program : kProductPrograms) {
    const std::string path = InProduct(program.name);
    // A symbolic link would make the running program's file the link's target,
    // whose name and folder are not the product's.
    const fs::file_status status = fs::symlink_status(path);
    EXPECT_FALSE(fs::is_symlink(status)) << path;
    EXPECT_TRUE(fs::is_regular_file(status)) << path;
    EXPECT_NE(status.permissions() & fs::perms::owner_exec, fs::perms::none) << path;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binaries.
    EXPECT_TRUE(testing::ReadFileBytesIfAny(path) == testing::ReadFileBytes(program.built))
        << path << " is not the program as last built";
  }
}

TEST(ProductFolder, ProgramsRunFromIt) {
  for (const char* stand_in : {"kvmain", "kvmailer"}) {
    const testing::ProgramResult help = testing::RunProgram(InProduct(stand_in), {"--help"});
    EXPECT_EQ(help.exit_status, 0) << stand_in << ": " << help.err;
    EXPECT_NE(help.out.find("Stands in for the product's"), std::string::npos) << help.out;
  }
  const testing::ProgramResult subscriber = testing::RunProgram(
      InProduct("korvel-subscriber"), {"/Account=17"}, {{"KORVEL_SUBSCRIBER_LOG", ""}});
  EXPECT_EQ(subscriber.exit_status, 0) << subscriber.err;
  // The first 19 characters are skipped; std::min keeps substr from throwing when the output is
  // shorter.
  EXPECT_EQ(subscriber.out.substr(std::min<std::size_t>(19, subscriber.out.size())),
            "\t/Account=17\n");

  testing::TempFolder home;
  for (const char* folder : {"data", "run"}) mkdir(home.File(folder).c_str(), 0700);
  testing::PrivateBusDaemon bus;
  std::map<std::string, std::string> environment =
      testing::PrivateHomeEnvironment(home, home.File("data/"));
  // merge keeps entries already present, while the assignments below replace them.
  environment.merge(bus.Environment());
  environment["XDG_RUNTIME_DIR"] = home.File("run");
  environment["QT_QPA_PLATFORM"] = "offscreen";
  testing::BackgroundProgram scheduler(InProduct("KVSdlr"), {}, environment);
  // The signal is sent only after this line appears, so it reaches a scheduler that has started.
  EXPECT_TRUE(scheduler.WaitForOutput("single instance held\n", 10000)) << scheduler.Output();
  scheduler.Signal(SIGTERM);
  EXPECT_EQ(scheduler.Wait(10000), 0);
}

}  // namespace
}  // namespace korvel
