// Every program answers "--help" and "--version" as its whole argument text,
// before it claims, opens or registers anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

struct Program {
  const char* name;
  const char* path;
};

const Program kPrograms[] = {
    {"korvel", KORVEL_TOOL_PATH},
    {"KVSdlr", KORVEL_SCHEDULER_PATH},
    {"transform", KORVEL_TRANSFORM_PATH},
};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(ProgramInfo, VersionAndHelpAnswerOnStandardOutputAndTouchNothing) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    testing::TempFolder home;
    auto environment = testing::PrivateHomeEnvironment(home, home.File("data/"));
    environment["XDG_RUNTIME_DIR"] = home.File("run");

    const auto version = testing::RunProgram(program.path, {"--version"}, environment);
    EXPECT_EQ(version.exit_status, 0) << version.err;
    EXPECT_EQ(version.out, std::string(program.name) + " " + KORVEL_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    const auto help = testing::RunProgram(program.path, {"--help"}, environment);
    EXPECT_EQ(help.exit_status, 0) << help.err;
    EXPECT_EQ(FirstLine(help.out).rfind(std::string("Usage: ") + program.name + " ", 0), 0u)
        << FirstLine(help.out);
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");

    // No settings, registry, data or lock folder was made for the asking.
    EXPECT_TRUE(std::filesystem::is_empty(home.Path())) << home.Path();
  }
}

// KVSdlr reads no arguments, so anything but the exact texts is an ordinary
// start; here one that ends at once because the folder for its locks is unusable.
TEST(ProgramInfo, ANearMissIsAnOrdinaryStart) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--HELP"}, {"--help", "x"}, {"-v"}}) {
    SCOPED_TRACE(arguments[0]);
    testing::TempFolder home;
    auto environment = testing::PrivateHomeEnvironment(home, home.File("data/"));
    environment["XDG_RUNTIME_DIR"] = home.File("not a folder");
    testing::WriteFileBytes(home.File("not a folder"), "");
    const auto started = testing::RunProgram(KORVEL_SCHEDULER_PATH, arguments, environment);
    EXPECT_EQ(started.exit_status, 1);
    EXPECT_EQ(started.out, "");
    EXPECT_EQ(started.err.rfind("KVSdlr cannot start: ", 0), 0u) << started.err;
  }
}

}  // namespace
}  // namespace korvel
