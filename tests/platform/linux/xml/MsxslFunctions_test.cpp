// Style sheets written for the Microsoft engine on the libxml2 engine: the
// functions of urn:schemas-microsoft-com:xslt, and msxsl:script blocks, which
// cannot run here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/RaisedError.h"
#include "platform/XmlDocument.h"
#include "platform/linux/xml/LibxmlEngine.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

// Each test builds a style sheet as a string, loads it and a source document through LibxmlEngine
// from files in a temporary folder, and compares the transform's text, or the RaisedError it
// raises, with what is expected. Most functions are tested by tables: ExpectCalls hands each row
// to Call, which has CallSheet write a sheet around the arguments and runs it through Transform.
// TransformFailing wraps the same path and turns the exception into a value to inspect. Sheets
// that another one includes or imports must be put in the folder before the transform.
constexpr const char* kSheetStart =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\""
    " xmlns:ms=\"urn:schemas-microsoft-com:xslt\" xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\"";

// A text-output sheet with `body` at its top level (so it may start with
// imports); `namespaces` adds declarations to its root.
std::string Sheet(const std::string& body, const std::string& namespaces = "") {
  // kSheetStart leaves the root tag open, so `namespaces` goes in before the ">" and has to begin
  // with a space. xsl:output follows the body because an xsl:import must come before every other
  // top-level element.
  return std::string(kSheetStart) + namespaces + ">" + body +
         "<xsl:output method=\"text\"/></xsl:stylesheet>";
}

// Escapes for element content only: quotes stay as they are, so the result does not fit an
// attribute. One pass over the characters keeps the "&" of an added "&lt;" from being escaped
// again.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

// One row of a function's table. A shorter argument list leaves the last parameters out of the
// call, which is a different case from passing an empty string for them.
struct CallCase {
  std::vector<std::string> arguments;
  std::string expected;
};

class MsxslFunctions : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& text) {
    WriteFileBytes(folder_.File(name), text);
    return folder_.File(name);
  }

  std::string Transform(const std::string& xml, const std::string& xsl) {
    std::unique_ptr<XmlDocument> source = engine_.CreateDocument();
    std::unique_ptr<XmlDocument> sheet = engine_.CreateDocument();
    // ASSERT_TRUE needs a function returning void, so a failed load is recorded here with the
    // parser's reason and the transform is still tried.
    EXPECT_TRUE(source->Load(Put("in.xml", xml))) << source->GetParseError().reason;
    EXPECT_TRUE(sheet->Load(Put("sheet.xsl", xsl))) << sheet->GetParseError().reason;
    return source->TransformNode(*sheet);
  }

  RaisedError TransformFailing(const std::string& xml, const std::string& xsl) {
    try {
      // GoogleTest records the failure only once the whole message is built, so when Transform
      // raises, control is already in the catch below and nothing is reported.
      ADD_FAILURE() << "no error; output: " << Transform(xml, xsl);
    } catch (const RaisedError& error) {
      return error;
    }
    return RaisedError(0, "", "");
  }

  // The sheet that calls ms:`function` with `arguments`, each passed as text
  // (so that quotes and apostrophes need no XPath escaping).
  static std::string CallSheet(const std::string& function,
                               const std::vector<std::string>& arguments) {
    std::string variables;
    std::string call = "ms:" + function + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
      const std::string name = "a" + std::to_string(i);
      // A variable with content and no select holds a result-tree fragment, so the function under
      // test has to take its string value. Spaces around other text survive, as in "
      // 2000-02-16\n", but an argument of nothing but whitespace would be stripped from the sheet.
      variables +=
          "<xsl:variable name=\"" + name + "\">" + Escaped(arguments[i]) + "</xsl:variable>";
      // Three arguments give "ms:format-date($a0, $a1, $a2)"; none give an empty pair of
      // parentheses.
      call += (i > 0 ? ", $" : "$") + name;
    }
    call += ")";
    return Sheet("<xsl:template match=\"/\">" + variables + "<xsl:value-of select=\"" + call +
                 "\"/></xsl:template>");
  }

  std::string Call(const std::string& function, const std::vector<std::string>& arguments) {
    return Transform("<root/>", CallSheet(function, arguments));
  }

  void ExpectCalls(const std::string& function, const std::vector<CallCase>& cases) {
    for (const CallCase& c : cases) {
      std::string shown;
      for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
      // Brackets tell an empty argument from an absent one: "format-date[2000-02-16][]" against
      // "format-date[2000-02-16]". A wrong result does not stop the loop, so one run shows every
      // row that differs.
      SCOPED_TRACE(function + shown);
      EXPECT_EQ(Call(function, c.arguments), c.expected);
    }
  }

  // GoogleTest builds a new fixture for each test, so no files carry over between tests. Members
  // are destroyed in reverse order, the engine before the folder.
  TempFolder folder_;
  LibxmlEngine engine_;
};

