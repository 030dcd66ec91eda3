/*
 * Checks the conversion of HTML to plain text, and its helpers for character references and space
 * removal, against exact expected strings. Most tests are tables: a row's markup, usually wrapped
 * by Body, goes through Convert and ExpectCases compares the result with the row's text. Wrapping
 * at shifting offsets, output in pieces and the pumping of events need generated input, so those
 * tests build their own documents and expectations. Expected texts are UTF-8 with "\r\n" line
 * ends, and each conversion starts from its whole input, so rows and tests can run in any order.
 */
#include "transform/modGeneral.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace korvel::modGeneral {
namespace {

using namespace std::chrono_literals;

// Stands in for the event loop that a conversion lets run now and then. It handles no events and
// only counts the requests, so a test can tell how often the conversion gave way without needing a
// user interface.
class CountingPump final : public Pump {
 public:
  // Returns at once, so a sleep requested through this pump costs the test no time.
  void Sleep(std::chrono::milliseconds) override {}
  void ProcessPendingEvents() override { ++calls; }
  int calls = 0;
};

// Converts with a new pump and the default interval. The pump's count is thrown away, because the
// callers compare text only; tests about pumping call HtmlToText themselves.
std::string Convert(const std::string& html) {
  CountingPump pump;
  return HtmlToText(html, pump);
}

// A document whose body holds `content`, ended by closing tags that change nothing.
std::string Body(const std::string& content) { return "<body>" + content + "</body></html>"; }

// Joins `times` copies of a piece; zero or a negative count gives an empty string. The piece may
// hold multi-byte characters, which std::string(n, c) cannot repeat.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// One row of a conversion table. The html and text members own their strings because some rows are
// put together at run time from Body, Repeat and long cells, and would dangle as plain pointers.
struct Case {
  const char* name;
  std::string html;
  std::string text;
};

// Runs all rows even after a mismatch, since EXPECT_EQ does not stop the test. The name and the
// markup are added to the failure message because the loop gives every row the same source
// position.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.html), c.text) << c.name << "\n  html: " << c.html;
  }
}

// Covers what gets written at all and where paragraph breaks go. Text is written once a body tag
// has been met, while a title is written before it, followed by an empty line. Breaks do not pile
// up: in "a<p><p>b" nothing stands between the two tags, so the second adds nothing and the result
// is "a\r\n\r\nb". Likewise the title's empty line and that of the first paragraph merge into one
// between "News" and "Hello world".
TEST(HtmlToTextTest, DocumentsTitlesAndParagraphs) {
  ExpectCases({
      {"title then paragraph", "<html><head><title>News</title></head><body><p>Hello world</p></body></html>",
       "News\r\n\r\nHello world"},
      {"leading paragraph breaks removed", "<body>\n<p>One</p>\n<p>Two</p>\n</body>\n",
       "One\r\n\r\nTwo"},
      {"tags in capitals", "<BODY><P>One<P>Two</BODY></HTML>", "One\r\n\r\nTwo"},
      {"paragraph with attributes", Body("a<p class=x>b"), "a\r\n\r\nb"},
      {"pre is no paragraph", Body("a<pre>b"), "ab"},
      {"paragraph tag ending in a line break is no paragraph", Body("a<p\n>b"), "ab"},
      {"second paragraph tag in a row adds nothing", Body("a<p><p>b"), "a\r\n\r\nb"},
      {"title copied raw", "<title>A &amp; B</title>", "A &amp; B\r\n\r\n"},
      {"title inside a script gets no breaks", "<script><title>T</title></script><body>x</body></html>",
       "Tx"},
      {"text outside the body is never written", "<html>hello<p>world</p></html>", ""},
      {"no body: only the markup's breaks, bullets and tabs",
       "<table><tr><td>x</td></tr></table><ul><li>y</ul><select><option>z</select>",
       "\r\n\r\n\u2022 \r\n\t"},
      {"title in a comment before the body still acts",
       "<html><!-- <title>T</title> --><body>x</body></html>", "T\r\n\r\nx"},
      {"body in a comment before the body still acts; the rest of that comment is text",
       "<!-- <body> -->x</body></html>", " >x"},
      {"empty input", "", ""},
      {"a lone open bracket", "<", ""},
      {"tag never closed", "<body>a<b", "a"},
      {"white space after a tag runs to the end", "<body>a<b>   ", "a"},
  });
}

