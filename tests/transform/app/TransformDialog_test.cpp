// The XML Transformer as its user meets it: the dialog offscreen, driven with
// QTest, wired to the real backends on temporary folders and to `korvel peer
// editor` on a private session bus; message boxes and pickers answered by the
// test as a user would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCompleter>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/dde/DdeBusNames.h"
#include "standin/EventLines.h"
#include "support/PrivateBus.h"
#include "support/RunProgram.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "transform/app/TransformProgram.h"
#include "ui/Twips.h"
#include "ui/brnHeader.h"

namespace korvel {
namespace {

using testing::BackgroundProgram;
using testing::ReadFileBytes;
using testing::ReadFileBytesIfAny;
using testing::WriteFileBytes;
using transform_app::frmMain;
using transform_app::TransformProgram;
using transform_app::TransformProgramFolders;

// Drives the XML Transformer dialog as a user would and checks what it shows, writes and hands to
// the editor. The fixture builds a temporary home and a private bus; a test then starts a peer
// editor, starts the program with that editor's service name, fills the boxes and clicks. Modal
// windows run inside the click, so a test queues its answers in a User beforehand. What the editor
// received is read from its printed lines once the dialog has ended and the peer has reported the
// disconnect.
constexpr char kNews[] =
    "<?xml version=\"1.0\"?>\n"
    "<news><item><title>Spring sale</title><body>Everything 20% off.</body></item></news>\n";
// The page title, the heading and the paragraph made here each become one block of kNewsRendering,
// parted by blank lines. A change to the texts or to the elements needs the same change there.
constexpr char kNewsSheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:template match=\"/\"><html><head><title>News</title></head><body>"
    "<xsl:for-each select=\"news/item\"><h1><xsl:value-of select=\"title\"/></h1>"
    "<p><xsl:value-of select=\"body\"/></p></xsl:for-each></body></html></xsl:template>\n"
    "</xsl:stylesheet>\n";
// What a plain-text message receives for kNews, as the peer prints it.
constexpr char kNewsRendering[] = "News\\r\\n\\r\\nSpring sale\\r\\n\\r\\nEverything 20% off.";

// The peer's way of printing bytes.
std::string Escaped(const std::string& text) { return tool::EscapeEventText(text); }

// Keeps the lines that begin with "POKE ", in the order printed. From "REQUEST A\nPOKE B\nPOKE C"
// it returns "POKE B" and "POKE C".
std::vector<std::string> PokeLines(const std::string& output) {
  std::vector<std::string> pokes;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // A last line without a line break still counts: its end is taken as the end of the output,
    // and start then moves one past the size, which ends the loop.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.rfind("POKE ", 0) == 0) pokes.push_back(line);
    start = end + 1;
  }
  return pokes;
}

// A message box as the user saw it.
struct SeenMessage {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Answers modal windows as they appear, one scripted answer each, and records
// the message boxes.
class User {
 public:
  // A modal window holds up the test's own code in a nested event loop, but timers still fire
  // there. Polling from a timer is what lets the answer reach the window, so the User must exist
  // before the step that opens it.
  User() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }

  // The next message box is answered with `button`.
  void WillAnswer(QMessageBox::StandardButton button) {
    answers_.push_back([button](QWidget* window) {
      // A window of another kind makes the answer return false, and Look then leaves it at the
      // head of the queue for a later window.
      auto* box = qobject_cast<QMessageBox*>(window);
      if (box == nullptr) return false;
      // The button must be one the box offers, since QMessageBox::button returns null for others.
      // The click closes the box and lets the code that opened it go on.
      box->button(button)->click();
      return true;
    });
  }

  // The next picker is answered by `answer`, which sees it first.
  void WillPick(std::function<void(QFileDialog&)> answer) {
    answers_.push_back([answer = std::move(answer)](QWidget* window) {
      auto* picker = qobject_cast<QFileDialog*>(window);
      if (picker == nullptr) return false;
      answer(*picker);
      return true;
    });
  }

  const std::vector<SeenMessage>& Messages() const { return messages_; }
  bool AllAnswered() const { return answers_.empty(); }

 private:
  void Look() {
    QWidget* window = QApplication::activeModalWidget();
    // A box or picker on the stack may reuse the last one's address: each
    // window is marked once it has been answered.
    if (window == nullptr || answers_.empty() || window->property("answered").toBool()) return;
    // The box is recorded before it is answered, while it still stands as the user would see it.
    // Because of the return above, a box that appears with no answer queued is not recorded.
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
      messages_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    }
    // The mark is set before the answer runs, so that a timer tick arriving while the answer
    // processes events cannot spend the next answer on the same window.
    window->setProperty("answered", true);
    if (answers_.front()(window)) answers_.pop_front();
  }