// Grouping in two passes, the way such sheets were written: the first pass
// sorts into a result-tree fragment, the second walks it as nodes.
TEST_F(MsxslFunctions, NodeSetTurnsAFragmentIntoNodesForGrouping) {
  // No two neighbours share a city here, so comparing each order with the one before it would find
  // five groups. The grouping works only on the sorted fragment.
  const std::string orders =
      "<orders><order city=\"Oslo\" amount=\"5\"/><order city=\"Bergen\" amount=\"3\"/>"
      "<order city=\"Oslo\" amount=\"2\"/><order city=\"Bergen\" amount=\"4\"/>"
      "<order city=\"Tromso\" amount=\"1\"/></orders>";
  const std::string sheet = Sheet(
      "<xsl:template match=\"/\">"
      "<xsl:variable name=\"sorted\"><xsl:for-each select=\"orders/order\">"
      "<xsl:sort select=\"@city\"/><o city=\"{@city}\" amount=\"{@amount}\"/>"
      "</xsl:for-each></xsl:variable>"
      "<xsl:variable name=\"rows\" select=\"msxsl:node-set($sorted)/o\"/>"
      "<xsl:for-each select=\"$rows[not(@city = preceding-sibling::o[1]/@city)]\">"
      "<xsl:value-of select=\"@city\"/>=<xsl:value-of "
      "select=\"sum($rows[@city = current()/@city]/@amount)\"/>;</xsl:for-each>"
      "<xsl:value-of select=\"count(ms:node-set($sorted)/o)\"/>"
      "</xsl:template>");
  // The sorted rows are Bergen 3, Bergen 4, Oslo 5, Oslo 2, Tromso 1. The predicate keeps rows 1,
  // 3 and 5, whose city differs from the row before; row 1 has no such row, so its comparison is
  // false and not() keeps it. The sums are 3+4, 5+2 and 1, and the last 5 counts all rows through
  // the other prefix.
  EXPECT_EQ(Transform(orders, sheet), "Bergen=7;Oslo=7;Tromso=1;5");

  // A node-set passes through; a string becomes one text node.
  const std::string other = Sheet(
      "<xsl:template match=\"/\"><xsl:value-of select=\"count(ms:node-set(//order))\"/>|"
      "<xsl:value-of select=\"count(ms:node-set('abc'))\"/>|"
      "<xsl:value-of select=\"ms:node-set('abc')/self::text()\"/></xsl:template>");
  // The self::text() step shows that the returned node is the text node itself and not a parent
  // holding it.
  EXPECT_EQ(Transform(orders, other), "5|1|abc");
}

