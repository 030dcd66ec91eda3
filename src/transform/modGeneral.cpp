#include "transform/modGeneral.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/AsciiCase.h"

namespace korvel::modGeneral {
namespace {

// Characters 160 to 255 by their reference names, in lower case. A letter that
// has a capital in that range is listed by its small form; the case of the name
// as written chooses between the two.
struct NamedCode {
  std::string_view name;
  unsigned char code;
};

constexpr auto kNamedCodes = [] {
  std::array<NamedCode, 70> codes{{
      {"aacute", 225}, {"acirc", 226},  {"acute", 180},  {"aelig", 230},  {"agrave", 224},
      {"amp", 38},     {"aring", 229},  {"atilde", 227}, {"auml", 228},   {"brvbar", 166},
      {"ccedil", 231}, {"cedil", 184},  {"cent", 162},   {"copy", 169},   {"curren", 164},
      {"deg", 176},    {"divide", 247}, {"eacute", 233}, {"ecirc", 234},  {"egrave", 232},
      {"eth", 240},    {"euml", 235},   {"frac12", 189}, {"frac14", 188}, {"frac34", 190},
      {"gt", 62},      {"iacute", 237}, {"icirc", 238},  {"iexcl", 161},  {"igrave", 236},
      {"iquest", 191}, {"iuml", 239},   {"laquo", 171},  {"lt", 60},      {"macr", 175},
      {"micro", 181},  {"middot", 183}, {"nbsp", 160},   {"not", 172},    {"ntilde", 241},
      {"oacute", 243}, {"ocirc", 244},  {"ograve", 242}, {"ordf", 170},   {"ordm", 186},
      {"oslash", 248}, {"otilde", 245}, {"ouml", 246},   {"para", 182},   {"plusmn", 177},
      {"pound", 163},  {"quot", 34},    {"raquo", 187},  {"reg", 174},    {"sect", 167},
      {"shy", 173},    {"sup1", 185},   {"sup2", 178},   {"sup3", 179},   {"szlig", 223},
      {"thorn", 254},  {"times", 215},  {"uacute", 250}, {"ucirc", 251},  {"ugrave", 249},
      {"uml", 168},    {"uuml", 252},   {"yacute", 253}, {"yen", 165},    {"yuml", 255},
  }};
  return codes;
}();
static_assert(std::is_sorted(kNamedCodes.begin(), kNamedCodes.end(),
                             [](const NamedCode& a, const NamedCode& b) {
                               return a.name < b.name;
                             }));

// What Windows-1252 puts at 128 to 159; the five codes it leaves unassigned
// map to the control characters of the same number, as the system converts them.
constexpr std::array<char16_t, 32> kCodes128To159 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::size_t PutUtf8(char32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (code >> 12));
  out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

// The character the system's 8-bit code page gives `code`, in UTF-8.
std::size_t PutAnsiCharacter(unsigned code, char* out) {
  if (code >= 128 && code < 160) return PutUtf8(kCodes128To159[code - 128], out);
  return PutUtf8(code, out);
}

// A name of up to eight bytes as one number, so the lookup compares numbers
// instead of strings.
constexpr std::uint64_t NameKey(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return key;
}

constexpr auto kNamedKeys = [] {
  std::array<std::uint64_t, kNamedCodes.size()> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = NameKey(kNamedCodes[i].name);
  return keys;
}();

// Where the names of each first letter begin among the sorted names, and
// where the last letter's end: a name is looked for among the few that share
// its first letter.
constexpr auto kFirstLetterStarts = [] {
  std::array<unsigned char, 27> starts{};
  std::size_t at = 0;
  for (std::size_t letter = 0; letter < 26; ++letter) {
    starts[letter] = static_cast<unsigned char>(at);
    while (at < kNamedCodes.size() &&
           static_cast<std::size_t>(kNamedCodes[at].name[0] - 'a') == letter) {
      ++at;
    }
  }
  starts[26] = static_cast<unsigned char>(at);
  return starts;
}();
static_assert(kFirstLetterStarts[26] == kNamedCodes.size(), "every name begins with a letter");

bool HasCapital(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool HasSmallAndCapital(unsigned code) { return code >= 224 && code <= 254 && code != 247; }

}  // namespace

std::size_t DecodeEntityTo(std::string_view name, char* out) {
  std::string_view bare = name;
  if (!bare.empty() && bare.front() == '#') bare.remove_prefix(1);

  // Plain decimal digits only; signs, points and exponents are no number.
  if (!bare.empty() &&
      std::all_of(bare.begin(), bare.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned value = 0;
    for (const char digit : bare) {
      value = value * 10 + static_cast<unsigned>(digit - '0');
      if (value > 255) return 0;
    }
    return PutAnsiCharacter(value, out);
  }

  // A NUL would read as the end of a shorter name.
  if (bare.size() > 6 || bare.find('\0') != std::string_view::npos) return 0;
  char lower[6];
  for (std::size_t i = 0; i < bare.size() && i < sizeof lower; ++i) lower[i] = LowerAscii(bare[i]);
  if (bare.empty() || lower[0] < 'a' || lower[0] > 'z') return 0;
  const std::uint64_t key = NameKey(std::string_view(lower, bare.size()));
  const auto letter = static_cast<std::size_t>(lower[0] - 'a');
  std::size_t found = kFirstLetterStarts[letter];
  const std::size_t last = kFirstLetterStarts[letter + 1];
  while (found < last && kNamedKeys[found] != key) ++found;
  if (found == last) return 0;
  unsigned code = kNamedCodes[found].code;
  // The "#" belongs to the name as written, so it takes part in the case test.
  if (HasSmallAndCapital(code) && HasCapital(name)) code -= 32;
  return PutAnsiCharacter(code, out);
}

std::string DecodeEntity(std::string_view name) {
  char bytes[kLongestDecodedEntity];
  return std::string(bytes, DecodeEntityTo(name, bytes));
}

std::string RemoveSpaces(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (c != ' ') kept += c;
  }
  return kept;
}

}  // namespace korvel::modGeneral
