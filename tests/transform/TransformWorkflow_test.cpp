// The XML Transformer dialog's buttons over the real XML engine, the real file
// system on temporary folders and the real host environment. The dialog's
// controls, the editor at the other end of the DDE link and the shell are
// recording stand-ins; one log holds what each of them saw, in order.
#include "transform/TransformWorkflow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/host/LinuxHostEnvironment.h"
#include "platform/linux/host/PosixFileSystem.h"
#include "platform/linux/profile/PosixProfileFiles.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "platform/linux/xml/LibxmlEngine.h"
#include "support/RecordingDde.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "transform/modGeneral.h"

namespace korvel {
namespace {

using Log = std::vector<std::string>;

// Names a box for the log lines that the tests compare, so a changed name here changes the
// expected logs too.
const char* BoxName(PathBox box) {
  switch (box) {
    case PathBox::kXML:
      return "XML";
    case PathBox::kXSL:
      return "XSL";
    case PathBox::kHTML:
      return "HTML";
  }
  return "?";
}

// One message box as the dialog asked for it; the tests compare text, icon and buttons together.
struct ShownMessage {
  std::string text;
  MessageIcon icon;
  MessageButtons buttons;
  friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
};

void PrintTo(const ShownMessage& message, std::ostream* out) {
  *out << "\"" << message.text << "\" icon " << static_cast<int>(message.icon) << " buttons "
       << static_cast<int>(message.buttons);
}

// Stands in for the dialog's boxes, message boxes and file pickers. Calls from the workflow go
// into the shared log, but a test that fills boxes directly leaves no line there, so a "box" line
// proves that the workflow changed the text.
class RecordingControls final : public TransformControls {
 public:
  explicit RecordingControls(Log& log) : log_(log) {}

  // A box that was never filled reads as empty, like an untouched text field.
  std::string BoxText(PathBox box) const override {
    const auto found = boxes.find(box);
    return found == boxes.end() ? std::string() : found->second;
  }
  void SetBoxText(PathBox box, const std::string& text) override {
    boxes[box] = text;
    log_.push_back(std::string("box ") + BoxName(box) + " = " + text);
  }
  void FocusBox(PathBox box) override {
    focus.push_back(box);
    log_.push_back(std::string("focus ") + BoxName(box));
  }
  // Records the message before it may throw, so the log shows the box that failed. Answers are
  // used up from the front of the queue.
  MessageAnswer ShowMessage(const std::string& text, MessageIcon icon,
                            MessageButtons buttons) override {
    messages.push_back({text, icon, buttons});
    log_.push_back("message " + text);
    if (throw_from_message) throw std::runtime_error("the box went away");
    if (answers.empty()) return MessageAnswer::kOk;
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::string PickFileToOpen(const FilePickRequest& request) override {
    open_requests.push_back(request);
    log_.push_back("pick to open");
    // An empty pick_answer plays the part of a cancelled picker.
    return pick_answer;
  }
  std::string PickFileToSave(const FilePickRequest& request) override {
    save_requests.push_back(request);
    log_.push_back("pick to save");
    return pick_answer;
  }
  void SetBusy(bool busy) override { log_.push_back(busy ? "busy on" : "busy off"); }

  std::map<PathBox, std::string> boxes;
  std::vector<PathBox> focus;
  std::vector<ShownMessage> messages;
  std::deque<MessageAnswer> answers;  // OK once they run out
  bool throw_from_message = false;
  std::string pick_answer;
  std::vector<FilePickRequest> open_requests;
  std::vector<FilePickRequest> save_requests;

 private:
  Log& log_;
};

// One value sent to the editor, with the timeout it was sent with, so a changed timeout fails the
// comparison as a changed text does.
struct Poke {
  std::string item;
  std::string text;
  std::uint32_t timeout_ms;
  friend bool operator==(const Poke&, const Poke&) = default;
};

void PrintTo(const Poke& poke, std::ostream* out) {
  *out << poke.item << " \"" << poke.text << "\" " << poke.timeout_ms << " ms";
}

// The message editor: answers ISHTML with `is_html` (no answer without one) and
// takes every poke.
class RecordingEditor final : public testing::RecordingDde {
 public:
  explicit RecordingEditor(Log& log) : log_(log) {}