TEST_F(MsxslFunctions, FormatDateDrawsThePicture) {
  // A single "y" drops the leading zero of the two-digit year, so 2009 gives 9 where "yy" gives
  // 09. Quoted text is copied, and two apostrophes stand for one both inside quotes and outside
  // them. Letters of a time picture are copied unchanged.
  const std::vector<CallCase> cases = {
      {{"2000-02-16T15:56:00", "MMM dd, yyyy"}, "Feb 16, 2000"},
      {{"2000-02-16", "MMMM d, yyyy"}, "February 16, 2000"},
      {{"2000-02-16", "dddd, MMMM dd"}, "Wednesday, February 16"},
      {{"2024-01-05", "ddd d/M/yy"}, "Fri 5/1/24"},
      {{"2024-01-05", "dd.MM.yyyy"}, "05.01.2024"},
      {{"2009-07-04", "y|yy"}, "9|09"},
      {{"1999-12-31", "yyyy-MM-dd"}, "1999-12-31"},
      {{"0999-03-02", "yyyy"}, "0999"},
      {{"2000-02-16", "gg yyyy"}, "A.D. 2000"},
      {{"2000-02-16", "'Week of' d MMM"}, "Week of 16 Feb"},
      {{"2000-02-16", "d 'o''clock' dd''MM"}, "16 o'clock 16'02"},
      {{"2000-02-16", "d hh:mm"}, "16 hh:mm"},
      // No picture: the short date.
      {{"2000-02-16", ""}, "2/16/2000"},
      {{"2000-02-16"}, "2/16/2000"},
      // Forms that leave fields out: they are filled (January, the 1st,
      // a leap year).
      {{"2000-02", "MMMM yyyy, d"}, "February 2000, 1"},
      {{"1987", "MMM d yyyy"}, "Jan 1 1987"},
      {{"--12-25", "MMMM d"}, "December 25"},
      {{"--02-29", "d MMMM"}, "29 February"},
      {{"---07", "dd"}, "07"},
      {{"--11--", "MMMM"}, "November"},
      {{"15:56:00", "dd/MM"}, "01/01"},
      // The value as written: a zone neither shows nor moves the date.
      {{"2000-02-16+05:00", "d"}, "16"},
      {{"2000-02-16T23:30:00-08:00", "d MMM"}, "16 Feb"},
      {{"  2000-02-16\n", "d"}, "16"},
      // The locale is taken but the names stay English.
      {{"2000-02-16", "dddd d MMMM", "de-DE"}, "Wednesday 16 February"},
      // Not a date.
      {{"2001-02-29", "d"}, ""},
      {{"2000-13-01", "d"}, ""},
      {{"2000-2-16", "d"}, ""},
      {{"-2000-02-16", "d"}, ""},
      {{"12000-02-16", "d"}, ""},
      {{"0000-02-16", "d"}, ""},
      {{"yesterday", "d"}, ""},
      {{"", "d"}, ""},
  };
  // Text that is not a date gives an empty result and no error. The filled-in year has to be a
  // leap year, or "--02-29" would be refused as "2001-02-29" is.
  ExpectCalls("format-date", cases);
}

TEST_F(MsxslFunctions, FormatTimeDrawsThePicture) {
  // On the twelve-hour clock both 0 and 12 show as 12, so 00:30 is "12:30 AM", and 15 shows as 3.
  // Fractions of a second are dropped, not rounded: 23:59:59.999 stays 11:59:59. Hours need two
  // digits, seconds must be present, and a decimal point must have digits after it.
  const std::vector<CallCase> cases = {
      {{"2000-02-16T15:56:00", "hh:mm:sstt"}, "03:56:00PM"},
      {{"15:56:07", "H:m:s"}, "15:56:7"},
      {{"08:05:09", "HH:mm:ss"}, "08:05:09"},
      {{"08:05:09", "h:m:s t"}, "8:5:9 A"},
      {{"00:30:00", "h:mm tt"}, "12:30 AM"},
      {{"12:00:00", "hh t"}, "12 P"},
      {{"23:59:59.999", "hh:mm:ss tt"}, "11:59:59 PM"},
      {{"15:56:00", "'at' H 'h'"}, "at 15 h"},
      {{"15:56:00", "HH 'o''clock' dd"}, "15 o'clock dd"},
      // No picture: the long time.
      {{"2000-02-16T15:56:00", ""}, "3:56:00 PM"},
      {{"07:08:09"}, "7:08:09 AM"},
      // A date alone is midnight; a zone does not move the clock.
      {{"2000-02-16", "HH:mm"}, "00:00"},
      {{"15:56:00-08:00", "HH:mm"}, "15:56"},
      {{"15:56:00", "tt", "fr-FR"}, "PM"},
      // Not a time.
      {{"24:00:00", "H"}, ""},
      {{"15:60:00", "H"}, ""},
      {{"3:56:00", "H"}, ""},
      {{"15:56", "H"}, ""},
      {{"15:56:00.", "H"}, ""},
      {{"15:56:00+15:00", "H"}, ""},
      {{"nonsense", "H"}, ""},
  };
  ExpectCalls("format-time", cases);
}