  QTimer timer_;
  std::deque<std::function<bool(QWidget*)>> answers_;
  std::vector<SeenMessage> messages_;
};

class TransformDialogTest : public ::testing::Test {
 protected:
  // The environment and the files are ready before a test body runs, so programs and dialogs built
  // there find the temporary folders from the start.
  TransformDialogTest() {
    env_.Set("KORVEL_DATA_PATH", home_.File("data/"));
    env_.Set("KORVEL_DOCUMENTS_PATH", home_.File("docs/"));
    // The work folder itself is not made here. The test with an empty output box relies on that
    // when it checks that the folder exists afterwards with mode 0700.
    env_.Set("KORVEL_WORK_PATH", home_.File("cache/korvel/work/"));
    env_.Set("KORVEL_REGISTRY_ROOT", std::nullopt);
    // The desktop's handler for documents, standing in: it notes what it opened.
    mkdir(home_.File("bin").c_str(), 0700);
    mkdir(home_.File("data").c_str(), 0700);
    mkdir(home_.File("docs").c_str(), 0700);
    // The script appends its first argument and a line break to the file "opened", so a test can
    // tell both which path was handed over and how many times the handler ran.
    WriteFileBytes(home_.File("bin/xdg-open"),
                   "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + home_.File("opened") + "'\n");
    chmod(home_.File("bin/xdg-open").c_str(), 0700);
    // The script's folder goes in front of the existing PATH, so a search for xdg-open by name
    // finds it before the desktop's own, while other programs are still found.
    env_.Set("PATH", home_.File("bin") + ":" + std::getenv("PATH"));
    WriteFileBytes(home_.File("docs/news.xml"), kNews);
    WriteFileBytes(home_.File("docs/news.xsl"), kNewsSheet);
    // The item element is never closed, so the document is not well-formed and parsing it fails
    // before a style sheet could be applied.
    WriteFileBytes(home_.File("docs/broken.xml"), "<news><item></news>\n");
  }

  // `korvel peer editor` for `service`, answering as told (an empty optional:
  // no answer for that item).
  std::unique_ptr<BackgroundProgram> StartEditor(const std::string& service,
                                                 const std::optional<std::string>& location,
                                                 const std::optional<std::string>& ishtml) {
    std::vector<std::string> arguments{"peer", "editor", "--service", service};
    // Without a value the option is left out altogether, while an empty string is still passed on
    // as an argument. The location test needs the two kept apart: one is no answer, the other an
    // empty one.
    if (location) arguments.insert(arguments.end(), {"--location", *location});
    if (ishtml) arguments.insert(arguments.end(), {"--ishtml", *ishtml});
    auto editor = std::make_unique<BackgroundProgram>(
        KORVEL_TOOL_PATH, arguments,
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()}});
    // Waiting for the bus name lets the caller start the dialog at once without racing the new
    // process. The check is an EXPECT because gtest's ASSERT macros need a function that returns
    // void.
    EXPECT_TRUE(bus_.WaitForName(QString::fromStdString(dde_bus::BusNameOf(service)), 10000));
    return editor;
  }

  // Registry, autostart and profiles lie under the temporary home and the connection is the
  // private bus's, so the user's own session is left alone. Programs made one after another within
  // a test share these folders.
  std::unique_ptr<TransformProgram> MakeProgram() {
    return std::make_unique<TransformProgram>(
        TransformProgramFolders{home_.File("registry/"), home_.File("autostart/"),
                                home_.File("profiles/")},
        bus_.Connection(), home_.File("lib/transform"));
  }

  // The editor's side after the dialog is gone: it has seen the disconnect.
  std::vector<std::string> PokesSeenBy(BackgroundProgram& editor) {
    // The wait makes the list complete: pokes printed before DISCONNECT are in the output by then,
    // so an empty result means that nothing was poked. The caller must have ended the dialog
    // first, or the wait runs out after five seconds.
    EXPECT_TRUE(editor.WaitForOutput("DISCONNECT", 5000)) << editor.Output();
    return PokeLines(editor.Output());
  }

  // A missing box is a fatal failure for this helper alone: ASSERT returns from SetBox, and the
  // calling test goes on with its next line.
  static void SetBox(frmMain& window, const char* name, const std::string& text) {
    auto* box = window.findChild<QLineEdit*>(name);
    ASSERT_NE(box, nullptr) << name;
    box->setText(QString::fromStdString(text));
  }

  // QTest delivers the click synchronously, so this returns after the button's handler has run,
  // along with a message box or picker it opens. Tests can therefore check the result on the next
  // line, but must queue the User's answers first.
  static void Click(frmMain& window, const char* name) {
    auto* button = window.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Members are destroyed in reverse order, so the bus and the environment go before the folder
  // whose paths they were given.
  testing::TempFolder home_;
  testing::ScopedEnv env_;
  testing::PrivateBus bus_;
};