  // Plays the editor's side of the link. Other requests, such as LOCATION during the start-up, get
  // no answer, so the dialog is not moved, and they leave no trace in requests, pokes or the log.
  std::optional<std::string> ClientTransaction(DdeConversationId, DdeTransaction type,
                                               std::string_view data, DdeStringHandle item,
                                               std::uint32_t, std::uint32_t timeout_ms) override {
    const std::string& name = names[item];
    if (type == DdeTransaction::kPoke) {
      pokes.push_back({name, std::string(data), timeout_ms});
      log_.push_back("poke " + name);
      // An empty string is still an answer and tells the sender that the poke was taken;
      // std::nullopt would mean there was none.
      return std::string();
    }
    if (type == DdeTransaction::kRequest && name == "ISHTML") {
      requests.push_back(name + " " + std::to_string(timeout_ms));
      log_.push_back("request ISHTML");
      return is_html;
    }
    return std::nullopt;
  }

  std::optional<std::string> is_html;
  std::vector<Poke> pokes;
  std::vector<std::string> requests;

 private:
  Log& log_;
};

// Logs the end of the program and ignores the rest, since placement and refusals play no part in
// these tests. The "end" line shows where the close falls among the other steps.
class RecordingWindow final : public TransformWindow {
 public:
  explicit RecordingWindow(Log& log) : log_(log) {}
  TwipsRect Placement() const override { return {0, 0, 7335, 5385}; }
  void Move(int, int) override {}
  void ShowRefusal(const std::string&) override {}
  void ShowDialog() override {}
  void EndProgram() override { log_.push_back("end"); }