TEST_F(MsxslFunctions, StringCompareSortsLikeADictionary) {
  // The strings are compared by letters first, then accents, then case, and a later level counts
  // only when the earlier ones tie. So "résumé" sorts before "resumes" because of the missing
  // letter, although its accents alone would put it after "resume". "ß" counts as "ss" and "Æ" as
  // "Ae", each sorting just after the plain spelling when the letters tie. Digits go by character,
  // so "10" comes before "9". The sheet declares no encoding and is read as UTF-8, so these
  // literals must be UTF-8 too.
  const std::vector<CallCase> cases = {
      {{"1", "2", "en-US", "i"}, "-1"},
      {{"2", "2", "en-US", "i"}, "0"},
      {{"3", "2", "en-US", "i"}, "1"},
      // Case counts last, lowercase first unless "u" says uppercase first;
      // "i" ignores it.
      {{"a", "A"}, "-1"},
      {{"A", "a"}, "1"},
      {{"a", "A", "", "u"}, "1"},
      {{"A", "a", "en-US", "u"}, "-1"},
      {{"a", "A", "", "i"}, "0"},
      {{"ÉCOLE", "école", "fr-CA", "i"}, "0"},
      {{"École", "école"}, "1"},
      {{"Hello", "hello", "", "ui"}, "0"},
      // Letters before case: not the order of character codes.
      {{"apple", "Banana"}, "-1"},
      {{"Zebra", "apple"}, "1"},
      {{"ab", "AC"}, "-1"},
      {{"abc", "abcd"}, "-1"},
      {{"", "a"}, "-1"},
      {{"", ""}, "0"},
      // Accents after the letters, before case.
      {{"resume", "résumé"}, "-1"},
      {{"résumé", "resumes"}, "-1"},
      {{"é", "f"}, "-1"},
      {{"Résumé", "resume", "", "i"}, "1"},
      {{"Straße", "Strasse"}, "1"},
      {{"Straße", "strasse", "", "i"}, "1"},
      {{"Straße", "Strasso"}, "-1"},
      {{"Æble", "Aeble"}, "1"},
      {{"Æble", "Af"}, "-1"},
      // Spaces and punctuation, then digits, then letters.
      {{"a b", "ab"}, "-1"},
      {{"a-b", "a1"}, "-1"},
      {{"a9", "ab"}, "-1"},
      {{"10", "9"}, "-1"},
      // Beyond Latin-1: after every Latin letter.
      {{"ω", "z"}, "1"},
      {{"x", "x"}, "0"},
  };
  ExpectCalls("string-compare", cases);
}

// The original engine stopped on a language or option it did not know.
TEST_F(MsxslFunctions, StringCompareRefusesUnknownOptionsAndLanguages) {
  struct Refused {
    std::vector<std::string> arguments;
    std::string report_holds;
  };
  // Option letters are case-sensitive, so "I" is refused where "i" works. The language is checked
  // even when no options are given; an empty one is accepted.
  const std::vector<Refused> cases = {
      {{"a", "b", "en-US", "x"}, "the options \"x\" are not supported"},
      {{"a", "b", "", "I"}, "the options \"I\" are not supported"},
      {{"a", "b", "en US"}, "\"en US\" is not a language name"},
      {{"a", "b", "12"}, "\"12\" is not a language name"},
      {{"a", "b", "en--US", "i"}, "\"en--US\" is not a language name"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.report_holds);
    const RaisedError error = TransformFailing("<root/>", CallSheet("string-compare", c.arguments));
    EXPECT_EQ(error.Number(), kEFail);
    EXPECT_EQ(error.Source(), "libxslt");
    // Only a fragment of the description is looked for, so the wording around it may vary.
    EXPECT_NE(error.Description().find(c.report_holds), std::string::npos) << error.Description();
  }
}

