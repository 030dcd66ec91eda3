// The XML Transformer's start-up, registration, placement and close over the
// real registry and settings files on temporary folders. The dialog and the DDE
// link are recording stand-ins (the link's wire is tested with the link itself);
// the stand-in editor answers LOCATION with what a case gives it.
#include "transform/TransformStartup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Folders.h"
#include "base/ProgramInfoRequest.h"
#include "base/RegistryRootNames.h"
#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "support/RecordingDde.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Stands in for the dialog window. Move changes the placement that Placement() then reports, as a
// real window would, while calls keeps the order of what the start-up asked for. Reading the
// placement leaves no entry.
class RecordingWindow final : public TransformWindow {
 public:
  TwipsRect Placement() const override { return placement; }
  void Move(int left, int top) override {
    placement.left = left;
    placement.top = top;
    calls.push_back("move");
  }
  void ShowRefusal(const std::string& text) override { calls.push_back("refusal: " + text); }
  void ShowDialog() override { calls.push_back("show"); }
  void EndProgram() override { calls.push_back("end"); }

  // The dialog's outer size at 96 DPI with a thin frame, where the system put it.
  TwipsRect placement{300, 400, 7335, 5385};
  std::vector<std::string> calls;
};

// An editor that is always there and answers every request with `answer`
// (no answer at all when it has none).
class RecordingDde final : public testing::RecordingDde {
 public:
  // Adds the transaction to the events list that the base class fills with the link's other steps,
  // so one list shows the whole order. A request for LOCATION with a timeout of 2000 becomes
  // "request LOCATION 2000".
  std::optional<std::string> ClientTransaction(DdeConversationId, DdeTransaction type,
                                               std::string_view, DdeStringHandle item,
                                               std::uint32_t, std::uint32_t timeout_ms) override {
    events.push_back(std::string(type == DdeTransaction::kRequest ? "request " : "other ") +
                     names[item] + " " + std::to_string(timeout_ms));
    return answer;
  }

  std::optional<std::string> answer;
};

constexpr auto kCurrentUser = static_cast<std::int32_t>(RegistryRoot::kCurrentUser);
constexpr char kAddonKey[] = "Software\\Brenlo\\Korvel\\Add-ons\\XML Transformer";
// Passed as the default when a setting is read, so a key that is not there can be told from one
// with an empty value.
constexpr char kMissing[] = "<missing>";

// A registry value with its raw bytes, so a string's terminating zero counts in the comparison.
struct StoredValue {
  std::uint32_t type = 0;
  std::string bytes;
  friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

// GoogleTest picks this up by its name and argument type when a comparison fails. It gives the
// size of the bytes and not the bytes, which may hold zeros.
void PrintTo(const StoredValue& value, std::ostream* out) {
  *out << "type " << value.type << " bytes of size " << value.bytes.size();
}

// Puts the start-up on real stores in a temporary folder, with the recording window and DDE link
// beside them. A test makes its TransformStartup through Make, runs it, and then reads the results
// from the stores and the two recorders.
class TransformStartupTest : public ::testing::Test {
 protected:
  // The members, environment_ among them, are already built when these variables are set, so the
  // tests rely on the host reading them when it is asked. The data folder is created here; the
  // documents folder is just a name.
  TransformStartupTest() {
    env_.Set("KORVEL_DATA_PATH", data_);
    env_.Set("KORVEL_DOCUMENTS_PATH", documents_);
    env_.Set("KORVEL_REGISTRY_ROOT", std::nullopt);
    mkdir(data_.c_str(), 0700);
  }

  // What this returns works on the fixture's own stores, window and link. A test that makes
  // several must therefore reset what the earlier ones left in them, as the loop over locations
  // does.
  TransformStartup Make(const std::string& program_file) {
    return TransformStartup(TransformPorts{registry_, profiles_, environment_, dde_, window_},
                            program_file);
  }

  // The value as stored, type and bytes; nothing when the key or value is missing.
  std::optional<StoredValue> Stored(const std::string& key_path, const std::string& name) {
    RegistryKeyHandle key = 0;
    // A key that cannot be opened counts as a missing value, so a test comparing with an expected
    // value fails plainly instead of reading leftovers.
    if (registry_.OpenKey(kCurrentUser, key_path, reg::kKeyQueryValue, &key) != reg::kSuccess) {
      return std::nullopt;
    }
    StoredValue value;
    std::uint8_t data[1024];
    // Goes in as the room in data and comes back as the number of bytes stored, which the assign
    // below uses.
    std::uint32_t size = sizeof data;
    const std::int32_t status = registry_.QueryValue(key, name, &value.type, data, &size);
    // Closed before the status is looked at, so the key is released whether or not the value was
    // found.
    registry_.CloseKey(key);
    if (status != reg::kSuccess) return std::nullopt;
    value.bytes.assign(reinterpret_cast<const char*>(data), size);
    return value;
  }