 private:
  Log& log_;
};

// One call to open a file in the shell, with its arguments in the order they were passed.
struct Opened {
  std::string file;
  std::string parameters;
  int show_mode;
  std::string working_folder;
  std::string verb;
  friend bool operator==(const Opened&, const Opened&) = default;
};

void PrintTo(const Opened& opened, std::ostream* out) {
  *out << opened.file << " [" << opened.parameters << "] " << opened.show_mode << " ["
       << opened.working_folder << "] [" << opened.verb << "]";
}

// Starts nothing and keeps what it was asked to open, so the error page never brings up a real
// browser. The views are copied into strings because they need not outlive the call.
class RecordingProcesses final : public Processes {
 public:
  bool IsNtFamily() override { return true; }
  bool FindProgramFile(const std::function<bool(std::string_view)>&) override { return false; }
  void ShellOpenFile(std::string_view file, std::string_view parameters, int show_mode,
                     std::string_view working_folder, std::string_view verb) override {
    opened.push_back({std::string(file), std::string(parameters), show_mode,
                      std::string(working_folder), std::string(verb)});
  }
  std::vector<Opened> opened;
};

// Returns at once from both calls, so a conversion that pauses for events runs here without
// waiting.
class IdlePump final : public Pump {
 public:
  void Sleep(std::chrono::milliseconds) override {}
  void ProcessPendingEvents() override {}
};

// Gives the results two marks to look for: the id appears as "Order 42" and the item as "Tea".
constexpr char kSource[] = "<order id=\"42\"><item>Tea</item></order>";
constexpr char kStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"html\"/>"
    "<xsl:template match=\"/\"><html><body><p>Order <xsl:value-of select=\"/order/@id\"/></p>"
    "<p><xsl:value-of select=\"/order/item\"/></p></body></html></xsl:template>"
    "</xsl:stylesheet>";
// Text output with an empty template produces a result of no bytes at all, which is still a
// successful transformation.
constexpr char kEmptyStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:template match=\"/\"/></xsl:stylesheet>";
// Written out here rather than taken from the class, so a change to it shows.
constexpr char kInertLine[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">";

// A path that cannot be examined counts as no folder, so this serves to check that a folder was
// not made.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Keeps the permission bits and drops the file type. A failed stat is reported, and the zeroed
// info then gives 0, which does not equal the expected 0700.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// One dialog with everything around it, on its own temporary folders.
struct Dialog {
  // Makes the data, input and output folders but not the work folder, whose creation is up to the
  // workflow. The input files are written here, so a test can replace one of them before it
  // clicks.
  Dialog() {
    env_.Set("KORVEL_DATA_PATH", data_);
    env_.Set("KORVEL_DOCUMENTS_PATH", documents_);
    env_.Set("KORVEL_WORK_PATH", work_);
    env_.Set("KORVEL_REGISTRY_ROOT", std::nullopt);
    mkdir(data_.c_str(), 0700);
    mkdir(folder_.File("in").c_str(), 0700);
    mkdir(out_.c_str(), 0700);
    testing::WriteFileBytes(source_, kSource);
    testing::WriteFileBytes(stylesheet_, kStylesheet);
  }

  // The dialog as the editor started it, its boxes filled for a transformation
  // that works.
  void Start() {
    // A failed assertion leaves Start but not the test that called it, so the test would go on
    // with empty boxes.
    ASSERT_EQ(startup_.StartUp("/S:Editor1"), StartOutcome::kShown);
    controls_.boxes = {{PathBox::kXML, source_},
                       {PathBox::kXSL, stylesheet_},
                       {PathBox::kHTML, out_ + "page.htm"}};
    // Drops whatever the start-up logged, so the log begins with the click under test.
    log_.clear();
  }

  // Builds the expected pokes from the file on disk, so it must be called after the click. An HTML
  // message gets the file's bytes alone; a plain-text one gets their text rendering and then the
  // path of the file.
  std::vector<Poke> ExpectedHandOver(bool is_html, const std::string& output_path) {
    const std::string html = testing::ReadFileBytes(output_path);
    if (is_html) return {{"MESSAGE", html, 500}};
    return {{"MESSAGE", modGeneral::HtmlToText(html, pump_), 500}, {"HTMLFILE", output_path, 500}};
  }

  // The order of the members matters. The paths need folder_, the recorders take a reference to
  // log_, startup_ is built on the stores and recorders above it, and workflow_ comes last because
  // it uses nearly everything before it.
  testing::TempFolder folder_;
  testing::ScopedEnv env_;  // the environment this dialog's host reads
  const std::string data_ = folder_.File("data/");
  const std::string documents_ = folder_.File("Documents/");
  // Two levels of it missing, as on a first run.
  const std::string work_ = folder_.File("cache/korvel/work/");
  const std::string out_ = folder_.File("out/");
  const std::string source_ = folder_.File("in/order.xml");
  const std::string stylesheet_ = folder_.File("in/order.xsl");
  Log log_;
  SqliteRegistryStore registry_{folder_.File("registry/"), folder_.File("autostart/")};
  PosixProfileFiles profiles_{folder_.File("profile/")};
  LinuxHostEnvironment environment_;
  RecordingEditor editor_{log_};
  RecordingWindow window_{log_};
  TransformStartup startup_{TransformPorts{registry_, profiles_, environment_, editor_, window_},
                            folder_.File("bin/transform")};
  RecordingControls controls_{log_};
  LibxmlEngine engine_;
  PosixFileSystem files_;
  RecordingProcesses processes_;
  IdlePump pump_;
  TransformWorkflow workflow_{TransformWorkflowPorts{startup_, controls_, engine_, files_,
                                                     processes_, environment_, pump_}};
};

// Tables of cases make a fresh Dialog for each case.
class TransformWorkflowTest : public ::testing::Test, public Dialog {};

// Goes through the editor's possible answers to ISHTML. "True" in any of the tested spellings and
// numbers other than zero mean an HTML message; anything else, no answer included, means plain
// text.
TEST_F(TransformWorkflowTest, TheEditorsIsHtmlAnswerDecidesWhatItGetsBack) {
  struct Case {
    std::optional<std::string> answer;
    bool is_html;
  };
  // The count of 10 keeps the zero byte and the "False" behind it in the string; without it the
  // text would end after "True".
  const Case cases[] = {
      {"True", true},
      {"true", true},
      {std::string("True\0False", 10), true},  // only up to the terminating zero
      {"1", true},
      {" -1 ", true},
      {"1.5", true},
      {"0", false},
      {"False", false},
      {"yes", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? "answer \"" + *c.answer + "\"" : std::string("no answer"));
    // The fixture is a Dialog too, but this one is built later, so the environment variables now
    // name its folders.
    Dialog fresh;
    fresh.editor_.is_html = c.answer;
    fresh.Start();
    fresh.workflow_.cmdNext_Click();

    const std::string output = fresh.out_ + "page.htm";
    // The editor is asked once, with a timeout of 2000.
    EXPECT_EQ(fresh.editor_.requests, std::vector<std::string>{"ISHTML 2000"});
    EXPECT_EQ(fresh.editor_.pokes, fresh.ExpectedHandOver(c.is_html, output));
    EXPECT_NE(testing::ReadFileBytes(output).find("<p>Order 42</p>"), std::string::npos);
    // The result kept in memory and the file must be the same bytes, since the hand-over is
    // checked against the file.
    EXPECT_EQ(fresh.workflow_.ResultText(), testing::ReadFileBytes(output));
    EXPECT_TRUE(fresh.controls_.messages.empty());
    EXPECT_TRUE(fresh.startup_.Closed());
  }
}

// Checks the rendering against fixed words, because ExpectedHandOver calls the same conversion as
// the workflow and would not notice an error in it.
TEST_F(TransformWorkflowTest, APlainTextMessageGetsTheRenderingNotTheHtml) {
  Start();
  workflow_.cmdNext_Click();
  // The checks below index both pokes, so the test must stop here if there are fewer.
  ASSERT_EQ(editor_.pokes.size(), 2u);
  EXPECT_EQ(editor_.pokes[0].item, "MESSAGE");
  EXPECT_EQ(editor_.pokes[0].text.find('<'), std::string::npos) << editor_.pokes[0].text;
  EXPECT_NE(editor_.pokes[0].text.find("Order 42"), std::string::npos);
  EXPECT_NE(editor_.pokes[0].text.find("Tea"), std::string::npos);
  EXPECT_EQ(editor_.pokes[1], (Poke{"HTMLFILE", out_ + "page.htm", 500}));
}

// The extension is looked for at the end of the name and without regard to case. "page.xhtml" ends
// in "html" but not in ".html", so it becomes "page.xhtml.htm".
TEST_F(TransformWorkflowTest, TheOutputNameGetsAnHtmlExtensionUnlessItHasOne) {
  struct Case {
    const char* typed;
    const char* used;
  };
  const Case cases[] = {
      {"page", "page.htm"},
      {"PAGE.HTML", "PAGE.HTML"},
      {"page.htm", "page.htm"},
      {"page.HtM", "page.HtM"},
      {"page.xhtml", "page.xhtml.htm"},
      {"page.html.txt", "page.html.txt.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Dialog fresh;
    fresh.Start();
    fresh.controls_.boxes[PathBox::kHTML] = fresh.out_ + c.typed;
    fresh.workflow_.cmdNext_Click();

    const std::string used = fresh.out_ + c.used;
    // The completed name is put back in the box, so the user sees where the file went.
    EXPECT_EQ(fresh.controls_.BoxText(PathBox::kHTML), used);
    // A single file in the folder shows that nothing was also written under the name as typed.
    EXPECT_EQ(testing::FilesIn(fresh.out_), std::vector<std::string>{c.used});
    EXPECT_EQ(fresh.editor_.pokes, fresh.ExpectedHandOver(false, used));
  }
}

// An empty output box stands for result.htm in the program's own work folder, which is the one
// folder the workflow creates for itself.
TEST_F(TransformWorkflowTest, AnEmptyOutputBoxGoesToTheWorkFolderWhichIsMadeWhenMissing) {
  Start();
  controls_.boxes[PathBox::kHTML] = "";
  // Makes sure the folders are missing beforehand; otherwise finding them later would prove
  // nothing.
  ASSERT_FALSE(IsFolder(folder_.File("cache")));
  workflow_.cmdNext_Click();

  const std::string result = work_ + "result.htm";
  ASSERT_GE(log_.size(), 2u);
  // The chosen path goes into the box before the work begins, so it stands ahead of the busy line.
  EXPECT_EQ(log_[0], "box HTML = " + result);
  EXPECT_EQ(log_[1], "busy on");
  for (const std::string& made : {folder_.File("cache/"), folder_.File("cache/korvel/"), work_}) {
    EXPECT_TRUE(IsFolder(made)) << made;
    // Each level that was made must be open to its owner alone, not just the innermost one.
    EXPECT_EQ(ModeOf(made), 0700u) << made;
  }
  EXPECT_NE(testing::ReadFileBytes(result).find("<p>Order 42</p>"), std::string::npos);
  EXPECT_EQ(editor_.pokes, ExpectedHandOver(false, result));
  EXPECT_TRUE(controls_.messages.empty());
}

// A folder the user named is not created, unlike the work folder. The failed save is reported in
// one message, and the result, which is still in memory, goes to the editor all the same.
TEST_F(TransformWorkflowTest, AnOutputFolderThatIsMissingIsReportedAndNotMade) {
  for (const bool is_html : {false, true}) {
    SCOPED_TRACE(is_html ? "HTML message" : "plain-text message");
    Dialog fresh;
    fresh.editor_.is_html = is_html ? "True" : "False";
    fresh.Start();
    const std::string path = fresh.folder_.File("nowhere/page.htm");
    fresh.controls_.boxes[PathBox::kHTML] = path;
    fresh.workflow_.cmdNext_Click();

    EXPECT_EQ(fresh.controls_.messages,
              (std::vector<ShownMessage>{
                  {"Unable to save file:" + path, MessageIcon::kNone, MessageButtons::kOk}}));
    EXPECT_FALSE(IsFolder(fresh.folder_.File("nowhere")));
    // The result still reaches the editor, but no path of a file that is not there.
    ASSERT_EQ(fresh.editor_.pokes.size(), 1u);
    EXPECT_EQ(fresh.editor_.pokes[0].item, "MESSAGE");
    // Taken from memory, as there is no file to compare with.
    const std::string result = fresh.workflow_.ResultText();
    EXPECT_NE(result.find("<p>Order 42</p>"), std::string::npos);
    EXPECT_EQ(fresh.editor_.pokes[0].text,
              is_html ? result : modGeneral::HtmlToText(result, fresh.pump_));
    // A failed save does not keep the dialog open.
    EXPECT_TRUE(fresh.startup_.Closed());
  }
}

// An empty result is no failure. The empty file is written, and MESSAGE is sent with an empty text
// instead of being left out.
TEST_F(TransformWorkflowTest, AnEmptyResultIsHandedOverLikeAnyOther) {
  for (const bool is_html : {false, true}) {
    SCOPED_TRACE(is_html ? "HTML message" : "plain-text message");
    Dialog fresh;
    fresh.editor_.is_html = is_html ? "True" : "False";
    testing::WriteFileBytes(fresh.stylesheet_, kEmptyStylesheet);
    fresh.Start();
    fresh.workflow_.cmdNext_Click();

    const std::string output = fresh.out_ + "page.htm";
    EXPECT_EQ(testing::ReadFileBytes(output), "");
    std::vector<Poke> expected = {{"MESSAGE", "", 500}};
    // The path goes along for a plain-text message even though the file is empty.
    if (!is_html) expected.push_back({"HTMLFILE", output, 500});
    EXPECT_EQ(fresh.editor_.pokes, expected);
    EXPECT_TRUE(fresh.controls_.messages.empty());
  }
}

// A source that cannot be parsed leads to one message. OK writes the error page and opens it,
// Cancel leaves it out, and both ways the dialog closes without giving the editor anything.
TEST_F(TransformWorkflowTest, AFailedTransformationHandsNothingOverAndOffersTheErrorPage) {
  for (const MessageAnswer answer : {MessageAnswer::kOk, MessageAnswer::kCancel}) {
    const bool ok = answer == MessageAnswer::kOk;
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Dialog fresh;
    // The item element is still open when order is closed, so the XML is not well formed and the
    // load fails.
    testing::WriteFileBytes(fresh.source_, "<order><item>Tea</order>");
    fresh.Start();
    fresh.controls_.answers = {answer};
    fresh.workflow_.cmdNext_Click();

    EXPECT_EQ(fresh.controls_.messages,
              (std::vector<ShownMessage>{
                  {"TransformDoc Error: Click OK to view the error detail. (Err:-2147221503)",
                   MessageIcon::kStop, MessageButtons::kOkCancel}}));
    const std::string page = fresh.work_ + "error.htm";
    if (ok) {
      const std::string written = testing::ReadFileBytes(page);
      const std::string start = std::string(kInertLine) + "\r\n<ApplicationError>";
      // The policy line must be the very first thing in the page, ahead of the error text, so that
      // it is in force before the browser reads anything else.
      EXPECT_EQ(written.substr(0, start.size()), start);
      EXPECT_NE(written.find(fresh.source_), std::string::npos) << written;
      // 19 is the length of "</ApplicationError>", so nothing may follow the closing tag.
      EXPECT_EQ(written.substr(written.size() - 19), "</ApplicationError>");
      EXPECT_EQ(ModeOf(fresh.work_), 0700u);
      // The page is opened once, with no parameters, working folder or verb.
      EXPECT_EQ(fresh.processes_.opened, (std::vector<Opened>{{page, "", 1, "", ""}}));
    } else {
      EXPECT_EQ(testing::ReadFileBytesIfAny(page), "");
      // The work folder is made for the page alone, so a cancelled message leaves no folder
      // behind.
      EXPECT_FALSE(IsFolder(fresh.work_));
      EXPECT_TRUE(fresh.processes_.opened.empty());
    }
    EXPECT_EQ(fresh.workflow_.ResultText(), "");
    EXPECT_TRUE(fresh.editor_.pokes.empty());
    // The output file is not created either, not even an empty one.
    EXPECT_EQ(testing::FilesIn(fresh.out_), std::vector<std::string>{});
    EXPECT_TRUE(fresh.startup_.Closed());
    EXPECT_EQ(fresh.log_.back(), "end");
  }
}

// With both boxes empty the XML one is reported, as it is checked first. The user can correct the
// choice, so the dialog stays open with the focus in the box that needs it.
TEST_F(TransformWorkflowTest, AMissingChoiceIsShownAndTheDialogStaysOpen) {
  struct Case {
    const char* xml;
    const char* xsl;
    const char* message;
    PathBox focus;
  };
  const Case cases[] = {
      {"", "b.xsl", "Please select a valid XML Document first.", PathBox::kXML},
      {"", "", "Please select a valid XML Document first.", PathBox::kXML},
      {"a.xml", "", "Please select a valid XSL Style sheet first.", PathBox::kXSL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Dialog fresh;
    fresh.Start();
    fresh.controls_.boxes = {
        {PathBox::kXML, c.xml}, {PathBox::kXSL, c.xsl}, {PathBox::kHTML, "page"}};
    fresh.workflow_.cmdNext_Click();

    EXPECT_EQ(
        fresh.controls_.messages,
        (std::vector<ShownMessage>{{c.message, MessageIcon::kExclamation, MessageButtons::kOk}}));
    EXPECT_EQ(fresh.controls_.focus, std::vector<PathBox>{c.focus});
    // The name has not become "page.htm", which shows that the choices are checked before the
    // output name is completed.
    EXPECT_EQ(fresh.controls_.BoxText(PathBox::kHTML), "page");
    EXPECT_TRUE(fresh.editor_.pokes.empty());
    EXPECT_FALSE(fresh.startup_.Closed());
    // The whole log is compared: no "busy on" appears, so the check comes before the work starts.
    EXPECT_EQ(fresh.log_,
              (Log{std::string("message ") + c.message, std::string("focus ") + BoxName(c.focus)}));
  }
}

// Busy goes on before the editor is first asked and off before the program ends. MESSAGE is sent
// ahead of HTMLFILE. No "box" line appears because the output name already has its extension.
TEST_F(TransformWorkflowTest, TheDialogIsBusyThroughTheWorkAndNotWhenItCloses) {
  Start();
  workflow_.cmdNext_Click();
  EXPECT_EQ(log_,
            (Log{"busy on", "request ISHTML", "poke MESSAGE", "poke HTMLFILE", "busy off", "end"}));
}

// The transformation fails on an unclosed element, and then the message about it throws as well.
// cmdNext_Click lets nothing out, so the log still ends with "busy off" and "end".
TEST_F(TransformWorkflowTest, AFailureInTheRecoveryStillClearsBusyAndCloses) {
  testing::WriteFileBytes(source_, "<order>");
  Start();
  controls_.throw_from_message = true;
  workflow_.cmdNext_Click();
  EXPECT_EQ(log_, (Log{"busy on",
                       "message TransformDoc Error: Click OK to view the error detail. "
                       "(Err:-2147221503)",
                       "busy off", "end"}));
  EXPECT_TRUE(editor_.pokes.empty());
}

// Each button is clicked three times: cancelled before any folder is known, then with a file
// picked, then cancelled again. A cancelled picker must change neither the box nor the remembered
// folder.
TEST_F(TransformWorkflowTest, EachPickerStartsInItsFolderAndRemembersTheChosenOne) {
  using Remembered = const std::optional<std::string>& (TransformStartup::*)() const;
  using Remember = void (TransformStartup::*)(std::string);
  // One row per button. The member pointers let the same steps run over the three click handlers
  // and their folder getters and setters.
  struct Case {
    const char* name;
    void (TransformWorkflow::*click)();
    bool save;
    PathBox box;
    Remembered remembered;
    Remember remember;
    const char* title;
    std::vector<FileFilter> filters;
  };
  const Case cases[] = {
      {"XML",
       &TransformWorkflow::cmdXML_Click,
       false,
       PathBox::kXML,
       &TransformStartup::LastXMLDir,
       &TransformStartup::SetLastXMLDir,
       "Select source XML Document:",
       {{"XML Documents", {"*.xml"}}, {"All Files", {"*"}}}},
      {"XSL",
       &TransformWorkflow::cmdXSL_Click,
       false,
       PathBox::kXSL,
       &TransformStartup::LastXSLDir,
       &TransformStartup::SetLastXSLDir,
       "Select XSL Style sheet:",
       {{"XSL Stylesheet", {"*.xsl"}}, {"All Files", {"*"}}}},
      {"HTML",
       &TransformWorkflow::cmdHTML_Click,
       true,
       PathBox::kHTML,
       &TransformStartup::LastXMLHTMLDir,
       &TransformStartup::SetLastXMLHTMLDir,
       "Save Transformed HTML Document to:",
       {{"HTML Documents", {"*.htm", "*.html"}}, {"All Files", {"*"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog fresh;
    TransformStartup& startup = fresh.startup_;
    RecordingControls& controls = fresh.controls_;
    // Returns a copy of the list as it is at that moment, so it is called again after each click.
    const auto requests = [&] { return c.save ? controls.save_requests : controls.open_requests; };
    controls.boxes[c.box] = "/before/old.file";

    // Not read yet: the picker starts where the system chooses; cancelled.
    (fresh.workflow_.*c.click)();
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].title, c.title);
    EXPECT_EQ(requests()[0].filters, c.filters);
    EXPECT_EQ(requests()[0].folder, "");
    EXPECT_EQ(requests()[0].file_name, "");
    // Start was not called, so the folders have not been read, and the cancelled picker must not
    // have set one.
    EXPECT_EQ((startup.*c.remembered)(), std::nullopt);
    EXPECT_EQ(controls.BoxText(c.box), "/before/old.file");

    (startup.*c.remember)("/remembered/");
    controls.pick_answer = "/data/orders.xml";
    (fresh.workflow_.*c.click)();
    // The picker opens in the folder set just above, and the folder part of the picked file then
    // replaces it: "/data/orders.xml" leaves "/data/".
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(requests()[1].folder, "/remembered/");
    EXPECT_EQ((startup.*c.remembered)(), "/data/");
    EXPECT_EQ(controls.BoxText(c.box), "/data/orders.xml");
    // An open button must never bring up the save picker, nor the save button the open one.
    EXPECT_EQ((c.save ? controls.open_requests : controls.save_requests).size(), 0u);

    controls.pick_answer = "";
    (fresh.workflow_.*c.click)();
    EXPECT_EQ(requests().size(), 3u);
    EXPECT_EQ(requests()[2].folder, "/data/");
    EXPECT_EQ((startup.*c.remembered)(), "/data/");
    EXPECT_EQ(controls.BoxText(c.box), "/data/orders.xml");
    EXPECT_TRUE(controls.messages.empty());
  }
}

TEST(TransformWorkflowGetPathName, IsTheTextUpToTheLastSeparator) {
  // The separator stays on the folder, so a file name can be added directly. A path without one
  // gives an empty text.
  const std::pair<const char*, const char*> cases[] = {
      {"/data/orders.xml", "/data/"},
      {"/data/in/orders.xml", "/data/in/"},
      {"/data/in/", "/data/in/"},
      {"/orders.xml", "/"},
      {"orders.xml", ""},
      {"", ""},
  };
  for (const auto& [path, folder] : cases) {
    EXPECT_EQ(TransformWorkflow::GetPathName(path), folder) << path;
  }
}

// SaveTextFile is called on its own, without a started dialog. It returns whether the file was
// written and shows the message itself, so its callers need not report the failure again.
TEST_F(TransformWorkflowTest, SaveTextFileWritesTheTextAsItIsAndSaysWhetherItDid) {
  const std::string path = out_ + "note.txt";
  // The old text is longer than the four bytes that replace it, so a file that was not cut first
  // would keep its tail. The line break must come through unchanged.
  testing::WriteFileBytes(path, "an older and longer text");
  EXPECT_TRUE(workflow_.SaveTextFile(path, "a\r\nb"));
  EXPECT_EQ(testing::ReadFileBytes(path), "a\r\nb");

  EXPECT_FALSE(workflow_.SaveTextFile("", "a"));
  EXPECT_FALSE(workflow_.SaveTextFile(out_, "a"));  // a folder is no file
  // Each failed call shows one message, and the successful save before them shows none. With an
  // empty path nothing follows the colon.
  EXPECT_EQ(controls_.messages,
            (std::vector<ShownMessage>{
                {"Unable to save file:", MessageIcon::kNone, MessageButtons::kOk},
                {"Unable to save file:" + out_, MessageIcon::kNone, MessageButtons::kOk}}));
}

}  // namespace
}  // namespace korvel