TEST_F(MsxslFunctions, UtcNormalizesToSortableText) {
  // The zone offset is subtracted: 15:56 at -08:00 becomes 23:56, and 00:30 on 1 March 2000 at
  // +01:00 falls back to 29 February. The fraction is brought to three digits, so .5 becomes .500.
  // Absent fields keep their width and separators: "2000" is followed by six dashes, one separator
  // and two for the month, then the same for the day.
  const std::vector<CallCase> cases = {
      {{"2000-02-16T15:56:00-08:00"}, "2000-02-16T23:56:00"},
      {{"2000-02-16T15:56:00.5+01:00"}, "2000-02-16T14:56:00.500"},
      {{"2000-02-16T15:56:00.12345Z"}, "2000-02-16T15:56:00.123"},
      {{"2000-02-16T15:56:00Z"}, "2000-02-16T15:56:00"},
      {{"2000-02-16T15:56:00"}, "2000-02-16T15:56:00"},
      {{"2000-02-16T15:56:00+05:30"}, "2000-02-16T10:26:00"},
      // Across days, months, years, and 29 February only in leap years.
      {{"1999-12-31T23:30:00-01:00"}, "2000-01-01T00:30:00"},
      {{"2000-03-01T00:30:00+01:00"}, "2000-02-29T23:30:00"},
      {{"2100-03-01T00:30:00+01:00"}, "2100-02-28T23:30:00"},
      {{"2000-01-31T20:00:00-14:00"}, "2000-02-01T10:00:00"},
      // A time without a date turns around the clock.
      {{"15:56:00-08:00"}, "----------T23:56:00"},
      {{"01:00:00+02:00"}, "----------T23:00:00"},
      // Fields a form does not carry are dashes.
      {{"2000-02-16"}, "2000-02-16T--:--:--"},
      {{"2000-02-16+05:00"}, "2000-02-16T--:--:--"},
      {{"2000-02"}, "2000-02---T--:--:--"},
      {{"2000"}, "2000------T--:--:--"},
      {{"--02-16"}, "-----02-16T--:--:--"},
      {{"---16"}, "--------16T--:--:--"},
      {{"--02--"}, "-----02---T--:--:--"},
      {{"--02"}, "-----02---T--:--:--"},
      // Nothing that cannot sort as text.
      {{"9999-12-31T23:00:00-02:00"}, ""},
      {{"0001-01-01T00:30:00+01:00"}, ""},
      {{"-0044-03-15"}, ""},
      {{"2000-02-30"}, ""},
      {{"P1D"}, ""},
      {{"hello"}, ""},
      {{""}, ""},
  };
  // Shifting 9999-12-31T23:00 by two hours would reach the year 10000, which no longer fits four
  // digits, so the result is empty. A date without a time has no clock to shift, so its zone is
  // dropped and the day stays.
  ExpectCalls("utc", cases);
}

TEST_F(MsxslFunctions, NumberReadsXsdNumbers) {
  // The result passes through xsl:value-of, so it appears in XPath's own number format: "5." shows
  // as 5 and 1e999, too large for a double, as Infinity. "INF" is matched exactly and takes a
  // minus but no plus. Whitespace is allowed around the number but not inside it.
  const std::vector<CallCase> cases = {
      {{"12"}, "12"},
      {{" 1.5 "}, "1.5"},
      {{"-0.25"}, "-0.25"},
      {{"+3"}, "3"},
      {{".5"}, "0.5"},
      {{"5."}, "5"},
      // Beyond number(): exponents and the infinities.
      {{"1.2e-3"}, "0.0012"},
      {{"1.2E3"}, "1200"},
      {{"-2e+2"}, "-200"},
      {{"1e999"}, "Infinity"},
      {{"INF"}, "Infinity"},
      {{"-INF"}, "-Infinity"},
      // Not numbers.
      {{"NaN"}, "NaN"},
      {{"abc"}, "NaN"},
      {{""}, "NaN"},
      {{"1,5"}, "NaN"},
      {{"1 2"}, "NaN"},
      {{"1e"}, "NaN"},
      {{"e5"}, "NaN"},
      {{"."}, "NaN"},
      {{"+-1"}, "NaN"},
      {{"--1"}, "NaN"},
      {{"inf"}, "NaN"},
      {{"+INF"}, "NaN"},
      {{"0x10"}, "NaN"},
      {{"12abc"}, "NaN"},
  };
  ExpectCalls("number", cases);
}

