/*
 * Checks the XML error reports built by modUtilities and the way RaiseAppError raises them.
 * ParsedDocument supplies a parse error chosen by the test, and Raised turns the exception into a
 * value whose number, source and description can be compared. The two text builders are tested by
 * themselves first; their output then appears again as parts of the full application report.
 * Expected texts are complete strings, so the order of elements and the lack of escaping are
 * checked as well.
 */
#include "transform/modUtilities.h"

#include <gtest/gtest.h>


namespace korvel {
namespace {

// A document whose parse error the test sets: the reports only read it.
class ParsedDocument final : public XmlDocument {
 public:
  // Takes the error by value and moves it into the member, so the document owns it and
  // GetParseError can hand out a reference for as long as the document lives.
  explicit ParsedDocument(ParseError error) : error_(std::move(error)) {}
  // This and the other overrides give fixed answers or do nothing; they exist so that the class
  // can be instantiated. GetParseError is the one that carries test data.
  bool ValidateOnParse() const override { return true; }
  void SetValidateOnParse(bool) override {}
  bool PreserveWhiteSpace() const override { return false; }
  void SetPreserveWhiteSpace(bool) override {}
  bool Async() const override { return true; }
  void SetAsync(bool) override {}
  bool Load(std::string_view) override { return false; }
  const ParseError& GetParseError() const override { return error_; }
  std::string TransformNode(const XmlDocument&) override { return {}; }
  void TransformNodeTo(const XmlDocument&, const std::function<bool(std::string_view)>&) override {}