// Depends on what was written before. A dash is dropped until text has been seen, so "-5" gives
// "5" while "a - b-c" stays whole. After a tag, a single line break before text vanishes, but a
// space that comes last before the text leaves one space.
TEST(HtmlToTextTest, WhiteSpaceAndDashes) {
  // The literal "a\x1f" "b" is split on purpose: a hexadecimal escape takes every hex digit that
  // follows, so an unsplit b would become part of the escape.
  ExpectCases({
      {"run of white space is one space", Body("a \n  b"), "a b"},
      {"tab between words", Body("a\tb"), "a b"},
      {"line break after a closing tag joins", Body("a</b>\nb"), "ab"},
      {"space last before text keeps one space", Body("a</b>\n b"), "a b"},
      {"white space before markup is dropped", Body("a<b> </b>c"), "ac"},
      {"space before a tag stays", Body("a <b>c"), "a c"},
      {"code 31 is dropped", Body("a\x1f" "b"), "ab"},
      {"a leading dash is dropped", Body("-5"), "5"},
      {"dashes after text are written", Body("a - b-c"), "a - b-c"},
      {"references do not count as text for a dash", Body("&amp;-x"), "&x"},
  });
}

// A reference is recognised when its semicolon lies at most seven characters after the ampersand.
// In "&abcdef;" it is the seventh, so the unknown name is consumed and gives nothing; in
// "&abcdefg;" it is the eighth, so the ampersand and the rest are copied as they stand. The rows
// with six and seven accented letters, two bytes each, would both fall outside the window if bytes
// were counted.
TEST(HtmlToTextTest, CharacterReferences) {
  ExpectCases({
      {"small letter", Body("&eacute;"), "\u00e9"},
      {"capital letter", Body("&Eacute;"), "\u00c9"},
      {"any capital makes a capital", Body("&eAcute;|&EACUTE;"), "\u00c9|\u00c9"},
      {"quotation mark", Body("&quot;"), "\""},
      {"decimal with and without #", Body("&#65;&65;&#0065;"), "AAA"},
      {"hexadecimal, too large, unknown give nothing", Body("[&#x41;&#300;&bogus;]"), "[]"},
      {"names without letter case", Body("&COPY;&SZLIG;&Yuml;"), "\u00a9\u00df\u00ff"},
      {"codes 128 to 159 as the code page has them", Body("&#128;&#149;&#151;&#129;"),
       "\u20ac\u2022\u2014\u0081"},
      {"no semicolon: literal ampersand", Body("AT&T and more"), "AT&T and more"},
      {"a name that stands for nothing", Body("AT&T;"), "AT"},
      {"decoded once", Body("&amp;lt;"), "&lt;"},
      {"semicolon seventh character away", Body("[&abcdef;]"), "[]"},
      {"semicolon eighth character away", Body("&abcdefg; x"), "&abcdefg; x"},
      {"another ampersand first", Body("&a&amp;"), "&a&"},
      {"window counted in characters", Body("[&\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9;]"), "[]"},
      {"window counted in characters, too far",
       Body("&\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9;"),
       "&\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9;"},
      {"a reference ends a run of white space", Body("a &amp; b"), "a & b"},
      {"references in a script write nothing", Body("a<script>&amp;</script>b"), "ab"},
      // Written, but not taken for text: a list's end after them adds no
      // empty line, as it would after a letter.
      {"a lone ampersand is not text seen", Body("&&</ul>&amp;</ul>x"), "&&&x"},
      {"after a letter it is", Body("a&</ul>x"), "a&\r\n\r\nx"},
  });
}