  std::string Remembered(const char* key) {
    return profiles_.GetString(data_ + "kv.dat", "XML Transformer", key, kMissing, 1024);
  }

  // Must stay the first member: the paths and stores below call File while they are being built,
  // and members go in reverse order, so the folder outlives the stores that keep files in it.
  testing::TempFolder folder_;
  testing::ScopedEnv env_;
  const std::string data_ = folder_.File("data/");
  const std::string documents_ = folder_.File("Documents/");
  const std::string program_ = folder_.File("bin/transform");
  SqliteRegistryStore registry_{folder_.File("registry/"), folder_.File("autostart/")};
  PosixProfileFiles profiles_{folder_.File("profile/")};
  LinuxHostEnvironment environment_;
  RecordingWindow window_;
  RecordingDde dde_;
};

// Runs each argument text on fresh folders and checks the outcome, the registration, the window
// calls, the DDE traffic and the settings left behind.
TEST_F(TransformStartupTest, TheArgumentTextDecidesBetweenInstallRefusalAndTheDialog) {
  // kHelp and kVersion: the program prints its usage or version and ends
  // before the start-up, having touched nothing.
  enum class Ends { kInstalled, kRefused, kShown, kHelp, kVersion };
  // registers says whether the Add-ons key must exist afterwards, and server_name is the editor
  // name taken from the text after "/S:".
  struct Case {
    const char* arguments;
    bool registers;
    Ends ends;
    const char* server_name;
  };
  // An empty text registers as the install call does and is then refused, while the other refused
  // texts register nothing. Letter case is ignored for "/INSTALL" but not for "/S:", and of two
  // "/S:" the first one counts.
  const Case cases[] = {
      {"/install", true, Ends::kInstalled, ""},
      {"/INSTALL", true, Ends::kInstalled, ""},
      {"/InStAlL", true, Ends::kInstalled, ""},
      {"", true, Ends::kRefused, ""},
      {"/S:Editor1", false, Ends::kShown, "Editor1"},
      {"/S:", false, Ends::kRefused, ""},
      {"/s:Editor1", false, Ends::kRefused, ""},
      {"/X  /S:Editor1 /Y", false, Ends::kShown, "Editor1"},
      {"/S:Editor1 /S:Editor2", false, Ends::kShown, "Editor1"},
      {"/INSTALL /S:Editor1", false, Ends::kShown, "Editor1"},
      // The text is compared as the program got it: a blank in front is not the
      // install call, and without "/S:" it is refused without registering.
      {" /INSTALL", false, Ends::kRefused, ""},
      {"/X", false, Ends::kRefused, ""},
      // Only the exact texts ask for the usage or the version; anything else
      // keeps the rules above.
      {"--help", false, Ends::kHelp, ""},
      {"--version", false, Ends::kVersion, ""},
      {"--HELP", false, Ends::kRefused, ""},
      {"--Version", false, Ends::kRefused, ""},
      {" --help", false, Ends::kRefused, ""},
      {"--help ", false, Ends::kRefused, ""},
      {"-h", false, Ends::kRefused, ""},
      {"--help --version", false, Ends::kRefused, ""},
      {"--help /S:Editor1", false, Ends::kShown, "Editor1"},
      {"--version /INSTALL", false, Ends::kRefused, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("arguments '") + c.arguments + "'");
    const ProgramInfoRequest asks = ProgramInfoRequestIn(c.arguments);
    EXPECT_EQ(asks == ProgramInfoRequest::kHelp, c.ends == Ends::kHelp);
    EXPECT_EQ(asks == ProgramInfoRequest::kVersion, c.ends == Ends::kVersion);
    // The usage and version texts never reach StartUp here, so the checks below deal with three
    // endings.
    if (asks != ProgramInfoRequest::kNone) continue;
    // A registry of its own for each case: the key that "/install" creates would otherwise make
    // has_key true for the cases after it.
    testing::TempFolder folder;
    const std::string data = folder.File("data/");
    env_.Set("KORVEL_DATA_PATH", data);
    mkdir(data.c_str(), 0700);
    // LastXSLDir is present but empty, which lets the checks at the end tell an empty folder from
    // a remembered one.
    testing::WriteFileBytes(data + "kv.dat",
                            "[XML Transformer]\r\nLastXMLDir=/srv/xml/\r\nLastXSLDir=\r\n"
                            "LastXMLHTMLDir=/srv/out/\r\n");
    SqliteRegistryStore registry(folder.File("registry/"), folder.File("autostart/"));
    RecordingWindow window;
    RecordingDde dde;
    // A usable location, so a dialog that is shown is moved first and "move" stands before "show"
    // in the calls.
    dde.answer = "1000|2000|6000|8000";
    TransformStartup startup(TransformPorts{registry, profiles_, environment_, dde, window},
                             program_);

    const StartOutcome outcome = startup.StartUp(c.arguments);
    // Copied before UnloadMe, which adds "end" to the calls of a dialog that was shown.
    const std::vector<std::string> calls_at_start = window.calls;
    const bool shown = outcome == StartOutcome::kShown;
    if (shown) startup.UnloadMe();

    // Compares the two enums by number, so the first three values of Ends must keep the order of
    // StartOutcome.
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.ends));
    EXPECT_EQ(startup.ServerName(), c.server_name);