 private:
  ParseError error_;
};

// Gives each field a value of its own, so that two fields swapped in a report would show.
ParseError LineThreeError() {
  ParseError error;
  error.error_code = -1072896659;
  error.filepos = 52;
  error.line = 3;
  error.linepos = 7;
  error.reason = "End tag 'b' does not match the start tag 'a'.";
  // Contains markup on purpose: it shows whether the report escapes what it copies.
  error.src_text = "<a>x</b>";
  error.url = "file:///d/in.xml";
  return error;
}

// The report expected for LineThreeError, with the source text copied in raw. It is shared, so
// that the test of the parse text and the tests of the full report expect the same thing.
constexpr const char* kLineThreeText =
    "<ParseError><errorCode>-1072896659</errorCode><filepos>52</filepos><line>3</line>"
    "<linepos>7</linepos><reason>End tag 'b' does not match the start tag 'a'.</reason>"
    "<srcText><a>x</b></srcText><url>file:///d/in.xml</url></ParseError>";

// Calls RaiseAppError and returns what it throws, so that tests can compare the parts of the error
// in plain statements. Exceptions of other types pass through and fail the test.
RaisedError Raised(const XmlDocument* document, const XmlDocument* stylesheet,
                   std::int32_t number, const std::string& description,
                   const std::string& source, const RaisedError* current) {
  try {
    modUtilities::RaiseAppError(document, stylesheet, number, description, source, current);
  } catch (const RaisedError& error) {
    // Returned as a copy, because the caught object is gone once the handler has been left.
    return error;
  }
  // Records the failure and goes on. FAIL() could not be used, since it returns without a value
  // and this function has to return one; the empty error below fills that place.
  ADD_FAILURE() << "RaiseAppError returned";
  return RaisedError(0, "", "");
}

// A null pointer means there is no current error and gives number 0 with empty texts, not an empty
// report. The first case has "<" and "&" in its texts to show that they are copied unescaped.
TEST(GetSystemErrorText, WritesTheCurrentErrorWithStatementZero) {
  const RaisedError current(-2147467259, "msx<ml", "Bad & worse");
  EXPECT_EQ(modUtilities::GetSystemErrorText(&current),
            "<SystemError><SysNumber>-2147467259</SysNumber><SysDescription>Bad & worse"
            "</SysDescription><SysSource>msx<ml</SysSource><SysErl>0</SysErl></SystemError>");
  EXPECT_EQ(modUtilities::GetSystemErrorText(nullptr),
            "<SystemError><SysNumber>0</SysNumber><SysDescription></SysDescription><SysSource>"
            "</SysSource><SysErl>0</SysErl></SystemError>");
}

// The second case uses a default ParseError: a document without an error still gives every
// element, with zeros and empty texts.
TEST(GetParseErrorText, WritesEveryFieldInOrderUnescaped) {
  EXPECT_EQ(modUtilities::GetParseErrorText(ParsedDocument(LineThreeError())), kLineThreeText);
  EXPECT_EQ(modUtilities::GetParseErrorText(ParsedDocument(ParseError())),
            "<ParseError><errorCode>0</errorCode><filepos>0</filepos><line>0</line><linepos>0"
            "</linepos><reason></reason><srcText></srcText><url></url></ParseError>");
}

// Compares the number raised with the number passed in. The rows with 0, 1, 2, 3 and 5 are moved
// into the add-on range, which begins at -2147221504, so 3 is raised as -2147221504 + 3 =
// -2147221501. Number 7 and E_FAIL are raised as given.
TEST(RaiseAppError, BuildsTheReportAndRaisesTheNumber) {
  const ParsedDocument failed(LineThreeError());
  // The braces matter: with round brackets this line would declare a function named clean instead
  // of an object.
  const ParsedDocument clean{ParseError()};
  const RaisedError e_fail(-2147467259, "msxml4.dll", "Unspecified error");
  // One past the range that is let through: its number is -2147221497, and the last row expects it
  // to be reported as a system error inside a new report.
  const RaisedError outside_range(InterfaceError(7), "other", "seven");
  const std::string e_fail_system =
      "<SystemError><SysNumber>-2147467259</SysNumber><SysDescription>Unspecified error"
      "</SysDescription><SysSource>msxml4.dll</SysSource><SysErl>0</SysErl></SystemError>";
  // The pointers refer to objects of this test and may be null, meaning that there is no such
  // document or no current error. `number` is what is passed in and `raised` what the exception
  // must carry.
  struct Case {
    const char* name;
    const XmlDocument* document;
    const XmlDocument* stylesheet;
    std::int32_t number;
    const RaisedError* current;
    std::int32_t raised;
    std::string parts;  // between AppErrSource and the end
  };
  // A document adds its part when it has a parse error; a null one and one without an error both
  // leave an empty pair of tags. The system part has no such pair and is absent when there is no
  // current error.
  const Case cases[] = {
      {"nothing known", nullptr, nullptr, 3, nullptr, -2147221501,
       "<AppDocument></AppDocument><AppStylesheet></AppStylesheet>"},
      {"documents without errors leave empty pairs", &clean, &clean, 1, nullptr, -2147221503,
       "<AppDocument></AppDocument><AppStylesheet></AppStylesheet>"},
      {"document part", &failed, nullptr, 1, nullptr, -2147221503,
       std::string("<AppDocument><Document>") + kLineThreeText +
           "</Document></AppDocument><AppStylesheet></AppStylesheet>"},
      {"style sheet part", &clean, &failed, 2, nullptr, -2147221502,
       std::string("<AppDocument></AppDocument><AppStylesheet><Stylesheet>") + kLineThreeText +
           "</Stylesheet></AppStylesheet>"},
      {"system part after the documents", nullptr, nullptr, 2, &e_fail, -2147221502,
       "<AppDocument></AppDocument><AppStylesheet></AppStylesheet>" + e_fail_system},
      {"E_FAIL keeps its number", nullptr, nullptr, -2147467259, &e_fail, -2147467259,
       "<AppDocument></AppDocument><AppStylesheet></AppStylesheet>" + e_fail_system},
      {"number 0 is raised in the add-on range", nullptr, nullptr, 0, nullptr, -2147221504,
       "<AppDocument></AppDocument><AppStylesheet></AppStylesheet>"},
      {"number 7 is raised unchanged", nullptr, nullptr, 7, nullptr, 7,
       "<AppDocument></AppDocument><AppStylesheet></AppStylesheet>"},
      {"0x80040007 is not passed through", nullptr, nullptr, 5, &outside_range, -2147221499,
       "<AppDocument></AppDocument><AppStylesheet></AppStylesheet><SystemError><SysNumber>"
       "-2147221497</SysNumber><SysDescription>seven</SysDescription><SysSource>other"
       "</SysSource><SysErl>0</SysErl></SystemError>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RaisedError error = Raised(c.document, c.stylesheet, c.number, "a <message>",
                                     "the.Source", c.current);
    EXPECT_EQ(error.Number(), c.raised);
    EXPECT_EQ(error.Source(), "the.Source");
    // The report keeps the number as it was passed, not the one raised: for the first row it says
    // 3 while the exception carries -2147221501.
    EXPECT_EQ(error.Description(), "<ApplicationError><AppErrNumber>" + std::to_string(c.number) +
                                       "</AppErrNumber><AppErrDescription>a <message>"
                                       "</AppErrDescription><AppErrSource>the.Source"
                                       "</AppErrSource>" +
                                       c.parts + "</ApplicationError>");
  }
}

// An error already raised in this range holds a finished report, so it must come out as it went in
// and not be wrapped in a second one.
TEST(RaiseAppError, LetsTheAddOnsOwnErrorsThroughUnchanged) {
  const ParsedDocument failed(LineThreeError());
  // Both ends of the range and a value near its start. The next number, 7, is covered by the last
  // row of the table above.
  for (const std::int32_t number : {InterfaceError(0), InterfaceError(1), InterfaceError(6)}) {
    SCOPED_TRACE(number);
    const RaisedError current(number, "iTransDocument.Load", "the first report");
    // Two failed documents, another number and other texts are passed along, so any of them that
    // found its way into the result would show.
    const RaisedError error =
        Raised(&failed, &failed, 5, "lost", "somewhere", &current);
    EXPECT_EQ(error.Number(), number);
    EXPECT_EQ(error.Source(), "iTransDocument.Load");
    EXPECT_EQ(error.Description(), "the first report");
  }
}

}  // namespace
}  // namespace korvel