// Expected breaks add up from the tags. In "x<ol><li>a<li>b</ol>y" the opening list tag gives an
// empty line (two breaks), each item starts with one more break and its number, and the closing
// tag gives an empty line again. That makes three breaks before "1. a", one before "2. b" and two
// before "y". At the start of the body the list's own two are dropped, which leaves just the
// item's break.
TEST(HtmlToTextTest, LineBreaksAndLists) {
  ExpectCases({
      {"two BR tags give one line break", Body("a<br><br>b"), "a\r\nb"},
      {"BR with a slash does nothing", Body("a<br/>b<br />c"), "abc"},
      {"BR with attributes does nothing", Body("a<BR class=x>b"), "ab"},
      {"BR before text does nothing", Body("<br>a"), "a"},
      {"numbered list", Body("x<ol><li>a<li>b</ol>y"), "x\r\n\r\n\r\n1. a\r\n2. b\r\n\r\ny"},
      {"bulleted list", Body("x<ul><li>a<li>b</ul>y"),
       "x\r\n\r\n\r\n\u2022 a\r\n\u2022 b\r\n\r\ny"},
      {"list first in the body keeps one line break", Body("<ul><li>a</li></ul>"),
       "\r\n\u2022 a\r\n\r\n"},
      {"numbering goes on into an inner list", Body("x<ol><li>a<ol><li>b</ol></ol>y"),
       "x\r\n\r\n\r\n1. a\r\n\r\n\r\n2. b\r\n\r\ny"},
      {"bulleted list inside a numbered one is numbered", Body("x<ol><li>a<ul><li>b</ul><li>c</ol>y"),
       "x\r\n\r\n\r\n1. a\r\n\r\n\r\n2. b\r\n\r\n\r\n3. c\r\n\r\ny"},
      {"closing OL restarts the numbers", Body("x<ol><li>a</ol><ol><li>b</ol>"),
       "x\r\n\r\n\r\n1. a\r\n\r\n\r\n\r\n\r\n1. b\r\n\r\n"},
      {"list box options", Body("Pick<select><option>One<option>Two</select>"),
       "Pick\r\n\tOne\r\n\tTwo"},
  });
}

// A row is judged before it is written. With up to 64 characters in its cells and no BR, P or
// inner table among them, it is short and its cells share a line, three spaces apart; otherwise
// each cell starts a line of its own. The look ahead runs to the closing TR, and when none is
// found the output ends with the table's own break.
TEST(HtmlToTextTest, Tables) {
  // Lengths chosen to sit on both sides of the limit: 30 + 34 = 64 is still short, 30 + 35 = 65 is
  // long.
  const std::string long_cell(30, 'a');
  const std::string other_cell(35, 'b');  // with long_cell: 65 characters
  const std::string shorter_cell(34, 'b');
  // In the last row of this table no cell closes before the final one, so each look ahead runs to
  // the single closing TR. The first row sees 40 + 20 + 10 = 70 characters and is long; the second
  // sees 20 + 10 = 30 and the third 10, so both are short. That is why only the first has an extra
  // break before its cell.
  ExpectCases({
      {"short row on one line", Body("t<table><tr><td>Name</td><td>Value</td></tr></table>"),
       "t\r\n\r\nName   Value"},
      {"64 cell characters are short",
       Body("t<table><tr><td>" + long_cell + "</td><td>" + shorter_cell + "</td></tr></table>"),
       "t\r\n\r\n" + long_cell + "   " + shorter_cell},
      {"65 cell characters are long",
       Body("t<table><tr><td>" + long_cell + "</td><td>" + other_cell + "</td></tr></table>"),
       "t\r\n\r\n\r\n" + long_cell + "\r\n" + other_cell},
      {"cells counted in characters",
       Body("t<table><tr><td>" + Repeat("\u00e9", 64) + "</td></tr></table>"),
       "t\r\n\r\n" + Repeat("\u00e9", 64)},
      {"a header cell ends only at a closing TD, so this row never ends",
       Body("t<table><tr><th>a</th><th>b</th></tr></table>"), "t\r\n"},
      {"header cells", Body("t<table><tr><th>a</td><th>b</td></tr></table>"), "t\r\n\r\na   b"},
      {"BR in a cell", Body("t<table><tr><td>a<br>b</td><td>c</td></tr></table>"),
       "t\r\n\r\n\r\na\r\nb\r\nc"},
      {"P in a cell", Body("t<table><tr><td><p>a</td><td>c</td></tr></table>"),
       "t\r\n\r\n\r\n\r\n\r\na\r\nc"},
      {"short row after a long one",
       Body("t<table><tr><td>" + long_cell + other_cell + "</td></tr><tr><td>a</td><td>b</td></tr></table>"),
       "t\r\n\r\n\r\n" + long_cell + other_cell + "\r\na   b"},
      {"long row after a short one",
       Body("t<table><tr><td>a</td><td>b</td></tr><tr><td>" + long_cell + other_cell + "</td></tr></table>"),
       "t\r\n\r\na   b\r\n\r\n" + long_cell + other_cell},
      {"table between cells makes the row long",
       Body("t<table><tr><td>a</td><table><tr><td>b</td></tr></table></tr></table>"),
       "t\r\n\r\n\r\na\r\n\r\nb"},
      {"text between cells is not counted",
       Body("t<table><tr><td>a</ td >" + long_cell + other_cell + "<td>b</td></tr></table>"),
       "t\r\n\r\na" + long_cell + other_cell + "   b"},
      {"the verdict outlives the table", Body("t<table><tr><td>a</td></tr></table>b<td>c</td>"),
       "t\r\n\r\nab   c"},
      {"row never closed ends the conversion", Body("a<table><tr><td>b</td><td>c</td> more"),
       "a\r\n"},
      {"closing TR with a space does not end the row", Body("a<table><tr><td>b</td></ tr>"),
       "a\r\n"},
      {"cells that never close, each row judged by what follows it",
       Body("t<table><tr><td>" + std::string(40, 'a') + "<tr><td>" + std::string(20, 'b') +
            "<tr><td>" + std::string(10, 'c') + "</td></tr></table>"),
       "t\r\n\r\n\r\n" + std::string(40, 'a') + "\r\n" + std::string(20, 'b') + "\r\n" +
           std::string(10, 'c')},
  });
}