TEST_F(MsxslFunctions, LocalNameStripsThePrefix) {
  // The argument must be a well-formed qualified name with at most one colon; anything else gives
  // empty text, not the part after the colon.
  const std::vector<CallCase> cases = {
      {{"a:b"}, "b"},       {{"coffee:beans"}, "beans"},
      {{"plain"}, "plain"}, {{"a:b:c"}, ""},
      {{"1a"}, ""},         {{":b"}, ""},
      {{"a:"}, ""},         {{"a b"}, ""},
      {{""}, ""},
  };
  ExpectCalls("local-name", cases);
}

// The prefix is resolved where the current node is in the source.
TEST_F(MsxslFunctions, NamespaceUriResolvesAtTheCurrentNode) {
  const std::string xml =
      "<root xmlns=\"urn:default\" xmlns:x=\"urn:x\"><x:item xmlns:y=\"urn:y\">"
      "<x:part/></x:item></root>";
  struct Case {
    std::string node;  // an XPath to the current node
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"//x:item", "x:thing", "urn:x"},
      {"//x:item", "y:thing", "urn:y"},
      {"//x:part", "y:thing", "urn:y"},
      {"/*", "y:thing", ""},
      {"//x:item", "thing", "urn:default"},
      {"//x:item", "z:thing", ""},
      {"//x:item", "xml:lang", "http://www.w3.org/XML/1998/namespace"},
      {"//x:item", "a:b:c", ""},
      {"//x:item", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node + " " + c.name);
    // The for-each makes c.node the current node. The sheet declares x because the paths in c.node
    // use it, but not y, so the y rows can succeed only through the source's declarations. Names
    // go in unescaped and must hold no markup characters.
    const std::string sheet =
        Sheet("<xsl:template match=\"/\"><xsl:variable name=\"name\">" + c.name +
                  "</xsl:variable><xsl:for-each select=\"" + c.node +
                  "\"><xsl:value-of select=\"ms:namespace-uri($name)\"/></xsl:for-each>"
                  "</xsl:template>",
              " xmlns:x=\"urn:x\"");
    EXPECT_EQ(Transform(xml, sheet), c.expected);
  }
  // Each element's own name taken apart, as sheets of the time did.
  const std::string names = Sheet(
      "<xsl:template match=\"*\">[<xsl:value-of select=\"ms:namespace-uri(name())\"/>|"
      "<xsl:value-of select=\"ms:local-name(name())\"/>]<xsl:apply-templates select=\"*\"/>"
      "</xsl:template>");
  // The template applies itself to child elements, so the output follows document order from root
  // down to x:part.
  EXPECT_EQ(Transform(xml, names), "[urn:default|root][urn:x|item][urn:x|part]");
}

// The block names the prefix "user", so a sheet that holds it also needs kUserNamespace.
constexpr const char* kScript =
    "<msxsl:script language=\"JScript\" implements-prefix=\"user\"><![CDATA["
    "function addOne(n) { return n + 1; }]]></msxsl:script>";
constexpr const char* kUserNamespace = " xmlns:user=\"urn:my-scripts\"";