// Places and sizes are in twips, as in the layout, and the text includes the ampersands that mark
// access keys.
struct ControlPlace {
  const char* name;
  int left, top, width, height;
  const char* text;
};

TEST_F(TransformDialogTest, ControlsStandWhereTheLayoutPutsThemInTwips) {
  frmMain window;
  const QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  // At 96 DPI a pixel is 1440 / 96 = 15 twips, so a width of 7575 is 505 pixels. Rounding to the
  // nearest pixel can miss by 7.5 twips, hence the tolerance of 8; at another density these
  // figures would not hold.
  if (screen->logicalDotsPerInchX() != 96.0) GTEST_SKIP() << "the screen is not at 96 DPI";

  const ControlPlace controls[] = {
      {"brnHeader2", 120, 120, 7575, 375, "XML Transformer"},
      {"Label1", 120, 480, 6975, 495,
       "Transform an XML document using an XSL style sheet to produce a HTML document"},
      {"Label2", 360, 1200, 6015, 255, "Select the X&ML Source File / URL for this message:"},
      {"txtXML", 360, 1440, 5295, 330, ""},
      {"cmdXML", 5760, 1440, 1095, 375, "Sel&ect"},
      {"Label3", 360, 2160, 6495, 255,
       "Select the X&SL style sheet you wish to use to do the transformation"},
      {"txtXSL", 360, 2400, 5295, 330, ""},
      {"cmdXSL", 5760, 2400, 1095, 375, "Selec&t"},
      {"Label6", 360, 3120, 6015, 255,
       "Choose &where to store the transformed HTML document (locally):"},
      {"txtHTML", 360, 3360, 5295, 330, ""},
      {"cmdHTML", 5760, 3345, 1095, 375, "Sel&ect"},
      {"brnHeader1", 0, 4200, 7455, 135, ""},
      {"cmdNext", 4560, 4440, 1215, 375, "&Transform"},
      {"cmdClose", 5880, 4440, 1215, 375, "&Cancel"},
  };
  for (const ControlPlace& control : controls) {
    SCOPED_TRACE(control.name);
    auto* widget = window.findChild<QWidget*>(control.name);
    ASSERT_NE(widget, nullptr);
    const QRect place = widget->geometry();
    // One pixel is 15 twips here; the layout's figures round to the nearest.
    EXPECT_NEAR(twips::FromPixels(place.x(), screen), control.left, 8);
    EXPECT_NEAR(twips::FromPixels(place.y(), screen), control.top, 8);
    EXPECT_NEAR(twips::FromPixels(place.width(), screen), control.width, 8);
    EXPECT_NEAR(twips::FromPixels(place.height(), screen), control.height, 8);
    // The control types share no common text accessor, so each cast is tried and the last one that
    // fits supplies the text. A widget of some other type would leave it empty.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
    if (auto* box = qobject_cast<QLineEdit*>(widget)) text = box->text();
    if (auto* header = qobject_cast<brnHeader*>(widget)) text = header->text();
    EXPECT_EQ(text.toStdString(), control.text);
  }
  EXPECT_EQ(window.windowTitle().toStdString(), "XML Transformer");
  EXPECT_NEAR(twips::FromPixels(window.width(), screen), 7245, 8);
  EXPECT_NEAR(twips::FromPixels(window.height(), screen), 4905, 8);
  // Equal minimum and maximum sizes are what keeps the user from resizing the dialog.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  // The labels' access keys lead to their boxes.
  EXPECT_EQ(window.findChild<QLabel*>("Label2")->buddy(), window.findChild<QLineEdit*>("txtXML"));
  EXPECT_EQ(window.findChild<QLabel*>("Label3")->buddy(), window.findChild<QLineEdit*>("txtXSL"));
  EXPECT_EQ(window.findChild<QLabel*>("Label6")->buddy(), window.findChild<QLineEdit*>("txtHTML"));
}

