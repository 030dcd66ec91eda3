/*
 * Checks how INI-style text held in a string is read and edited, by running tables of small inputs
 * through the functions under test. A read row goes through ReadProfileString and compares the
 * text that comes back. A write row goes through EditProfileText, and the text expected after the
 * edit then goes through FindProfileValue, which ties the edit rules to the read rules. Two
 * smaller tables cover text holding a NUL and names or values that must be refused. Rows share no
 * state, so their order within a table is free, and the row name is added to failures to tell them
 * apart.
 */
#include "platform/linux/profile/ProfileText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::string_literals;

// Stands for a key that is not found, as opposed to one found with an empty value: the line "k="
// expects "", while the line "k" without an equals sign expects kMissing.
constexpr std::nullopt_t kMissing = std::nullopt;

// One lookup. The two names reach the reader exactly as the row gives them, so " S\t" and " k "
// can show that blanks around an argument do not prevent a match.
struct ReadCase {
  const char* name;
  // Rows with a NUL need the s suffix on the literal. Without it the string is built from a const
  // char* and stops at the first NUL, so "[S]\r\nk=v\r\n\0" would lose the very byte under test
  // and k would be found.
  std::string bytes;
  std::string section;
  std::string key;
  std::optional<std::string> expected;
};

// The first match decides, with no fallback to later ones. In "[S] a=1 [s] a=2 b=3" both headers
// name the same section, so b is missing although the second block holds it. The empty section
// name follows the same rule: it means the lines before the first header, a section that counts as
// present even with no lines, so a later "[]" header cannot be reached.
TEST(ProfileTextRead, FollowsTheProfileRules) {
  // The length rows pin an uneven cut. With a size of 1024 a plain value keeps 1023 bytes. Between
  // quotes, 1023 letters come back as 1022, because the closing quote uses up a byte, yet 1024
  // letters come back as 1023. Stripping the quotes first and cutting afterwards would give 1023
  // both times and fail the first of these. When adding byte-order mark rows, note that a hex
  // escape swallows following hex digits: "\xBF" directly followed by a key named a would become
  // one longer escape.
  const std::vector<ReadCase> cases = {
      // Line ends.
      {"crlf", "[S]\r\nk=v\r\n", "S", "k", "v"},
      {"lf", "[S]\nk=v\n", "S", "k", "v"},
      {"lone cr", "[S]\rk=v\r", "S", "k", "v"},
      {"lone cr splits lines", "[S]\rk=v\rj=w", "S", "j", "w"},
      {"mixed", "[A]\r\na=1\n[S]\rk=v\r\nz=2", "S", "k", "v"},
      {"last line without end", "[S]\r\nk=v", "S", "k", "v"},
      {"lf cr is two line ends", "[S]\n\rk=v", "S", "k", "v"},
      // Headers.
      {"blanks around header", "  [\t S ]  trailing\r\nk=v", "S", "k", "v"},
      {"blanks around argument", "[S]\r\nk=v", " S\t", " k ", "v"},
      {"name runs to last bracket", "[A]B]\r\nk=v", "A]B", "k", "v"},
      {"first bracket is not the end", "[A]B]\r\nk=v", "A", "k", kMissing},
      {"unclosed header is no header", "[S]\r\nk=1\r\n[Open\r\nk=2", "Open", "k", kMissing},
      {"unclosed header line is a key", "[S]\r\n[Open=1\r\nk=2", "S", "[Open", "1"},
      {"unclosed header does not end section", "[S]\r\n[Open\r\nk=2", "S", "k", "2"},
      {"header after lone cr", "[A]\r  [S]\rk=v", "S", "k", "v"},
      {"bracket inside a value is no header", "[A]\r\nx=[S]\r\nk=v\r\n[S]\r\nk=w", "S", "k", "w"},
      {"bracket after blanks inside a line", "[A]\r\nx [S]\r\nk=v\r\n[S]\r\nk=w", "S", "k", "w"},
      {"section ends at next header", "[S]\r\na=1\r\n[T]\r\nk=v", "S", "k", kMissing},
      {"missing section", "[S]\r\nk=v", "T", "k", kMissing},
      {"empty file", "", "S", "k", kMissing},
      // The unnamed first section.
      {"lines before first header", "k=v\r\n[S]\r\nj=w", "", "k", "v"},
      {"unnamed section ends at header", "k=v\r\n[S]\r\nj=w", "", "j", kMissing},
      {"blank section argument", "k=v\r\n[S]", "  ", "k", "v"},
      {"empty header is shadowed", "k=v\r\n[]\r\nj=w", "", "j", kMissing},
      {"empty header shadowed without lines before", "[]\r\nj=w", "", "j", kMissing},
      {"empty header with blanks", "[S]\r\nk=1\r\n[ ]\r\nj=w", "", "j", kMissing},
      // Keys and values.
      {"trimmed key and value", "[S]\r\n \t k \t=\t v  w \t\r\n", "S", "k", "v  w"},
      {"inner blanks of key", "[S]\r\nmy key = v", "S", "my key", "v"},
      {"first equals splits", "[S]\r\na=b=c", "S", "a", "b=c"},
      {"key with equals never matches", "[S]\r\na=b=c", "S", "a=b", kMissing},
      {"empty key name", "[S]\r\n=x", "S", "", "x"},
      {"empty key name with blanks", "[S]\r\n  = x", "S", " ", "x"},
      {"line without equals is no key", "[S]\r\nk\r\nk v\r\n", "S", "k", kMissing},
      {"empty value", "[S]\r\nk=\r\n", "S", "k", ""},
      {"blank value", "[S]\r\nk=  \t\r\n", "S", "k", ""},
      {"no trailing comments", "[S]\r\nk=v ; note", "S", "k", "v ; note"},
      {"hash is text", "[S]\r\nk=v # note", "S", "k", "v # note"},
      // First wins.
      {"first section of a name", "[S]\r\na=1\r\n[s]\r\na=2\r\nb=3", "S", "a", "1"},
      {"later duplicate section ignored", "[S]\r\na=1\r\n[s]\r\na=2\r\nb=3", "s", "b", kMissing},
      {"first key of a name", "[S]\r\na=1\r\nA=2", "S", "a", "1"},
      // Comments.
      {"comment found by direct lookup", "[S]\r\n;a=1", "S", ";a", "1"},
      {"indented comment found", "[S]\r\n  ;a=1", "S", ";a", "1"},
      {"comment does not define key", "[S]\r\n;a=1", "S", "a", kMissing},
      {"hash line is a key", "[S]\r\n#a=1", "S", "#a", "1"},
      {"commented header is no header", "[S]\r\n;[T]\r\nk=v", "S", "k", "v"},
      // Quotes.
      {"double quotes", "[S]\r\nk=\"a b\"", "S", "k", "a b"},
      {"single quotes", "[S]\r\nk='a'", "S", "k", "a"},
      {"quotes after trimming", "[S]\r\nk=  \" a \"  ", "S", "k", " a "},
      {"inner quote kept", "[S]\r\nk=\"a\"b\"", "S", "k", "a\"b"},
      {"empty quotes", "[S]\r\nk=\"\"", "S", "k", ""},
      {"one side only", "[S]\r\nk=\"a", "S", "k", "\"a"},
      {"closing side only", "[S]\r\nk=a'", "S", "k", "a'"},
      {"mixed quotes", "[S]\r\nk=\"a'", "S", "k", "\"a'"},
      {"lone quote", "[S]\r\nk=\"", "S", "k", "\""},
      // Long values arrive cut to the 1024-byte buffer.
      {"1023 bytes fit", "[S]\r\nk=" + std::string(1023, 'a'), "S", "k", std::string(1023, 'a')},
      {"1024 bytes cut", "[S]\r\nk=" + std::string(1024, 'a'), "S", "k", std::string(1023, 'a')},
      {"quoted 1022 bytes fit", "[S]\r\nk=\"" + std::string(1022, 'q') + "\"", "S", "k",
       std::string(1022, 'q')},
      {"closing quote takes a byte of a full buffer", "[S]\r\nk=\"" + std::string(1023, 'q') + "\"",
       "S", "k", std::string(1022, 'q')},
      {"single quote takes a byte too", "[S]\r\nk='" + std::string(1023, 'q') + "'\r\n", "S", "k",
       std::string(1022, 'q')},
      {"quoted 1024 bytes cut", "[S]\r\nk=\"" + std::string(1024, 'q') + "\"", "S", "k",
       std::string(1023, 'q')},
      {"quote on one side is text", "[S]\r\nk=\"" + std::string(1022, 'q'), "S", "k",
       "\"" + std::string(1022, 'q')},
      // NUL bytes hide every key.
      {"nul after the key", "[S]\r\nk=v\r\n\0"s, "S", "k", kMissing},
      {"nul in another section", "[S]\r\nk=v\r\n[T]\r\nx=a\0b"s, "S", "k", kMissing},
      {"nul in unnamed section", "\0\r\n[S]\r\nk=v"s, "S", "k", kMissing},
      // Byte-order mark.
      {"bom before header", "\xEF\xBB\xBF[S]\r\nk=v", "S", "k", "v"},
      {"bom before unnamed key", "\xEF\xBB\xBFk=v\r\n", "", "k", "v"},
      {"bom not part of key", "\xEF\xBB\xBFk=v\r\n", "", "\xEF\xBB\xBFk", kMissing},
      // Case folding covers ASCII only.
      {"ascii case", "[SeC]\r\nKeY=1", "sEc", "kEy", "1"},
      {"non-ascii letters kept", "[S\xC3\x89]\r\nK\xC3\x89=1", "s\xC3\x89", "k\xC3\x89", "1"},
      {"accented lower differs", "[S\xC3\x89]\r\nk=1", "S\xC3\xA9", "k", kMissing},
      {"accented key differs", "[S]\r\n\xC3\xA9=1", "S", "\xC3\x89", kMissing},
  };
  for (const ReadCase& c : cases) {
    // A missing key shows only as the default coming back, so a row must not use "<default>" as a
    // stored value, or the two results would look alike. The length rows are worked out for the
    // size 1024 and need new numbers if it changes.
    EXPECT_EQ(ReadProfileString(c.bytes, c.section, c.key, "<default>", 1024),
              c.expected.value_or("<default>"))
        << c.name;
  }
}

