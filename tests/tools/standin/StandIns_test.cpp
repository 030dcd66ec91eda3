// kvmain and kvmailer as the Scheduler's menu starts them: where they say they
// started, and the requests the menu leaves for them in the data folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/profile/PosixProfileFiles.h"
#include "shared/modTools.h"
#include "support/PrivateBusDaemon.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

struct StandInCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string start_arguments;  // how the start line shows them
  std::string file;             // in the data folder
  std::string section;
  std::string key;
  std::string before;               // the file when the program starts
  std::string at_start;             // what the program prints of it at once
  std::vector<std::string> values;  // then written one after another
  int ending_signal;
};

void PrintTo(const StandInCase& stand_in, std::ostream* out) { *out << stand_in.name; }

class StandIns : public ::testing::TestWithParam<StandInCase> {};

TEST_P(StandIns, PrintTheirStartAndEachRequestOnceLeavingTheFileAsItWas) {
  const StandInCase& stand_in = GetParam();
  testing::TempFolder home;
  const std::string data = home.File("data/");
  const std::string started_in = home.File("started here");
  // The same writes on a copy nobody watches give the bytes the file must keep.
  const std::string untouched = home.File("untouched/");
  for (const std::string& folder : {data, started_in, untouched}) mkdir(folder.c_str(), 0700);
  testing::WriteFileBytes(data + stand_in.file, stand_in.before);
  testing::WriteFileBytes(untouched + stand_in.file, stand_in.before);

  testing::PrivateBusDaemon bus;  // kvmain serves the main program's name on it
  ASSERT_FALSE(bus.Address().empty());
  std::map<std::string, std::string> environment = testing::PrivateHomeEnvironment(home, data);
  environment.merge(bus.Environment());
  testing::BackgroundProgram program(stand_in.program, stand_in.arguments, environment, started_in);
  std::string expected = stand_in.name + " started in " + started_in + " with " +
                         stand_in.start_arguments + "\n" + stand_in.at_start;
  ASSERT_TRUE(program.WaitForOutput(expected, 10000)) << program.Output();

  PosixProfileFiles profiles(home.File("config/korvel/"));
  const auto write = [&](const std::string& key, const std::string& value) {
    for (const std::string& folder : {data, untouched}) {
      modTools::WriteIniValue(profiles, folder + stand_in.file, stand_in.section, key, value);
    }
  };
  for (std::size_t i = 0; i < stand_in.values.size(); ++i) {
    const std::string& value = stand_in.values[i];
    write(stand_in.key, value);
    // Seen before the next write, which would otherwise hide it.
    expected += stand_in.file + " [" + stand_in.section + "] " + stand_in.key + "=" + value + "\n";
    ASSERT_TRUE(program.WaitForOutput(expected, 5000)) << program.Output();
    // The file changes for another reason: the request in it is no new one.
    // Several looks pass before the next write, and none may print anything.
    write("Unrelated", std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  program.Signal(stand_in.ending_signal);
  EXPECT_EQ(program.Wait(5000), 0);
  EXPECT_EQ(program.Output(), expected);
  EXPECT_EQ(testing::ReadFileBytes(data + stand_in.file),
            testing::ReadFileBytes(untouched + stand_in.file));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StandIns,
    ::testing::Values(
        StandInCase{"kvmain",
                    KORVEL_KVMAIN_PATH,
                    {"-x", "a \"b\"\tc"},
                    "arguments: \"-x\" \"a \\\"b\\\"\\tc\"",
                    "kv.status",
                    "Mailer",
                    "Status",
                    // A Status of another section is no request.
                    "; kept\r\n[Mailer]\r\nName=Korvel\r\n\r\n[Other]\r\nStatus=SHOW\r\n",
                    "",
                    {"SHOW", "SHOWSCH"},
                    SIGTERM},
        StandInCase{"kvmailer",
                    KORVEL_KVMAILER_PATH,
                    {},
                    "no arguments",
                    "kvmailer.dat",
                    "Delivery Console",
                    "Close",
                    "[Delivery Console]\r\nClose=0\r\nTop=120\r\n",
                    "kvmailer.dat [Delivery Console] Close=0\n",
                    {"-1"},
                    SIGINT}),
    [](const ::testing::TestParamInfo<StandInCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korvel