// Where the dialog goes for each answer the editor gives to LOCATION. The
// dialog starts at (1500, 1500) twips; "stays" cases leave it there.
struct LocationCase {
  const char* name;
  std::optional<std::string> answer;
  bool moves;
  // Height comes before width, as in the answer itself: 1000|2000|6000|8000 is an editor 6000 high
  // and 8000 wide.
  int left_base, top_base, height, width;  // the answer's numbers, when it moves
};

TEST_F(TransformDialogTest, TheDialogCentresOverTheEditorForEveryUsableLocation) {
  // The first two fields are read leniently, 1000abc as 1000 and x as 0, while a height or width
  // that is not wholly a number, such as 8000px, spoils the whole answer and the dialog stays
  // where it was.
  const LocationCase cases[] = {
      {"four fields", "1000|2000|6000|8000", true, 1000, 2000, 6000, 8000},
      {"lenient first fields", "1000abc|x|6000|8000", true, 1000, 0, 6000, 8000},
      {"negative place", "-300|-150|9000|9000", true, -300, -150, 9000, 9000},
      {"three fields", "1000|2000|6000", false, 0, 0, 0, 0},
      {"height not a number", "1000|2000|tall|8000", false, 0, 0, 0, 0},
      {"width not a number", "1000|2000|6000|8000px", false, 0, 0, 0, 0},
      {"only the zero byte", "", false, 0, 0, 0, 0},
      {"no answer", std::nullopt, false, 0, 0, 0, 0},
  };
  int n = 0;
  for (const LocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round gets a service name of its own, so waiting for the new editor's bus name cannot
    // be satisfied by an editor from an earlier round.
    const std::string service = "Editor" + std::to_string(++n);
    auto editor = StartEditor(service, c.answer, "False");
    auto program = MakeProgram();
    frmMain& window = program->Window();
    window.Move(1500, 1500);
    // What the dialog says of itself before it is shown, as the placement sees it.
    const TwipsRect before = window.Placement();
    const QSize size = window.size();
    ASSERT_EQ(program->StartUp("/S:" + service), StartOutcome::kShown);
    // The peer prints the request even when it has been told not to answer, so the cases without a
    // move also prove that the dialog did ask.
    ASSERT_TRUE(editor->WaitForOutput("REQUEST LOCATION", 5000));
    const TwipsRect after = window.Placement();
    EXPECT_EQ(window.size(), size);
    if (c.moves) {
      // Twips become whole pixels on the way: within one pixel of the centre.
      EXPECT_NEAR(after.left, c.left_base + (c.width - before.width) / 2, 15);
      EXPECT_NEAR(after.top, c.top_base + (c.height - before.height) / 2, 15);
    } else {
      EXPECT_EQ(after.left, before.left);
      EXPECT_EQ(after.top, before.top);
    }
    window.reject();
    EXPECT_TRUE(window.Ended());
  }
}

struct HandOverCase {
  const char* ishtml;  // nullptr: the editor does not answer
  bool html;
};

TEST_F(TransformDialogTest, TheEditorGetsTheHtmlOrItsRenderingAndThePathAsItsAnswerSays) {
  // "yes" is neither true nor false to TruthFromText, and a missing answer has no text to read;
  // both must end up on the same side as False, with the rendering sent instead of the HTML.
  const HandOverCase cases[] = {{"True", true}, {"true", true},   {"1", true},    {"-1", true},
                                {"0", false},   {"False", false}, {"yes", false}, {nullptr, false}};
  int n = 0;
  for (const HandOverCase& c : cases) {
    SCOPED_TRACE(c.ishtml ? c.ishtml : "no answer");
    const std::string service = "Editor" + std::to_string(++n);
    auto editor = StartEditor(service, "0|0|6000|8000",
                              c.ishtml ? std::optional<std::string>(c.ishtml) : std::nullopt);
    auto program = MakeProgram();
    frmMain& window = program->Window();
    ASSERT_EQ(program->StartUp("/S:" + service), StartOutcome::kShown);
    SetBox(window, "txtXML", home_.File("docs/news.xml"));
    SetBox(window, "txtXSL", home_.File("docs/news.xsl"));
    // The name is given without an extension, and the page is looked for below as news.htm: the
    // dialog has to add the .htm itself.
    SetBox(window, "txtHTML", home_.File("docs/news"));
    Click(window, "cmdNext");
    EXPECT_TRUE(window.Ended());
    EXPECT_TRUE(window.isHidden());

    const std::string output = home_.File("docs/news.htm");
    const std::string html = ReadFileBytesIfAny(output);
    ASSERT_NE(html.find("<h1>Spring sale</h1>"), std::string::npos) << html;
    const std::vector<std::string> pokes = PokesSeenBy(*editor);
    if (c.html) {
      // The message must carry the very bytes of the saved page. Escaping them the way the peer
      // prints them puts the page's line breaks on one line, which PokeLines needs. No HTMLFILE
      // poke may follow.
      EXPECT_EQ(pokes, std::vector<std::string>{"POKE MESSAGE " + Escaped(html)});
    } else {
      // kNewsRendering is already written in its escaped form, so it is not passed through Escaped
      // again. The path must come after the message.
      EXPECT_EQ(pokes, (std::vector<std::string>{std::string("POKE MESSAGE ") + kNewsRendering,
                                                 "POKE HTMLFILE " + output}));
    }
  }
}

TEST_F(TransformDialogTest, AnEmptyOutputBoxWritesTheResultPageInANewPrivateWorkFolder) {
  auto editor = StartEditor("Editor1", std::nullopt, "False");
  auto program = MakeProgram();
  frmMain& window = program->Window();
  ASSERT_EQ(program->StartUp("/S:Editor1"), StartOutcome::kShown);
  SetBox(window, "txtXML", home_.File("docs/news.xml"));
  SetBox(window, "txtXSL", home_.File("docs/news.xsl"));
  Click(window, "cmdNext");

  const std::string result = home_.File("cache/korvel/work/result.htm");
  // The output box was left empty, so its text now shows that the dialog wrote the chosen path
  // back into it.
  EXPECT_EQ(window.findChild<QLineEdit*>("txtHTML")->text().toStdString(), result);
  EXPECT_NE(ReadFileBytesIfAny(result).find("Spring sale"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(home_.File("cache/korvel/work").c_str(), &info), 0);
  // The mask 0777 drops the file type and keeps the permission bits; 0700 leaves the folder to its
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(PokesSeenBy(*editor),
            (std::vector<std::string>{std::string("POKE MESSAGE ") + kNewsRendering,
                                      "POKE HTMLFILE " + result}));
}

TEST_F(TransformDialogTest, AnOutputThatCannotBeWrittenIsSaidAndOnlyTheMessageIsHandedOver) {
  auto editor = StartEditor("Editor1", std::nullopt, "0");
  auto program = MakeProgram();
  frmMain& window = program->Window();
  ASSERT_EQ(program->StartUp("/S:Editor1"), StartOutcome::kShown);
  // The fixture makes no folder called "missing", so the page cannot be created there even though
  // the transformation itself succeeds.
  const std::string output = home_.File("missing/page.htm");
  SetBox(window, "txtXML", home_.File("docs/news.xml"));
  SetBox(window, "txtXSL", home_.File("docs/news.xsl"));
  SetBox(window, "txtHTML", output);
  User user;
  user.WillAnswer(QMessageBox::Ok);
  Click(window, "cmdNext");

  ASSERT_EQ(user.Messages().size(), 1u);
  EXPECT_EQ(user.Messages()[0].text.toStdString(), "Unable to save file:" + output);
  EXPECT_EQ(user.Messages()[0].title.toStdString(), "XML Transformer");
  EXPECT_EQ(user.Messages()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(user.Messages()[0].buttons, QMessageBox::Ok);
  EXPECT_TRUE(window.Ended());
  // With no page on disk there is no path to give, so the HTMLFILE poke is absent, but the failed
  // save must not cost the editor its message.
  EXPECT_EQ(PokesSeenBy(*editor),
            std::vector<std::string>{std::string("POKE MESSAGE ") + kNewsRendering});
}

TEST_F(TransformDialogTest, AFailedTransformationHandsNothingOverAndShowsTheReportOnRequest) {
  for (const bool view : {true, false}) {
    SCOPED_TRACE(view ? "OK: view the report" : "Cancel");
    const std::string service = view ? "EditorOk" : "EditorCancel";
    // Both rounds use the same home folder. Without these removals the Cancel round would find the
    // report and the handler's note left by the OK round.
    std::remove(home_.File("cache/korvel/work/error.htm").c_str());
    std::remove(home_.File("opened").c_str());
    auto editor = StartEditor(service, std::nullopt, "False");
    auto program = MakeProgram();
    frmMain& window = program->Window();
    ASSERT_EQ(program->StartUp("/S:" + service), StartOutcome::kShown);
    SetBox(window, "txtXML", home_.File("docs/broken.xml"));
    SetBox(window, "txtXSL", home_.File("docs/news.xsl"));
    SetBox(window, "txtHTML", home_.File("docs/out.htm"));
    User user;
    user.WillAnswer(view ? QMessageBox::Ok : QMessageBox::Cancel);
    Click(window, "cmdNext");

    ASSERT_EQ(user.Messages().size(), 1u);
    const SeenMessage& message = user.Messages()[0];
    EXPECT_EQ(message.text.toStdString(),
              "TransformDoc Error: Click OK to view the error detail. (Err:-2147221503)");
    EXPECT_EQ(message.icon, QMessageBox::Critical);
    EXPECT_EQ(message.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(window.Ended());
    // The editor was connected and has seen the disconnect, so the empty list means the dialog
    // withheld the message, not that it was late.
    EXPECT_EQ(PokesSeenBy(*editor), std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytesIfAny(home_.File("docs/out.htm")), "");

    const std::string page = ReadFileBytesIfAny(home_.File("cache/korvel/work/error.htm"));
    if (view) {
      // Searching backwards from position 0 matches at the very start or not at all, so this
      // demands that the policy element comes first in the page.
      EXPECT_EQ(page.rfind("<meta http-equiv=\"Content-Security-Policy\"", 0), 0u) << page;
      EXPECT_NE(page.find("ApplicationError"), std::string::npos) << page;
      EXPECT_NE(page.find("broken.xml"), std::string::npos);
      // The handler is a separate process; give it a moment to note the file.
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return !ReadFileBytesIfAny(home_.File("opened")).empty(); }, 5000));
      // Comparing the whole file, with its one line break, shows that the handler was started once
      // and with the report's path.
      EXPECT_EQ(ReadFileBytesIfAny(home_.File("opened")),
                home_.File("cache/korvel/work/error.htm") + "\n");
    } else {
      EXPECT_EQ(page, "");
      // That something does not happen cannot be waited for. The pause gives a handler started by
      // mistake time to write its note before the check.
      QTest::qWait(200);
      EXPECT_EQ(ReadFileBytesIfAny(home_.File("opened")), "");
    }
  }
}

TEST_F(TransformDialogTest, MissingChoicesAreSaidAndTheFocusGoesToTheBoxToFill) {
  auto editor = StartEditor("Editor1", std::nullopt, "False");
  auto program = MakeProgram();
  frmMain& window = program->Window();
  ASSERT_EQ(program->StartUp("/S:Editor1"), StartOutcome::kShown);
  User user;
  // Two answers are queued because each of the two clicks below ends in one warning.
  user.WillAnswer(QMessageBox::Ok);
  user.WillAnswer(QMessageBox::Ok);
  Click(window, "cmdNext");
  // Offscreen no window is active; the focus the dialog will give is its own.
  EXPECT_EQ(window.focusWidget(), window.findChild<QLineEdit*>("txtXML"));
  SetBox(window, "txtXML", home_.File("docs/news.xml"));
  // The source box is filled now, so this click gets past the first check and stops at the style
  // sheet.
  Click(window, "cmdNext");
  EXPECT_EQ(window.focusWidget(), window.findChild<QLineEdit*>("txtXSL"));

  ASSERT_EQ(user.Messages().size(), 2u);
  EXPECT_EQ(user.Messages()[0].text.toStdString(), "Please select a valid XML Document first.");
  EXPECT_EQ(user.Messages()[1].text.toStdString(), "Please select a valid XSL Style sheet first.");
  for (const SeenMessage& message : user.Messages()) {
    EXPECT_EQ(message.icon, QMessageBox::Warning);
    EXPECT_EQ(message.buttons, QMessageBox::Ok);
    EXPECT_EQ(message.title.toStdString(), "XML Transformer");
  }
  EXPECT_FALSE(window.Ended());
  EXPECT_TRUE(window.isVisible());
  // The default output path is filled in only by a run that passes both checks, so the box must
  // still be empty here.
  EXPECT_EQ(window.findChild<QLineEdit*>("txtHTML")->text().toStdString(), "");
  window.reject();
  EXPECT_EQ(PokesSeenBy(*editor), std::vector<std::string>{});
}

TEST_F(TransformDialogTest, PickersStartInTheRememberedFolderAndTheFolderOfAPickIsKept) {
  auto editor = StartEditor("Editor1", std::nullopt, "False");
  auto program = MakeProgram();
  frmMain& window = program->Window();
  ASSERT_EQ(program->StartUp("/S:Editor1"), StartOutcome::kShown);
  // The sheet picker is cancelled below; this text shows that a cancelled pick leaves the box as
  // it was.
  SetBox(window, "txtXSL", "kept.xsl");

  User user;
  QString source_title, source_folder;
  QStringList source_filters, sheet_filters, output_filters;
  // The answers run inside the clicks below, while these locals are still alive, and copy what
  // they need from the picker because it is gone by the time the checks run.
  user.WillPick([&](QFileDialog& picker) {
    source_title = picker.windowTitle();
    source_folder = picker.directory().absolutePath();
    source_filters = picker.nameFilters();
    picker.selectFile(QString::fromStdString(home_.File("docs/news.xml")));
    // QFileDialog declares accept as protected, so it is called by name through the meta-object,
    // which does not look at C++ access.
    QMetaObject::invokeMethod(&picker, "accept");
  });
  user.WillPick([&](QFileDialog& picker) {
    sheet_filters = picker.nameFilters();
    picker.reject();
  });
  user.WillPick([&](QFileDialog& picker) {
    output_filters = picker.nameFilters();
    EXPECT_EQ(picker.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(picker.windowTitle().toStdString(), "Save Transformed HTML Document to:");
    picker.reject();
  });
  // The clicks follow the order in which the picker answers were queued; another order would hand
  // a picker the wrong answer.
  Click(window, "cmdXML");
  Click(window, "cmdXSL");
  Click(window, "cmdHTML");
  EXPECT_TRUE(user.AllAnswered());

  EXPECT_EQ(source_title.toStdString(), "Select source XML Document:");
  // absolutePath has no slash at the end, so one is added to compare with the fixture's folder.
  // Nothing has been picked yet in this new home, so the picker opens in the documents folder.
  EXPECT_EQ(source_folder.toStdString() + "/", home_.File("docs/"));
  EXPECT_EQ(source_filters, (QStringList{"XML Documents (*.xml)", "All Files (*)"}));
  EXPECT_EQ(sheet_filters, (QStringList{"XSL Stylesheet (*.xsl)", "All Files (*)"}));
  EXPECT_EQ(output_filters, (QStringList{"HTML Documents (*.htm *.html)", "All Files (*)"}));
  EXPECT_EQ(window.findChild<QLineEdit*>("txtXML")->text().toStdString(),
            home_.File("docs/news.xml"));
  EXPECT_EQ(window.findChild<QLineEdit*>("txtXSL")->text().toStdString(), "kept.xsl");

  // Esc closes the dialog, and the folders go back into kv.dat.
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(window.Ended());
  // The settings are read after Esc because the folders are written back as the dialog closes.
  const std::string settings = ReadFileBytes(home_.File("data/kv.dat"));
  EXPECT_NE(settings.find("LastXMLDir=" + home_.File("docs/")), std::string::npos) << settings;
  EXPECT_TRUE(editor->WaitForOutput("DISCONNECT", 5000));
}

TEST_F(TransformDialogTest, AFileDroppedOnABoxBecomesItsPath) {
  frmMain window;
  window.show();
  auto* box = window.findChild<QLineEdit*>("txtXSL");
  box->setText("old text");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(home_.File("docs/news.xsl")))});
  const QPointF at = box->rect().center();
  // The drag is made from hand-built events sent straight to the box. In a real drag Qt delivers
  // the drop only to a widget that accepted the enter event, so that acceptance is checked as
  // well.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &drop);
  // The path replaces the old text instead of being inserted into it, and it appears as a plain
  // path without the file scheme of the dropped URL.
  EXPECT_EQ(box->text().toStdString(), home_.File("docs/news.xsl"));
}

TEST_F(TransformDialogTest, EveryBoxCompletesFromTheFileSystem) {
  frmMain window;
  window.show();
  // Completion follows typing in the box that has the focus.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const char* name : {"txtXML", "txtXSL", "txtHTML"}) {
    SCOPED_TRACE(name);
    auto* box = window.findChild<QLineEdit*>(name);
    QCompleter* completer = box->completer();
    ASSERT_NE(completer, nullptr);
    box->setFocus();
    // The prefix ends in "news.", which fits news.xml and news.xsl but not broken.xml, hence the
    // two completions expected below.
    const QString typed = QString::fromStdString(home_.File("docs/news."));
    QTest::keyClicks(box, typed, Qt::NoModifier, 5);
    EXPECT_EQ(completer->completionPrefix(), typed);
    // The file system model reads the folder in the background; the list
    // follows at the next keystroke, as a user typing on sees it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          completer->setCompletionPrefix(typed);
          return completer->completionCount() == 2;
        },
        5000));
    QStringList found;
    // setCurrentRow returns false past the last completion, which ends the loop. The names are
    // then sorted, so the check does not depend on the order in which the model lists them.
    for (int i = 0; completer->setCurrentRow(i); ++i) {
      found << QFileInfo(completer->currentCompletion()).fileName();
    }
    found.sort();
    EXPECT_EQ(found, (QStringList{"news.xml", "news.xsl"}));
  }
}

TEST_F(TransformDialogTest, WhileBusyTheDialogTakesNoInputAndShowsTheBusyCursor) {
  auto editor = StartEditor("Editor1", std::nullopt, "False");
  auto program = MakeProgram();
  frmMain& window = program->Window();
  ASSERT_EQ(program->StartUp("/S:Editor1"), StartOutcome::kShown);
  window.SetBusy(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  auto* box = window.findChild<QLineEdit*>("txtXML");
  // Typing, the Cancel button, Esc and closing the window are each tried while busy, and none may
  // change the box or end the dialog.
  QTest::keyClicks(box, "typed");
  Click(window, "cmdClose");
  QTest::keyClick(&window, Qt::Key_Escape);
  window.close();
  EXPECT_EQ(box->text().toStdString(), "");
  EXPECT_FALSE(window.Ended());

  // A message box meanwhile takes its answer with the usual cursor.
  User user;
  user.WillAnswer(QMessageBox::Ok);
  // It starts as the busy cursor, so the check below also fails if the timer never fires or finds
  // no override cursor at all.
  Qt::CursorShape during = Qt::WaitCursor;
  // ShowMessage blocks until the box is answered; the zero timer fires in the box's own event loop
  // and so sees the cursor while the box is up.
  QTimer::singleShot(0, [&] {
    if (QApplication::overrideCursor()) during = QApplication::overrideCursor()->shape();
  });
  EXPECT_EQ(window.ShowMessage("note", MessageIcon::kNone, MessageButtons::kOk),
            MessageAnswer::kOk);
  EXPECT_EQ(during, Qt::ArrowCursor);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  window.SetBusy(false);
  // Qt stacks override cursors, so null here means that each one set by the busy state and the
  // message box has been taken off again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The same typing and the same click now work, which shows that it was the busy state that held
  // them back before.
  QTest::keyClicks(box, "typed");
  EXPECT_EQ(box->text().toStdString(), "typed");
  Click(window, "cmdClose");
  EXPECT_TRUE(window.Ended());
}

TEST_F(TransformDialogTest, StartedWithoutAnEditorItRegistersThenRefuses) {
  auto program = MakeProgram();
  User user;
  user.WillAnswer(QMessageBox::Ok);
  // The command line names no editor service, so StartUp refuses after showing the warning queued
  // for above.
  EXPECT_EQ(program->StartUp(""), StartOutcome::kRefused);
  ASSERT_EQ(user.Messages().size(), 1u);
  EXPECT_EQ(user.Messages()[0].text.toStdString(),
            "XML Transformer Error: This add-on can only be started from the Korvel Message "
            "Editor.");
  EXPECT_EQ(user.Messages()[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(program->Window().Ended());
  EXPECT_FALSE(program->Window().isVisible());
  // Files in the registry folder show that the registration was made although the start was
  // refused.
  EXPECT_FALSE(testing::FilesIn(home_.File("registry")).empty());
}

// As a script or an installer runs it: no display, no platform chosen.
TEST_F(TransformDialogTest, InstallRunsWithoutADisplay) {
  // The program runs as a separate process with the temporary home as its own. With neither
  // display named and no platform chosen, exit status 0 shows that /INSTALL gets by without a
  // window.
  std::map<std::string, std::string> environment =
      testing::PrivateHomeEnvironment(home_, home_.File("data/"));
  environment["DISPLAY"] = "";
  environment["WAYLAND_DISPLAY"] = "";
  environment["QT_QPA_PLATFORM"] = "";
  const testing::ProgramResult run =
      testing::RunProgram(KORVEL_TRANSFORM_PATH, {"/INSTALL"}, environment);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // A second process reads the value back in the same environment, so the registration must have
  // outlived the program that made it.
  const testing::ProgramResult value = testing::RunProgram(
      KORVEL_TOOL_PATH,
      {"registry", "get", "HKCU", "Software\\Brenlo\\Korvel\\Add-ons", "XML Transformer"},
      environment);
  EXPECT_EQ(value.out, std::string("1\t") + KORVEL_TRANSFORM_PATH + "\n") << value.err;
}

}  // namespace
}  // namespace korvel