// A line is broken after a space once the column has reached 75, never within a word, so a line
// can run longer than that.
TEST(HtmlToTextTest, LineWrap) {
  // Fifteen times five characters puts the last space exactly at column 75, the first column at
  // which a break is allowed.
  const std::string fifteen_words = Repeat("word ", 15);
  const std::string long_word(100, 'x');
  // Each piece is 5 characters but 7 bytes. Counted in bytes, the eleventh piece would reach 77
  // and break too early; counted in characters, the break comes after the fifteenth, at 75.
  const std::string fifteen_accented = Repeat("\u00e9t\u00e9s ", 15);
  ExpectCases({
      {"wraps after the space that reaches 75",
       Body("<p>" + fifteen_words + "word word word word word</p>"),
       fifteen_words + "\r\nword word word word word"},
      {"counts characters, not bytes", Body(fifteen_accented + "x"), fifteen_accented + "\r\nx"},
      {"a long word is never broken", Body(long_word + " y"), long_word + " \r\ny"},
      {"the wrap breaks a line inside a comment too",
       Body(std::string(74, 'a') + "<!--x1 2-->b"), std::string(74, 'a') + "\r\nb"},
  });
}

// The wrap must land on the same space wherever the text sits against the
// blocks the conversion reads at a time: shift a text of words past every
// offset and check each against a plain character-by-character wrap.
TEST(HtmlToTextTest, LineWrapAtEveryOffset) {
  // Nine characters a piece, with a two-byte letter to upset byte counts and a double space to be
  // collapsed, so a piece adds eight columns. With shift 0 the leading space and nine pieces give
  // column 73, then "ab" and its space reach 76, and the break follows that space.
  const std::string words = Repeat("ab \u00e9 cd  ", 30);
  for (int shift = 0; shift < 40; ++shift) {
    const std::string text = std::string(static_cast<std::size_t>(shift), 'x') + " " + words;
    std::string expected;
    int column = 0;
    // Has to outlive a single step of the loop, so that the second of two spaces is skipped
    // without being written or counted.
    bool space_before = false;
    for (const char c : text) {
      if (c == ' ') {
        if (space_before) continue;
        space_before = true;
        expected += ' ';
        // Checked at spaces alone: a column that passes 75 inside a word waits for the next space.
        if (++column >= 75) {
          expected += "\r\n";
          column = 0;
        }
      } else {
        space_before = false;
        expected += c;
        // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so a letter of two
        // bytes moves the column by one, at its first byte. The cast keeps the test independent of
        // whether char is signed.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
      }
    }
    EXPECT_EQ(Convert(Body(text)), expected) << "shift " << shift;
  }
}