    RegistryKeyHandle key = 0;
    const bool has_key = registry.OpenKey(kCurrentUser, "Software\\Brenlo\\Korvel\\Add-ons",
                                          reg::kKeyQueryValue, &key) == reg::kSuccess;
    registry.CloseKey(key);
    EXPECT_EQ(has_key, c.registers);

    // An install gives just "end", a refusal gives its message and then "end", and a shown dialog
    // gives "move" and "show" with no "end" yet.
    std::vector<std::string> expected_calls;
    if (c.ends == Ends::kRefused) {
      expected_calls.push_back(std::string("refusal: ") + TransformStartup::kRefusal);
    }
    if (shown) expected_calls = {"move", "show"};
    if (!shown) expected_calls.push_back("end");
    EXPECT_EQ(calls_at_start, expected_calls);
    EXPECT_EQ(window.calls.back(), "end");

    // Only a dialog that started for an editor talks to one, and lets it go on close.
    const std::vector<std::string> expected_events =
        shown ? std::vector<std::string>{"initialize", "connect Editor1 DDE_KV_ETopic",
                                         "request LOCATION 2000", "disconnect", "uninitialize"}
              : std::vector<std::string>{};
    EXPECT_EQ(dde.events, expected_events);

    // The folders go back on every close; never read, they are removed.
    const auto remembered = [&](const char* name) {
      return profiles_.GetString(data + "kv.dat", "XML Transformer", name, kMissing, 1024);
    };
    EXPECT_EQ(remembered("LastXMLDir"), shown ? "/srv/xml/" : kMissing);
    // An empty remembered folder is read as the documents folder, so that is what the close writes
    // in its place.
    EXPECT_EQ(remembered("LastXSLDir"), shown ? documents_ : kMissing);
    EXPECT_EQ(remembered("LastXMLHTMLDir"), shown ? "/srv/out/" : kMissing);
  }
}

// The registered path is the program's folder joined with the name from ProgramFileName, so it
// need not end in the file name the start-up was given.
TEST_F(TransformStartupTest, InstallRegistersTheProgramFileAndTheAddonsNumbers) {
  mkdir(folder_.File("bin").c_str(), 0700);
  TransformStartup startup = Make(program_);
  startup.StartUp("/INSTALL");

  const std::string file = folder_.File("bin/") + ProgramFileName("transform");
  // The stored string includes its terminating zero, which is why one is added to the expected
  // bytes.
  EXPECT_EQ(Stored("Software\\Brenlo\\Korvel\\Add-ons", "XML Transformer"),
            (StoredValue{reg::kSz, file + std::string(1, '\0')}));
  // Editor is stored as four bytes of 0xFF, which is -1 as a signed number, and Main as 0. The
  // zeros are built by count because a literal would end at the first of them.
  EXPECT_EQ(Stored(kAddonKey, "Editor"), (StoredValue{reg::kDword, "\xFF\xFF\xFF\xFF"}));
  EXPECT_EQ(Stored(kAddonKey, "Main"), (StoredValue{reg::kDword, std::string(4, '\0')}));
}

// The folder of "/transform" is "/" itself and already ends in a separator; adding another would
// register "//" before the name. InstallAddon is called directly, so no start-up outcome is
// involved.
TEST_F(TransformStartupTest, AProgramInTheRootFolderIsRegisteredWithOneSeparator) {
  TransformStartup startup = Make("/transform");
  startup.InstallAddon();
  EXPECT_EQ(Stored("Software\\Brenlo\\Korvel\\Add-ons", "XML Transformer"),
            (StoredValue{reg::kSz, "/" + ProgramFileName("transform") + std::string(1, '\0')}));
}