// One edit and the lookup that follows it, both made with the same section and key spelling.
struct WriteCase {
  const char* name;
  std::string before;
  std::string section;
  std::string key;
  // Nothing asks for the key to be removed. An empty string is a real value and leaves the line
  // "k=" in place.
  std::optional<std::string> value;
  std::optional<std::string> after;  // nothing: the bytes must stay as they are
  // This can differ from the value written, since reading trims blanks and strips a pair of
  // quotes: writing "\"v\"" reads back as v. After a removal it may still hold text, as when the
  // first of two k lines goes and the second, k=2, becomes visible.
  std::optional<std::string> read_back;
};

// Setting and removing treat names differently. Setting " S\t" and "\tk " finds [S] and k, and
// only a newly created name keeps its trailing blanks, so " k " is stored as "k =v". Removing
// compares blanks as well, so " k" removes nothing, while the lookup afterwards trims the name and
// still finds the value 1.
TEST(ProfileTextWrite, EditsOnlyWhatChanges) {
  // Both constants are the same empty optional. The separate names tell the columns apart: this
  // one belongs in the expected text, the next one in the value to write.
  const std::optional<std::string> kUnchanged = std::nullopt;
  const std::optional<std::string> kRemove = std::nullopt;
  // A written line ends in CRLF whatever the file uses, while untouched lines keep their own ends.
  // A new key goes after the last non-blank line of its section: in "[S]\na=1\n \t\n[T]" it lands
  // before the line of blanks. If the line ahead has no end, it gets a CRLF first. Replacing
  // rebuilds the whole line but keeps the stored key spelling, so "  KeY = old  \n" becomes
  // "KeY=new\r\n". Whether a value is the same is judged with its quotes on: setting v over
  // "\"v\"" is a change, though both read as v.
  const std::vector<WriteCase> cases = {
      // Creating.
      {"new file", "", "Sec", "Key", "Value", "[Sec]\r\nKey=Value\r\n", "Value"},
      {"new names left-trimmed like the value", "", " Sec\t", "\tKey ", "  Value ",
       "[Sec\t]\r\nKey =Value \r\n", "Value"},
      {"new key keeps trailing blanks", "", "S", " \tk\t ", "v", "[S]\r\nk\t =v\r\n", "v"},
      {"new section keeps trailing blanks", "", "Name\t ", "k", "v", "[Name\t ]\r\nk=v\r\n", "v"},
      {"empty value", "", "S", "k", "", "[S]\r\nk=\r\n", ""},
      // New keys.
      {"after last key, before blank line", "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n", "S", "k", "v",
       "[S]\r\na=1\r\nk=v\r\n\r\n[T]\r\nb=2\r\n", "v"},
      {"after trailing comment", "[S]\r\na=1\r\n;note\r\n\r\n[T]\r\n", "S", "k", "v",
       "[S]\r\na=1\r\n;note\r\nk=v\r\n\r\n[T]\r\n", "v"},
      {"blank line of spaces", "[S]\na=1\n \t\n[T]", "S", "k", "v", "[S]\na=1\nk=v\r\n \t\n[T]",
       "v"},
      {"section with header only", "[S]\r\n[T]\r\n", "S", "k", "v", "[S]\r\nk=v\r\n[T]\r\n", "v"},
      {"header is last line without end", "[S]", "S", "k", "v", "[S]\r\nk=v\r\n", "v"},
      {"key is last line without end", "[S]\na=1", "S", "k", "v", "[S]\na=1\r\nk=v\r\n", "v"},
      {"after lone cr line", "[S]\ra=1\r[T]", "S", "k", "v", "[S]\ra=1\rk=v\r\n[T]", "v"},
      {"into first of duplicate sections", "[S]\r\na=1\r\n[s]\r\nb=2\r\n", "s", "b", "3",
       "[S]\r\na=1\r\nb=3\r\n[s]\r\nb=2\r\n", "3"},
      {"new key keeps trailing blanks in a found section", "[S]\r\na=1\r\n", " S ", " k ", "v",
       "[S]\r\na=1\r\nk =v\r\n", "v"},
      {"unclosed header stays in its section", "[S]\r\na=1\r\n[Open\r\n[T]\r\n", "S", "k", "v",
       "[S]\r\na=1\r\n[Open\r\nk=v\r\n[T]\r\n", "v"},
      // New sections.
      {"section at end, no blank line added", "[A]\r\na=1\r\n\r\n", "S", "k", "v",
       "[A]\r\na=1\r\n\r\n[S]\r\nk=v\r\n", "v"},
      {"section after line without end", "[A]\na=1", "S", "k", "v", "[A]\na=1\r\n[S]\r\nk=v\r\n",
       "v"},
      {"section after lone cr", "[A]\ra=1\r", "S", "k", "v", "[A]\ra=1\r[S]\r\nk=v\r\n", "v"},
      {"section name with bracket", "", "A]B", "k", "v", "[A]B]\r\nk=v\r\n", "v"},
      // The unnamed section.
      {"unnamed, after its keys", "k=1\r\n[S]\r\n", "", "j", "v", "k=1\r\nj=v\r\n[S]\r\n", "v"},
      {"unnamed, before first header", "[S]\r\n", "", "j", "v", "j=v\r\n[S]\r\n", "v"},
      {"unnamed, new file", "", "", "j", "v", "j=v\r\n", "v"},
      {"unnamed, blank lines stay before header", "\r\n[S]", "", "j", "v", "j=v\r\n\r\n[S]", "v"},
      // Replacing.
      {"stored spellings kept", "[Sec]\n  KeY = old  \n", "SEC", "key", "new", "[Sec]\nKeY=new\r\n",
       "new"},
      {"replace last line without end", "[S]\r\nk=1", "S", "k", "2", "[S]\r\nk=2\r\n", "2"},
      {"replace with empty", "[S]\r\nk=1\r\n", "S", "k", "", "[S]\r\nk=\r\n", ""},
      {"replace first of duplicate keys", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "3",
       "[S]\r\nk=3\r\nk=2\r\n", "3"},
      {"replace comment by its spelling", "[S]\r\n;k=1\r\n", "S", ";k", "2", "[S]\r\n;k=2\r\n",
       "2"},
      {"raw quotes differ", "[S]\r\nk=\"v\"\r\n", "S", "k", "v", "[S]\r\nk=v\r\n", "v"},
      {"set finds names despite blanks", "[S]\r\nk=1\r\n", " S\t", "\tk ", "2", "[S]\r\nk=2\r\n",
       "2"},
      {"letter case of value counts", "[S]\r\nk=v\r\n", "S", "k", "V", "[S]\r\nk=V\r\n", "V"},
      // Removing.
      {"remove key line", "[S]\r\na=1\r\nk=2\r\nb=3\r\n", "S", "k", kRemove,
       "[S]\r\na=1\r\nb=3\r\n", kMissing},
      {"remove last line without end", "[S]\na=1\nk=2", "S", "K", kRemove, "[S]\na=1\n", kMissing},
      {"remove first of duplicates", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", kRemove, "[S]\r\nk=2\r\n",
       "2"},
      {"remove keeps empty section", "[S]\r\nk=1\r\n[T]", "S", "k", kRemove, "[S]\r\n[T]",
       kMissing},
      {"remove ignores letter case", "[Sec]\r\nKey=1\r\n", "sEC", "kEY", kRemove, "[Sec]\r\n",
       kMissing},
      // A removal compares its names as given, blanks and all.
      {"remove key with leading blank", "[S]\r\nk=1\r\n", "S", " k", kRemove, kUnchanged, "1"},
      {"remove key with trailing tab", "[S]\r\nk=1\r\n", "S", "k\t", kRemove, kUnchanged, "1"},
      {"remove from section with trailing blank", "[S]\r\nk=1\r\n", "S ", "k", kRemove, kUnchanged,
       "1"},
      {"remove from blank section name", "k=1\r\n[S]\r\n", " ", "k", kRemove, kUnchanged, "1"},
      // Writes that change nothing.
      {"same value", "[S]\r\nk = v \r\n", "S", "k", "v", kUnchanged, "v"},
      {"same value after left trim", "[S]\r\nk=v\r\n", "S", "k", "  v", kUnchanged, "v"},
      {"same quoted value", "[S]\r\nk=\"v\"\r\n", "S", "k", "\"v\"", kUnchanged, "v"},
      {"same empty value", "[S]\r\nk=\r\n", "S", "k", "", kUnchanged, ""},
      {"remove missing key", "[S]\r\na=1\r\n", "S", "k", kRemove, kUnchanged, kMissing},
      {"remove from missing section", "[S]\r\nk=1\r\n", "T", "k", kRemove, kUnchanged, kMissing},
      {"remove from empty file", "", "S", "k", kRemove, kUnchanged, kMissing},
      {"remove key of later duplicate section", "[S]\r\n[s]\r\nk=1", "s", "k", kRemove, kUnchanged,
       kMissing},
      // Byte-order mark.
      {"bom kept on replace", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "2",
       "\xEF\xBB\xBF[S]\r\nk=2\r\n", "2"},
      {"bom only, new section", "\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "v"},
      {"bom, unnamed before header", "\xEF\xBB\xBF[S]", "", "j", "v", "\xEF\xBB\xBFj=v\r\n[S]",
       "v"},
      // Everything around an edit keeps its bytes.
      {"messy file", "; top\n\n[A]\r\n  x = 1 \t\r\n#c\r\r\n[S]\nk=old\r  y=\"q\"\n\n[T]\r\nz=9",
       "S", "k", "new",
       "; top\n\n[A]\r\n  x = 1 \t\r\n#c\r\r\n[S]\nk=new\r\n  y=\"q\"\n\n[T]\r\nz=9", "new"},
      {"messy file, new key", "[S]\n\tk=old\r  y=\"q\"\n\n[T]\r\nz=9", "S", "n", "1",
       "[S]\n\tk=old\r  y=\"q\"\nn=1\r\n\n[T]\r\nz=9", "1"},
  };
  for (const WriteCase& c : cases) {
    const ProfileEdit edit = EditProfileText(c.before, c.section, c.key, c.value);
    // The expected text also fixes the outcome, so a row that lists text identical to its input
    // would fail by demanding kChanged. Such rows must use kUnchanged instead.
    if (c.after) {
      EXPECT_EQ(edit.outcome, ProfileEditOutcome::kChanged) << c.name;
      EXPECT_EQ(edit.bytes, *c.after) << c.name;
    } else {
      EXPECT_EQ(edit.outcome, ProfileEditOutcome::kUnchanged) << c.name;
    }
    // The lookup runs on the table's text, not on edit.bytes, because an unchanged edit need not
    // carry the text along; the NUL test below expects it to be empty. Both branches are const
    // strings inside the row, so this binds without a temporary, and the row outlives the view
    // taken from it.
    const std::string& result = c.after ? *c.after : c.before;
    const std::optional<std::string_view> found = FindProfileValue(result, c.section, c.key);
    // Keeps "not found" apart from "found but empty", which a plain string could not do: removing
    // k expects nothing here, while setting it to "" expects an empty string.
    const std::optional<std::string> got =
        found ? std::optional<std::string>(std::string(*found)) : std::nullopt;
    EXPECT_EQ(got, c.read_back) << c.name << ": read back";
  }
}

// Other programs read no key in a file holding a NUL, so nothing can be removed
// from it, and a key added to it could not be read back: each write would only
// grow the file.
TEST(ProfileTextWrite, FileWithNulIsNeverEdited) {
  // The NUL counts wherever it stands, even after the line being edited. Setting then reports
  // kUnreadable, whether the key is stored, new or given an empty value. Removing k reports
  // kUnchanged even though "k=1" is there in the text, because a key that cannot be read already
  // counts as absent.
  const struct {
    const char* name;
    std::string before;
    std::string section;
    std::string key;
    std::optional<std::string> value;
    ProfileEditOutcome outcome;
  } cases[] = {
      {"set a stored key", "[S]\r\nk=1\r\n\0tail"s, "S", "k", "2", ProfileEditOutcome::kUnreadable},
      {"set a new section", "\0"s, "S", "k", "v", ProfileEditOutcome::kUnreadable},
      {"set in the unnamed section", "\0\n"s, "", "j", "v", ProfileEditOutcome::kUnreadable},
      {"set an empty value", "[S]\r\n\0"s, "S", "k", "", ProfileEditOutcome::kUnreadable},
      {"remove a stored key", "[S]\r\nk=1\r\n\0"s, "S", "k", std::nullopt,
       ProfileEditOutcome::kUnchanged},
  };
  for (const auto& c : cases) {
    const ProfileEdit edit = EditProfileText(c.before, c.section, c.key, c.value);
    EXPECT_EQ(edit.outcome, c.outcome) << c.name;
    // The input is not handed back when no edit is made. A caller has to look at the outcome
    // before using the bytes, since writing them out regardless would replace a filled profile
    // with an empty one.
    EXPECT_TRUE(edit.bytes.empty()) << c.name;
  }
}

struct RefusalCase {
  const char* name;
  std::string section;
  std::string key;
  std::optional<std::string> value;
  // Says whether the three texts can be written and read back as one entry. It does not say
  // whether the edit would change anything.
  bool storable;
};

// A line break or NUL is refused in the section, the key and the value, and a bad key is refused
// for a removal too, as the "\nk" row shows. Brackets matter by position. The key "[T]" would be
// written as "[T]=v" and read as a header with trailing text, and " [T]x" becomes the same once
// its leading blank is trimmed. "[T" has no closing bracket and "a[T]" does not start with one, so
// both remain keys. The section "[A]" works because a header name runs to the last bracket.
TEST(ProfileTextWrite, RefusesTextThatWouldBreakLinesOrSections) {
  const std::vector<RefusalCase> cases = {
      {"plain", "S", "k", "v", true},
      {"removal", "S", "k", std::nullopt, true},
      {"cr in section", "S\rT", "k", "v", false},
      {"lf in section", "S\n[T]", "k", "v", false},
      {"nul in section", "S\0"s, "k", "v", false},
      {"cr in key", "S", "k\r", "v", false},
      {"lf in key", "S", "\nk", std::nullopt, false},
      {"nul in key", "S", "k\0x"s, "v", false},
      {"cr in value", "S", "k", "v\r", false},
      {"lf in value", "S", "k", "v\n[T]", false},
      {"nul in value", "S", "k", "v\0"s, false},
      {"key reading as header", "S", "[T]", "v", false},
      {"key reading as header after blanks", "S", " [T]x", "v", false},
      {"unclosed bracket key", "S", "[T", "v", true},
      {"bracket inside key", "S", "a[T]", "v", true},
      {"brackets in section", "[A]", "k", "v", true},
      {"brackets in value", "S", "k", "[T]", true},
  };
  // Holds S and k so that the plain and removal rows act on an entry that exists.
  const std::string before = "[S]\r\nk=1\r\n";
  for (const RefusalCase& c : cases) {
    // The check and the edit are tested on the same row so that they cannot drift apart: a caller
    // may ask first and rely on the edit giving the same verdict.
    EXPECT_EQ(IsStorableProfileEntry(c.section, c.key, c.value), c.storable) << c.name;
    const ProfileEdit edit = EditProfileText(before, c.section, c.key, c.value);
    // Comparing two booleans tests both directions, so a storable entry that is refused fails just
    // like a bad one that is let through. Whether an accepted edit ends as kChanged or kUnchanged
    // is left open here.
    EXPECT_EQ(edit.outcome == ProfileEditOutcome::kRefused, !c.storable) << c.name;
    if (!c.storable) {
      // A refusal gives back no text at all, neither the input nor a partly edited copy.
      EXPECT_TRUE(edit.bytes.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvel
