// KVSdlr as a user starts it: a real process on private folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "platform/linux/dde/DdeBusNames.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "shared/cRegistry.h"
#include "support/PrivateBus.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Every file below `folder` with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders get no entry of their own, so two snapshots compare by files only.
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    stat(entry.path().c_str(), &info);
    files[entry.path()] = testing::ReadFileBytes(entry.path()) + "@" +
                          std::to_string(info.st_mtim.tv_sec) + "." +
                          std::to_string(info.st_mtim.tv_nsec);
  }
  return files;
}

// Runs the real program for each test with its settings, data, cache and runtime folders all below
// one temporary folder. GoogleTest builds a new fixture for each test, so nothing a process saved
// or locked in one test is there in the next.
class SchedulerProcess : public ::testing::Test {
 protected:
  // The temporary folder is a member, so it exists before this body runs although it is declared
  // last. The mode 0700 keeps the runtime folder private, as the start refuses a lock folder that
  // others can reach.
  SchedulerProcess() {
    for (const char* sub : {"data", "config", "share", "cache", "run"}) {
      mkdir(home_.File(sub).c_str(), 0700);
    }
  }
  // Returned by value, so a test can change its own copy, for example to give a second process
  // another runtime folder. The data path ends in a slash because the start line prints it in that
  // form, and the offscreen platform lets Qt make windows without a display.
  std::map<std::string, std::string> Environment() const {
    return {{"HOME", home_.Path()},
            {"XDG_CONFIG_HOME", home_.File("config")},
            {"XDG_DATA_HOME", home_.File("share")},
            {"XDG_CACHE_HOME", home_.File("cache")},
            {"XDG_RUNTIME_DIR", home_.File("run")},
            {"KORVEL_DATA_PATH", home_.File("data/")},
            {"KORVEL_REGISTRY_DIR", ""},
            {"KORVEL_PROFILE_DIR", ""},
            {"KORVEL_REGISTRY_ROOT", ""},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }
  // Opens the registry files in this process, at the places below XDG_CONFIG_HOME, and reads what
  // the Scheduler wrote there. A new store is opened on each call, so the value comes from disk
  // and not from an object kept in the fixture.
  Variant SchedulerPath() {
    SqliteRegistryStore store(home_.File("config/korvel/registry/"), home_.File("config/autostart/"));
    cRegistry entry(store, "test");
    entry.SetClassKey(static_cast<std::int32_t>(RegistryRoot::kCurrentUser));
    entry.SetSectionKey("Software\\Brenlo\\Korvel");
    entry.SetValueKey("SchedulerPath");
    return entry.Value();
  }

  testing::TempFolder home_;
};

TEST_F(SchedulerProcess, StartsRegistersItselfAndSavesItsPlacementOnSigterm) {
  testing::BackgroundProgram scheduler(KORVEL_SCHEDULER_PATH, {}, Environment());
  ASSERT_TRUE(scheduler.Started());
  // This text ends the start line, and the tests take it as the sign that the process holds its
  // lock and can be sent a signal. A signal sent earlier could arrive before the handler is set
  // and kill the process.
  ASSERT_TRUE(scheduler.WaitForOutput("single instance held\n", 10000)) << scheduler.Output();
  EXPECT_NE(scheduler.Output().find("KVSdlr started: data folder " + home_.File("data/") +
                                    ", registry root HKEY_CURRENT_USER"),
            std::string::npos)
      << scheduler.Output();
  // Read while the process is still running, so the entry must come from the start and not from
  // the shut-down.
  EXPECT_EQ(SchedulerPath(), Variant(std::string(KORVEL_SCHEDULER_PATH)));

  scheduler.Signal(SIGTERM);
  // Status 0 shows that the handler took the signal and the program ended by itself, since a
  // process killed by SIGTERM does not report a normal exit with 0.
  EXPECT_EQ(scheduler.Wait(10000), 0);
  EXPECT_NE(scheduler.Output().find("KVSdlr ended\n"), std::string::npos);
  const std::string layout = testing::ReadFileBytes(home_.File("data/kv.dat"));
  // The whole file must match, so the order of the keys, the CRLF line ends and the absence of
  // further text are all checked. Only digits are accepted: "Left=-5" would fail.
  EXPECT_TRUE(std::regex_match(layout, std::regex("\\[Scheduler Layout\\]\r\nWidth=[0-9]+\r\n"
                                                  "Height=[0-9]+\r\ntop=[0-9]+\r\nLeft=[0-9]+\r\n")))
      << layout;
}

TEST_F(SchedulerProcess, ASecondCopyEndsAtOnceAndChangesNothing) {
  testing::BackgroundProgram first(KORVEL_SCHEDULER_PATH, {}, Environment());
  ASSERT_TRUE(first.WaitForOutput("single instance held\n", 10000)) << first.Output();
  // Taken only once the first copy is through its start, since the files it writes while starting
  // would otherwise count as changes by the second copy.
  const auto before = Snapshot(home_.Path());

  const auto second = testing::RunProgram(KORVEL_SCHEDULER_PATH, {}, Environment());
  // Finding another copy is not treated as an error: the second one exits with 0 and prints
  // nothing, not even the start line.
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.out, "");
  // The snapshots carry modification times, so the second copy may not even rewrite a file with
  // the same content.
  EXPECT_EQ(Snapshot(home_.Path()), before);

  first.Signal(SIGINT);
  EXPECT_EQ(first.Wait(10000), 0);
}

// Two logins sharing a home folder give copies different runtime folders but
// the same data folder, as does a start where XDG_RUNTIME_DIR is unset.
TEST_F(SchedulerProcess, ASecondCopyOnTheSameDataFolderEndsWhateverItsRuntimeFolder) {
  testing::BackgroundProgram first(KORVEL_SCHEDULER_PATH, {}, Environment());
  ASSERT_TRUE(first.WaitForOutput("single instance held\n", 10000)) << first.Output();
  // Made private so that the second copy passes the check of its lock folder. Nobody holds a lock
  // in this folder, so only something tied to the shared data folder can stop the copy.
  mkdir(home_.File("other-run").c_str(), 0700);
  auto environment = Environment();
  environment["XDG_RUNTIME_DIR"] = home_.File("other-run");

  // Run in the background with a limited wait, so a second copy that stayed alive would fail the
  // test after 10 seconds.
  testing::BackgroundProgram second(KORVEL_SCHEDULER_PATH, {}, environment);
  EXPECT_EQ(second.Wait(10000), 0);
  EXPECT_EQ(second.Output(), "");

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(10000), 0);
}

// Nobody holds a lock there, so "already running" would be a lie, and a folder
// someone else can reach cannot keep the Scheduler's locks.
TEST_F(SchedulerProcess, ARuntimeLockFolderThatIsNotPrivateIsReportedAndStopsTheStart) {
  // The target of the link case. It is itself private, so the link alone is the reason for the
  // refusal, and its content shows at the end whether the link was followed.
  const std::string elsewhere = home_.File("elsewhere");
  mkdir(elsewhere.c_str(), 0700);
  // Each case puts one unsuitable thing at the path of the lock folder and gives the end of the
  // message it must cause. The first case needs a umask that leaves 0755 whole, such as 022,
  // because the message quotes the mode.
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string problem;
  } cases[] = {
      {"open to others", [](const std::string& path) { mkdir(path.c_str(), 0755); },
       "is open to other users (mode 0755)"},
      {"another owner",
       [](const std::string& path) {
         mkdir(path.c_str(), 0700);
         // Changing the owner needs the privilege to do so. A failure here returns from the lambda
         // only, so the case then goes on with a folder that still has the test's own user.
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
       },
       "belongs to another user (uid 65534)"},
      {"a file", [](const std::string& path) { testing::WriteFileBytes(path, ""); },
       "is not a folder"},
      {"a link", [&](const std::string& path) { symlink(elsewhere.c_str(), path.c_str()); },
       "is a symbolic link"},
  };
  int number = 0;
  for (const auto& [what, make, problem] : cases) {
    SCOPED_TRACE(what);
    // A new folder for each case, run-1 to run-4, because each of them creates something under the
    // same name "korvel".
    const std::string runtime = home_.File("run-" + std::to_string(++number));
    // The runtime folder itself is private, so the refusal can only come from what lies inside it.
    mkdir(runtime.c_str(), 0700);
    make(runtime + "/korvel");
    auto environment = Environment();
    environment["XDG_RUNTIME_DIR"] = runtime;

    const auto result = testing::RunProgram(KORVEL_SCHEDULER_PATH, {}, environment);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // The full text is compared, so for the first case the error output is one line naming
    // run-1/korvel/ and ending in "is open to other users (mode 0755)".
    EXPECT_EQ(result.err,
              "KVSdlr cannot start: the lock folder " + runtime + "/korvel/ " + problem + "\n");
  }
  // A refused start leaves no trace: no lock file behind the link and nothing in the data folder,
  // in any of the four cases.
  EXPECT_EQ(testing::FilesIn(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(testing::FilesIn(home_.File("data")), std::vector<std::string>{});
}

TEST_F(SchedulerProcess, SigintAndSighupShutDownLikeSigterm) {
  for (const int number : {SIGINT, SIGHUP}) {
    // Without this the file saved in the SIGINT round would satisfy the check in the SIGHUP round.
    // Removing a file that does not exist, as in the first round, is no error.
    std::filesystem::remove(home_.File("data/kv.dat"));
    testing::BackgroundProgram scheduler(KORVEL_SCHEDULER_PATH, {}, Environment());
    ASSERT_TRUE(scheduler.WaitForOutput("single instance held\n", 10000)) << scheduler.Output();
    scheduler.Signal(number);
    EXPECT_EQ(scheduler.Wait(10000), 0) << number;
    EXPECT_NE(testing::ReadFileBytes(home_.File("data/kv.dat")).find("Width="), std::string::npos);
  }
}

// Waits until someone owns the bus name of DDE service `service`.
bool WaitForService(const std::string& service, int timeout_ms) {
  // Polls every 20 ms on the session bus of the test process, so it sees only programs on that
  // same bus. It returns false once the time is up, and the callers stop their test on that.
  const QString name = QString::fromStdString(dde_bus::BusNameOf(service));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(SchedulerProcess, TheMainProgramHearsOfTheStartAndTheClose) {
  // The peer must own its name before the Scheduler starts, or there would be nobody to receive
  // the message about the start.
  testing::BackgroundProgram peer(KORVEL_TOOL_PATH, {"peer", "main"}, Environment());
  ASSERT_TRUE(WaitForService("DDE_KV_Main", 10000));

  testing::BackgroundProgram scheduler(KORVEL_SCHEDULER_PATH, {}, Environment());
  ASSERT_TRUE(scheduler.WaitForOutput("single instance held\n", 10000)) << scheduler.Output();
  // Both lines are looked for as one text, so the connection comes first and nothing may be
  // printed between it and the status.
  EXPECT_TRUE(peer.WaitForOutput("CONNECT DDE_KV_MTopic\nPOKE STATUS Scheduler Status :: "
                                 "Scheduler Started\n",
                                 10000))
      << peer.Output();

  scheduler.Signal(SIGTERM);
  EXPECT_EQ(scheduler.Wait(10000), 0);
  // Waited for even though the Scheduler has already ended, since the peer is a process of its own
  // and may print a little later. The closing status must come right before the disconnect.
  EXPECT_TRUE(peer.WaitForOutput("POKE STATUS Scheduler Status :: Scheduler Closing\nDISCONNECT\n",
                                 10000))
      << peer.Output();
  peer.Signal(SIGTERM);
  peer.Wait(5000);
}

TEST_F(SchedulerProcess, WithoutTheMainProgramItStartsAndClosesSilently) {
  testing::BackgroundProgram scheduler(KORVEL_SCHEDULER_PATH, {}, Environment());
  ASSERT_TRUE(scheduler.WaitForOutput("single instance held\n", 10000)) << scheduler.Output();
  scheduler.Signal(SIGTERM);
  EXPECT_EQ(scheduler.Wait(10000), 0);
  // The whole output is compared, so a complaint about the absent main program, at the start or at
  // the close, would fail here.
  EXPECT_EQ(scheduler.Output(),
            "KVSdlr started: data folder " + home_.File("data/") +
                ", registry root HKEY_CURRENT_USER, single instance held\nKVSdlr ended\n");
}

// A termination signal may reach the Scheduler anywhere in its start-up, in the
// middle of a wait for the main program included; whatever the moment, the
// process ends and leaves a whole settings file. The main program is absent,
// quick, or slow to answer (every transaction answered late, so that start-up
// waits on the bus). The moments are random, so each round tries another; the
// seed is printed to replay a failure.
TEST_F(SchedulerProcess, ATerminationSignalAtAnyMomentOfTheStartEndsIt) {
  constexpr int kRoundsPerMainProgram = 25;
  // A bus of its own keeps out any main program on the session bus, so that the case without one
  // really has none. It is declared before the processes that use it and therefore outlives them.
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.Address().empty());
  auto environment = Environment();
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.Address();

  const std::string stored =
      "[Scheduler Layout]\r\nWidth=5000\r\nHeight=1200\r\ntop=900\r\nLeft=1000\r\n";
  // The stored text matches this pattern too, so a process killed before it saved anything passes.
  // A file cut off in the middle, such as one ending in "Width=50", does not.
  const std::regex whole_layout(
      "\\[Scheduler Layout\\]\r\nWidth=[0-9]+\r\nHeight=[0-9]+\r\ntop=[0-9]+\r\nLeft=[0-9]+\r\n");
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);

  const std::vector<std::vector<std::string>> main_programs = {
      {}, {"peer", "main"}, {"peer", "main", "--delay", "60"}};
  for (const auto& main_program : main_programs) {
    std::optional<testing::BackgroundProgram> peer;
    std::string which = "no main program";
    if (!main_program.empty()) {
      peer.emplace(KORVEL_TOOL_PATH, main_program, environment);
      // Asks the private bus itself, since WaitForService looks at the session bus of the test
      // process, where this peer does not appear.
      ASSERT_TRUE(bus.WaitForName(QString::fromStdString(dde_bus::BusNameOf("DDE_KV_Main")), 10000));
      which = "korvel peer main" + std::string(main_program.size() > 2 ? " --delay 60" : "");
    }
    // The moments span the first 100 ms, or a whole start when one takes longer
    // here (a loaded machine), so that the waits at its end are reached as well.
    int span_ms = 100;
    {
      // A trial run measures how long a start takes with this main program. It is ended and waited
      // for before the rounds begin, so that its lock does not turn the first round into a second
      // copy that leaves at once.
      testing::BackgroundProgram scheduler(KORVEL_SCHEDULER_PATH, {}, environment);
      const auto begin = std::chrono::steady_clock::now();
      ASSERT_TRUE(scheduler.WaitForOutput("single instance held\n", 20000)) << which;
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - begin);
      // A start of 40 ms keeps the span at 100, while one of 250 ms gives 270 and so moments from
      // 0 to 269. The extra 20 ms let some signals arrive just after the start line.
      span_ms = std::max(span_ms, static_cast<int>(took.count()) + 20);
      scheduler.Signal(SIGTERM);
      ASSERT_EQ(scheduler.Wait(20000), 0) << which;
    }
    std::uniform_int_distribution<int> moment_ms(0, span_ms - 1);
    int handled = 0;
    for (int round = 0; round < kRoundsPerMainProgram; ++round) {
      // Written anew each round, because the previous round may have saved its own placement over
      // it.
      testing::WriteFileBytes(home_.File("data/kv.dat"), stored);
      const int moment = moment_ms(random);
      const std::string where = which + ", round " + std::to_string(round) + ", signal after " +
                                std::to_string(moment) + " ms, seed " + std::to_string(seed);
      testing::BackgroundProgram scheduler(KORVEL_SCHEDULER_PATH, {}, environment);
      ASSERT_TRUE(scheduler.Started()) << where;
      std::this_thread::sleep_for(std::chrono::milliseconds(moment));
      scheduler.Signal(SIGTERM);
      // A generous deadline: only a Scheduler that no longer listens misses it.
      const int status = scheduler.Wait(20000);
      // Checks that the process ended, not how: a signal before the handler is set kills it by the
      // default action, which is allowed. The next round also needs this process gone, since it
      // would still hold the lock.
      ASSERT_TRUE(scheduler.Ended()) << where << "\n" << scheduler.Output();
      if (status == 0) ++handled;  // not killed before its handler was set
      const std::string layout = testing::ReadFileBytes(home_.File("data/kv.dat"));
      EXPECT_TRUE(std::regex_match(layout, whole_layout)) << where << "\n" << layout;
    }
    // The count is printed and not checked, as it depends on the speed of the machine.
    std::printf("%s: signals within %d ms, %d of %d rounds taken by the handler\n", which.c_str(),
                span_ms, handled, kRoundsPerMainProgram);
    if (peer) {
      // The next main program takes the same bus name, so this one has to leave first.
      peer->Signal(SIGTERM);
      peer->Wait(5000);
    }
  }
}

// The whole job: a due mailing and a due subscriber run, KVSdlr's first tick
// 20 seconds after its start, the main program told to reload, the job in the
// queue, the run made, the items and their job files gone, and the log.
TEST_F(SchedulerProcess, TheFirstTickSubmitsADueMailingAndStartsADueRun) {
  auto environment = Environment();
  environment["KORVEL_SUBSCRIBER_PROGRAM_PATH"] = KORVEL_SUBSCRIBER_PATH;
  environment["KORVEL_SUBSCRIBER_LOG"] = home_.File("runs.log");
  testing::WriteFileBytes(home_.File("news.kvd"), "the message");
  // Both items carry a date that must lie in the past for them to be due at the first tick. The
  // mailing is added before the run, and the checks below expect its log line first.
  for (const std::vector<std::string>& add :
       {std::vector<std::string>{"schedule", "add", "news", "2026-01-05", "09:30", "mailing",
                                 "MessageFile=" + home_.File("news.kvd")},
        std::vector<std::string>{"schedule", "add", "run", "2026-01-05", "09:30", "subscriber",
                                 "Account=17", "ShowSession=1"}}) {
    const auto added = testing::RunProgram(KORVEL_TOOL_PATH, add, environment);
    ASSERT_EQ(added.exit_status, 0) << added.err;
  }
  testing::BackgroundProgram peer(KORVEL_TOOL_PATH, {"peer", "main"}, environment);
  ASSERT_TRUE(WaitForService("DDE_KV_Main", 10000));

  testing::BackgroundProgram scheduler(KORVEL_SCHEDULER_PATH, {}, environment);
  ASSERT_TRUE(scheduler.WaitForOutput("single instance held\n", 10000)) << scheduler.Output();
  // The first tick comes 20 seconds after the start, hence the longer limit. This is the line of
  // the second item, so the output read next already holds the line of the mailing.
  ASSERT_TRUE(scheduler.WaitForOutput(" run: started the subscriber program, removed\n", 60000))
      << scheduler.Output();
  EXPECT_TRUE(std::regex_search(
      scheduler.Output(),
      std::regex("\n[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} news: submitted as job 1, removed\n")))
      << scheduler.Output();
  EXPECT_TRUE(peer.WaitForOutput("EXECUTE SCHEDULES\n", 10000)) << peer.Output();

  const auto queue = testing::RunProgram(KORVEL_TOOL_PATH, {"queue", "list"}, environment);
  EXPECT_NE(queue.out.find("job 1 submitted"), std::string::npos) << queue.out;
  EXPECT_NE(queue.out.find("IsScheduled=False"), std::string::npos) << queue.out;
  const auto items =
      testing::RunProgram(KORVEL_TOOL_PATH, {"schedule", "list", "--tsv"}, environment);
  EXPECT_EQ(items.out, "");
  EXPECT_EQ(testing::FilesIn(home_.File("data/scheduler/")), std::vector<std::string>{});
  // The pattern covers the whole log, so a second start of the subscriber would add a line and
  // fail. The parameter Account=17 reaches the program as /Account=17.
  EXPECT_TRUE(std::regex_match(testing::ReadFileBytes(home_.File("runs.log")),
                               std::regex("[0-9-]{10} [0-9:]{8}\t/Account=17\t/ShowSession=1\n")))
      << testing::ReadFileBytes(home_.File("runs.log"));

  scheduler.Signal(SIGTERM);
  EXPECT_EQ(scheduler.Wait(10000), 0);
  peer.Signal(SIGTERM);
  peer.Wait(5000);
}

// Standard output going nowhere (its reader gone) ends neither the program
// nor its passes.
TEST_F(SchedulerProcess, AClosedStandardOutputNeverStopsIt) {
  auto environment = Environment();
  testing::WriteFileBytes(home_.File("news.kvd"), "the message");
  const auto added = testing::RunProgram(
      KORVEL_TOOL_PATH,
      {"schedule", "add", "news", "2026-01-05", "09:30", "mailing", "MessageFile=" + home_.File("news.kvd")},
      environment);
  ASSERT_EQ(added.exit_status, 0) << added.err;
  std::optional<testing::BackgroundProgram> scheduler;
  // The empty argument list needs its type written out, because emplace cannot deduce one from
  // bare braces.
  scheduler.emplace(KORVEL_SCHEDULER_PATH, std::vector<std::string>{}, environment);
  ASSERT_TRUE(scheduler->WaitForOutput("single instance held\n", 10000)) << scheduler->Output();
  // Closed only after the start line was read, as nothing can be read afterwards. Writing to a
  // pipe without a reader raises SIGPIPE, which ends a process by default, so the Scheduler has to
  // withstand it.
  scheduler->CloseOutput();

  // The first pass comes 20 seconds after the start and writes its line into
  // the closed pipe.
  for (int waited = 0; waited < 60000; waited += 500) {
    if (testing::RunProgram(KORVEL_TOOL_PATH, {"schedule", "list", "--tsv"}, environment)
            .out.empty())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // Asked again because the loop also ends when its 120 tries are used up with the item still
  // there.
  EXPECT_EQ(testing::RunProgram(KORVEL_TOOL_PATH, {"schedule", "list", "--tsv"}, environment).out,
            "");
  EXPECT_TRUE(scheduler->Running());
  scheduler->Signal(SIGTERM);
  EXPECT_EQ(scheduler->Wait(10000), 0);
}

// A pass run on request tells the main program what KVSdlr's own would.
TEST_F(SchedulerProcess, APassOnRequestTellsTheMainProgramToo) {
  auto environment = Environment();
  testing::WriteFileBytes(home_.File("news.kvd"), "the message");
  const auto added = testing::RunProgram(
      KORVEL_TOOL_PATH,
      {"schedule", "add", "news", "2026-01-05", "09:30", "mailing", "MessageFile=" + home_.File("news.kvd")},
      environment);
  ASSERT_EQ(added.exit_status, 0) << added.err;
  // A folder where the second item's job file should be ends the pass.
  ASSERT_EQ(testing::RunProgram(KORVEL_TOOL_PATH,
                                {"schedule", "add", "odd", "2026-01-05", "09:30", "mailing"},
                                environment)
                .exit_status,
            0);
  // The add has to come first, as the folder takes the place of the job file, and the name must be
  // free before a folder can be created there.
  std::filesystem::remove(home_.File("data/scheduler/odd.job"));
  std::filesystem::create_directory(home_.File("data/scheduler/odd.job"));
  testing::BackgroundProgram peer(KORVEL_TOOL_PATH, {"peer", "main"}, environment);
  ASSERT_TRUE(WaitForService("DDE_KV_Main", 10000));

  // No Scheduler process runs in this test, so whatever the peer hears comes from this command.
  const auto pass = testing::RunProgram(KORVEL_TOOL_PATH, {"schedule", "pass"}, environment);

  // The error on the second item sets the exit status, yet the reload must still be sent.
  EXPECT_EQ(pass.exit_status, 1) << pass.out << pass.err;
  EXPECT_TRUE(peer.WaitForOutput("EXECUTE SCHEDULES\n", 10000)) << peer.Output();
  // Searched without a wait of its own: the error is sent before the reload, which has already
  // been seen, so it must be in the output by now.
  EXPECT_TRUE(std::regex_search(peer.Output(),
                                std::regex("POKE STATUS Scheduler Status Error: .*odd\\.job.* - 6\n")))
      << peer.Output();
  // Told in the order KVSdlr tells it: the error, then the reload.
  EXPECT_LT(peer.Output().find("POKE STATUS"), peer.Output().find("EXECUTE SCHEDULES"));
  peer.Signal(SIGTERM);
  peer.Wait(5000);
}

}  // namespace
}  // namespace korvel