TEST_F(MsxslFunctions, CallingAScriptFunctionFailsNamingIt) {
  struct Case {
    std::string name;
    std::string sheet;
    std::vector<std::pair<std::string, std::string>> parts;  // further sheets
    std::string function;
  };
  // The script defines only addOne, yet user:ready() is reported in the same way: what counts is
  // the namespace the block implements, not the functions written in it. The report shows empty
  // parentheses whatever the call passes.
  const std::vector<Case> cases = {
      {"in a value",
       Sheet(std::string(kScript) + "<xsl:template match=\"/\">x<xsl:value-of "
                                    "select=\"user:addOne(1)\"/></xsl:template>",
             kUserNamespace),
       {},
       "user:addOne()"},
      {"in a test, no arguments",
       Sheet(std::string(kScript) + "<xsl:template match=\"/\"><xsl:if "
                                    "test=\"user:ready()\">y</xsl:if></xsl:template>",
             kUserNamespace),
       {},
       "user:ready()"},
      {"in a global variable",
       Sheet(std::string(kScript) + "<xsl:variable name=\"v\" select=\"user:addOne(2)\"/>"
                                    "<xsl:template match=\"/\"><xsl:value-of select=\"$v\"/>"
                                    "</xsl:template>",
             kUserNamespace),
       {},
       "user:addOne()"},
      {"block in an included sheet",
       Sheet("<xsl:include href=\"part.xsl\"/><xsl:template match=\"/\"><xsl:value-of "
             "select=\"calc:twice(3)\"/></xsl:template>",
             " xmlns:calc=\"urn:calc\""),
       {{"part.xsl", Sheet("<msxsl:script language=\"VBScript\" implements-prefix=\"calc\">"
                           "Function twice(n) twice = n * 2 End Function</msxsl:script>",
                           " xmlns:calc=\"urn:calc\"")}},
       "calc:twice()"},
      {"block in an imported sheet's import",
       Sheet("<xsl:import href=\"outer.xsl\"/><xsl:template match=\"/\"><xsl:value-of "
             "select=\"user:addOne(1)\"/></xsl:template>",
             kUserNamespace),
       {{"outer.xsl", Sheet("<xsl:import href=\"inner.xsl\"/>")},
        {"inner.xsl", Sheet(kScript, kUserNamespace)}},
       "user:addOne()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parts are referred to by bare file names, so they must lie beside the main sheet before
    // it is loaded.
    for (const auto& [name, text] : c.parts) Put(name, text);
    const RaisedError error = TransformFailing("<root/>", c.sheet);
    EXPECT_EQ(error.Number(), kEFail);
    EXPECT_EQ(error.Source(), "libxslt");
    EXPECT_NE(error.Description().find("msxsl:script blocks are not supported: the style "
                                       "sheet calls " +
                                       c.function + ", a function of a script block"),
              std::string::npos)
        << error.Description();
  }
}

// A sheet that carries a script block but never calls into it runs as
// before, with every other function, and its unknown functions reported as
// before.
TEST_F(MsxslFunctions, AScriptBlockThatIsNotCalledChangesNothing) {
  const std::string namespaces = std::string(kUserNamespace) +
                                 " xmlns:exsl=\"http://exslt.org/common\""
                                 " xmlns:str=\"http://exslt.org/strings\"";
  const std::string sheet =
      Sheet(std::string(kScript) +
                "<xsl:template match=\"/\"><xsl:variable name=\"f\"><a>1</a><a>2</a>"
                "</xsl:variable><xsl:value-of select=\"sum(exsl:node-set($f)/a)\"/>|"
                "<xsl:value-of select=\"count(msxsl:node-set($f)/a)\"/>|"
                "<xsl:value-of select=\"str:padding(3, '*')\"/>|"
                "<xsl:value-of select=\"ms:format-date('2000-02-16', 'MMM d')\"/>|"
                "<xsl:value-of select=\"function-available('user:addOne')\"/>|"
                "<xsl:value-of select=\"function-available('exsl:node-set')\"/>|"
                "<xsl:value-of select=\"function-available('exsl:nothing')\"/>"
                "</xsl:template>",
            namespaces);
  // The fragment holds 1 and 2, hence the sum 3 and the count 2. function-available is true for
  // user:addOne although calling it fails, so a sheet cannot use that test to avoid the error.
  EXPECT_EQ(Transform("<root/>", sheet), "3|2|***|Feb 16|true|true|false");

  // No script block implements the namespace of "other", so the usual unknown-function report must
  // appear even though the sheet carries a block for "user".
  const RaisedError unknown = TransformFailing(
      "<root/>", Sheet(std::string(kScript) + "<xsl:template match=\"/\"><xsl:value-of "
                                              "select=\"other:f()\"/></xsl:template>",
                       std::string(kUserNamespace) + " xmlns:other=\"urn:other\""));
  EXPECT_EQ(unknown.Number(), kEFail);
  EXPECT_NE(unknown.Description().find("f not found"), std::string::npos) << unknown.Description();
  EXPECT_EQ(unknown.Description().find("msxsl:script"), std::string::npos) << unknown.Description();
}

}  // namespace
}  // namespace korvel