TEST_F(TransformStartupTest, AnUnusableRegistryRootSkipsNothingButTheRootItself) {
  // The root cannot be read: the values go under the current user's root, and
  // the start goes on to the refusal.
  env_.Set("KORVEL_REGISTRY_ROOT", "HKEY_NOWHERE");
  TransformStartup startup = Make(program_);
  // The empty text both registers and is refused, so this one call shows that the bad root stopped
  // neither step.
  EXPECT_EQ(static_cast<int>(startup.StartUp("")), static_cast<int>(StartOutcome::kRefused));
  EXPECT_EQ(Stored(kAddonKey, "Main"), (StoredValue{reg::kDword, std::string(4, '\0')}));
}

TEST_F(TransformStartupTest, FoldersPickedMeanwhileAreWrittenBackOnClose) {
  TransformStartup startup = Make(program_);
  startup.StartUp("/S:Editor1");
  // No kv.dat was written for this test, so the three folders begin as the documents folder.
  EXPECT_EQ(startup.LastXMLDir(), documents_);
  EXPECT_EQ(startup.LastXSLDir(), documents_);
  EXPECT_EQ(startup.LastXMLHTMLDir(), documents_);

  startup.SetLastXSLDir("/srv/xsl/");
  startup.UnloadMe();
  startup.UnloadMe();  // the close event the ending causes reports it again
  EXPECT_EQ(Remembered("LastXMLDir"), documents_);
  EXPECT_EQ(Remembered("LastXSLDir"), "/srv/xsl/");
  EXPECT_EQ(Remembered("LastXMLHTMLDir"), documents_);
  // Two calls of UnloadMe must end the program once and let go of the DDE link once.
  EXPECT_EQ(std::count(window_.calls.begin(), window_.calls.end(), "end"), 1);
  EXPECT_EQ(std::count(dde_.events.begin(), dde_.events.end(), "uninitialize"), 1);
}

TEST_F(TransformStartupTest, TheDialogIsCentredOnTheEditorOnlyForAUsableLocation) {
  // The dialog is 7335 x 5385 twips; over an editor 8000 wide and 6000 high it
  // is offset by (8000 - 7335) / 2 = 332 and (6000 - 5385) / 2 = 307.
  const TwipsRect unmoved = window_.placement;
  // No moved_to means that the dialog must stay exactly where it was.
  struct Case {
    const char* what;
    std::optional<std::string> answer;
    std::optional<std::pair<int, int>> moved_to;
  };
  // The fields are left, top, height and width, in that order. Left and top are read as far as
  // they make a number, so "12abc" is 12 and gives 12 + 332 = 344, and "7.9" is 7 and gives 314.
  // Height and width must be whole numbers or the dialog is not moved. Halves are cut towards
  // zero: a width of 3000 gives (3000 - 7335) / 2 = -2167.
  const Case cases[] = {
      {"four fields", "1000|2000|6000|8000", std::pair{1332, 2307}},
      {"four fields and a zero byte", std::string("1000|2000|6000|8000\0", 20),
       std::pair{1332, 2307}},
      {"fields past the fourth", "1000|2000|6000|8000|9", std::pair{1332, 2307}},
      {"blanks around the numbers", " 1000 | 2000 | 6000 | 8000 ", std::pair{1332, 2307}},
      {"left and top read leniently", "12abc|7.9|6000|8000", std::pair{344, 314}},
      {"left and top without a number", "abc||6000|8000", std::pair{332, 307}},
      {"a negative left", "-500|0|6000|3000", std::pair{-500 - 2167, 307}},
      {"an editor smaller than the dialog", "1000|2000|5000|7000",
       std::pair{1000 - 167, 2000 - 192}},
      {"three fields", "1000|2000|6000", std::nullopt},
      {"a height that is no number", "1000|2000|6000x|8000", std::nullopt},
      {"a width that is no number", "1000|2000|6000|8k", std::nullopt},
      {"an empty width", "1000|2000|6000|", std::nullopt},
      {"a width past the int range", "1000|2000|6000|99999999999", std::nullopt},
      {"only a zero byte", std::string(1, '\0'), std::nullopt},
      {"an empty answer", "", std::nullopt},
      {"no answer", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Window and link are shared by the rounds, so the position and both records start afresh;
    // otherwise an earlier move would be taken for this one.
    window_.placement = unmoved;
    window_.calls.clear();
    dde_.events.clear();
    dde_.answer = c.answer;
    TransformStartup startup = Make(program_);
    startup.StartUp("/S:Editor1");

    // The request is the third event, after the link was initialized and the editor connected.
    EXPECT_EQ(dde_.events.at(2), "request LOCATION 2000");
    const TwipsRect expected =
        c.moved_to ? TwipsRect{c.moved_to->first, c.moved_to->second, 7335, 5385} : unmoved;
    EXPECT_EQ(window_.placement, expected);
    // The dialog is shown whether or not the answer could be used.
    EXPECT_EQ(window_.calls.back(), "show");
  }
}

}  // namespace
}  // namespace korvel