// Output handed out in pieces must equal the output returned whole, with no piece empty. The rule
// for leading breaks applies to the text as a whole, so a piece that happens to begin with a list
// must keep its empty line.
TEST(HtmlToTextTest, PiecesJoinToTheWholeText) {
  CountingPump pump;
  // Long enough for several pieces; it opens with a list, whose leading empty
  // line is dropped from the first piece only.
  const std::string html =
      Body(Repeat("<ul><li>item one</li></ul><p>text &amp; more</p>", 60000));
  std::vector<std::string> pieces;
  // Copies each piece into a string of its own, so the comparison below does not rely on the view
  // outliving the callback.
  HtmlToTextInPieces(html, pump, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
  // With three or more pieces there is at least one that is neither first nor last. The test stops
  // here otherwise, since the comparison would prove little.
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_FALSE(piece.empty());
    joined += piece;
  }
  const std::string whole = HtmlToText(html, pump);
  EXPECT_EQ(joined, whole);
  // One break, the item's own, is left before the bullet; the list's empty line is gone. The
  // bullet is spelled as its three UTF-8 bytes, and just the start of the text is printed on
  // failure because the whole is very long.
  EXPECT_TRUE(whole.starts_with("\r\n\xE2\x80\xA2 item one\r\n")) << whole.substr(0, 20);

  // The same vector is used again, so the pieces of the long text must go before emptiness can be
  // tested.
  pieces.clear();
  HtmlToTextInPieces("<body><ul></ul></body>", pump,
                     [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
  EXPECT_TRUE(pieces.empty()) << "an empty text hands out no piece";
}

// Tags are still parsed inside a script. In "if (1<2) x;</script>" the "<" opens a tag that runs
// to the next ">", which takes the closing tag with it, so the script goes on until the second
// closing tag. In a comment, by contrast, P and BR have no effect.
TEST(HtmlToTextTest, ScriptsAndComments) {
  ExpectCases({
      {"script content writes nothing", Body("a<script>var x = 1;</script>b"), "ab"},
      {"a tag in a script swallows its end", Body("a<script>if (1<2) x;</script>b</script>c"),
       "ac"},
      {"in a script BR still breaks the line, P does not", Body("a<script><p><br></script>b"),
       "a\r\nb"},
      {"comment", Body("a<!-- note -->b"), "ab"},
      {"comment end with spaces", Body("a<!-- note - - >b"), "ab"},
      {"comment never closed hides the rest", Body("a<!-- note b c"), "a"},
      {"tags inside a comment are not recognised", Body("a<!-- x <p> <br> -->b"), "ab"},
  });
}

// Runs one document with the two extremes of the interval. The text must be the same both times,
// as letting events through may not change the result.
TEST(HtmlToTextTest, LetsEventsThroughByTime) {
  const std::string html = Body(Repeat("a ", 200000));
  CountingPump every_look;
  const std::string text = HtmlToText(html, every_look, 0ns);
  CountingPump hourly;
  EXPECT_EQ(HtmlToText(html, hourly, std::chrono::hours(1)), text);
  // Every look at the clock finds the interval passed: the pump runs, yet far
  // less often than once per character.
  EXPECT_GT(every_look.calls, 10);
  // The document has 400020 bytes, so the bound is 4000 calls. A look at the clock for every
  // character would go far beyond it.
  EXPECT_LT(every_look.calls, static_cast<int>(html.size()) / 100);
  EXPECT_EQ(hourly.calls, 0);
}

// Covers codes 160 to 255 without a gap, each by name and by number. DecodeEntity receives what
// stands between the ampersand and the semicolon, without either of them.
TEST(DecodeEntityTest, EveryLatin1Name) {
  struct Named {
    const char* name;
    char32_t code;
  };
  const std::vector<Named> names = {
      {"nbsp", 160},   {"iexcl", 161},  {"cent", 162},   {"pound", 163},  {"curren", 164},
      {"yen", 165},    {"brvbar", 166}, {"sect", 167},   {"uml", 168},    {"copy", 169},
      {"ordf", 170},   {"laquo", 171},  {"not", 172},    {"shy", 173},    {"reg", 174},
      {"macr", 175},   {"deg", 176},    {"plusmn", 177}, {"sup2", 178},   {"sup3", 179},
      {"acute", 180},  {"micro", 181},  {"para", 182},   {"middot", 183}, {"cedil", 184},
      {"sup1", 185},   {"ordm", 186},   {"raquo", 187},  {"frac14", 188}, {"frac12", 189},
      {"frac34", 190}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},
      {"Atilde", 195}, {"Auml", 196},   {"Aring", 197},  {"AElig", 198},  {"Ccedil", 199},
      {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202},  {"Euml", 203},   {"Igrave", 204},
      {"Iacute", 205}, {"Icirc", 206},  {"Iuml", 207},   {"ETH", 208},    {"Ntilde", 209},
      {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212},  {"Otilde", 213}, {"Ouml", 214},
      {"times", 215},  {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},
      {"Uuml", 220},   {"Yacute", 221}, {"THORN", 222},  {"szlig", 223},  {"agrave", 224},
      {"aacute", 225}, {"acirc", 226},  {"atilde", 227}, {"auml", 228},   {"aring", 229},
      {"aelig", 230},  {"ccedil", 231}, {"egrave", 232}, {"eacute", 233}, {"ecirc", 234},
      {"euml", 235},   {"igrave", 236}, {"iacute", 237}, {"icirc", 238},  {"iuml", 239},
      {"eth", 240},    {"ntilde", 241}, {"ograve", 242}, {"oacute", 243}, {"ocirc", 244},
      {"otilde", 245}, {"ouml", 246},   {"divide", 247}, {"oslash", 248}, {"ugrave", 249},
      {"uacute", 250}, {"ucirc", 251},  {"uuml", 252},   {"yacute", 253}, {"thorn", 254},
      {"yuml", 255},
  };
  // 255 - 160 + 1 = 96, so a row lost from the table is noticed instead of silently going
  // untested.
  ASSERT_EQ(names.size(), 96u);
  for (const Named& named : names) {
    // Builds the two-byte UTF-8 form by hand, which fits all codes from 128 to 2047. For 233 the
    // high part is 233 >> 6 = 3, giving 0xC3, and the low part 233 & 0x3F = 0x29, giving 0xA9.
    const std::string expected = {static_cast<char>(0xC0 | (named.code >> 6)),
                                  static_cast<char>(0x80 | (named.code & 0x3F))};
    EXPECT_EQ(DecodeEntity(named.name), expected) << named.name;
    EXPECT_EQ(DecodeEntity("#" + std::to_string(named.code)), expected) << named.name;
  }
}

// A capital anywhere in a name selects the capital letter, and case is ignored where a name has no
// such pair, as in "COPY". One leading "#" is optional before names and numbers alike; a second
// one gives nothing. Numbers are plain decimal up to 255, so signs, points, "x41", 256 and a
// number too long for an integer all give an empty string.
TEST(DecodeEntityTest, CaseNumbersAndNothing) {
  // The expected value for "#0" is built with a length because a "\0" literal would convert to an
  // empty string, which here means that nothing was decoded.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"eacute", "\u00e9"},   {"EACUTE", "\u00c9"}, {"eAcute", "\u00c9"},
      {"#eacute", "\u00e9"},  {"#Eacute", "\u00c9"}, {"THORN", "\u00de"},
      {"Thorn", "\u00de"},    {"thorn", "\u00fe"},   {"aElig", "\u00c6"},
      {"COPY", "\u00a9"},     {"SZLIG", "\u00df"},   {"Yuml", "\u00ff"},
      {"TIMES", "\u00d7"},    {"Divide", "\u00f7"},  {"AMP", "&"},
      {"Lt", "<"},            {"gT", ">"},           {"QUOT", "\""},
      {"65", "A"},            {"#65", "A"},          {"#00000065", "A"},
      {"#0", std::string(1, '\0')},                  {"#255", "\u00ff"},
      {"#128", "\u20ac"},     {"#130", "\u201a"},    {"#149", "\u2022"},
      {"#150", "\u2013"},     {"#153", "\u2122"},    {"#159", "\u0178"},
      {"#141", "\u008d"},     {"#256", ""},          {"#99999999999999999999", ""},
      {"#x41", ""},           {"#-5", ""},           {"#+65", ""},
      {"#6.5", ""},           {"", ""},              {"#", ""},
      {"##65", ""},           {"bogus", ""},         {"nbspx", ""},
      {"apos", ""},           {"euro", ""},          {"Eacutee", ""},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(DecodeEntity(name), text) << name;
}

// Removes the character U+0020 alone. Tabs, line breaks and the no-break space stay, so " / t d "
// becomes "/td" but "a\tb" is unchanged.
TEST(RemoveSpacesTest, RemovesOnlySpaces) {
  EXPECT_EQ(RemoveSpaces(" / t d "), "/td");
  EXPECT_EQ(RemoveSpaces("a\tb\r\nc \u00a0d"), "a\tb\r\nc\u00a0d");
  EXPECT_EQ(RemoveSpaces("   "), "");
}

}  // namespace
}  // namespace korvel::modGeneral
