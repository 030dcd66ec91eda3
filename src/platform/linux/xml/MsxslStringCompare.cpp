#include "platform/linux/xml/MsxslStringCompare.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvel::libxml {

namespace {

// A text is compared as a row of elements on three levels: what the
// character is (primary), its accent, its case. A later level counts only
// when every earlier one is equal over the whole text, which is what puts
// "resume" next to "résumé" and "apple" before "Banana".
struct Element {
  std::uint32_t primary;
  std::uint8_t accent;
  std::uint8_t casing;  // 0 none, 1 lower, 2 upper
};

enum Accent : std::uint8_t {
  kNone,
  kAcute,
  kGrave,
  kCircumflex,
  kDiaeresis,
  kTilde,
  kRing,
  kCedilla,
  kStroke,
  kJoined,  // a ligature or ß, after the letters it is written as
};

constexpr std::uint32_t kPunctuation = 0x100;  // + the code point, below 0x100
constexpr std::uint32_t kDigit = 0x200;
constexpr std::uint32_t kLetter = 0x300;
constexpr std::uint32_t kBeyond = 0x400;               // + the code point
constexpr std::uint32_t kBroken = kBeyond + 0x110000;  // + a byte that is no UTF-8

constexpr std::uint8_t kUncased = 0;
constexpr std::uint8_t kLower = 1;
constexpr std::uint8_t kUpper = 2;

struct Latin {
  const char* base;  // nullptr: not a letter
  Accent accent;
};

// U+00C0 to U+00DF; U+00E0 to U+00FE are the same letters in lowercase (and
// U+00F7, like U+00D7, a sign).
constexpr std::array<Latin, 32> kLatin = {{
    {"a", kGrave},      {"a", kAcute}, {"a", kCircumflex}, {"a", kTilde},
    {"a", kDiaeresis},  {"a", kRing},  {"ae", kJoined},    {"c", kCedilla},
    {"e", kGrave},      {"e", kAcute}, {"e", kCircumflex}, {"e", kDiaeresis},
    {"i", kGrave},      {"i", kAcute}, {"i", kCircumflex}, {"i", kDiaeresis},
    {"d", kStroke},     {"n", kTilde}, {"o", kGrave},      {"o", kAcute},
    {"o", kCircumflex}, {"o", kTilde}, {"o", kDiaeresis},  {nullptr, kNone},
    {"o", kStroke},     {"u", kGrave}, {"u", kAcute},      {"u", kCircumflex},
    {"u", kDiaeresis},  {"y", kAcute}, {"th", kJoined},    {"ss", kJoined},
}};

void Append(std::uint32_t code, std::vector<Element>& out) {
  if (code >= 'a' && code <= 'z') {
    out.push_back({kLetter + (code - 'a'), kNone, kLower});
  } else if (code >= 'A' && code <= 'Z') {
    out.push_back({kLetter + (code - 'A'), kNone, kUpper});
  } else if (code >= '0' && code <= '9') {
    out.push_back({kDigit + (code - '0'), kNone, kUncased});
  } else if (code >= 0xC0 && code <= 0xFF &&
             (code == 0xFF || kLatin[(code - 0xC0) % 32].base != nullptr)) {
    const Latin letter = code == 0xFF ? Latin{"y", kDiaeresis} : kLatin[(code - 0xC0) % 32];
    // ß has no capital here; every other letter below U+00E0 is one.
    const std::uint8_t casing = code < 0xE0 && code != 0xDF ? kUpper : kLower;
    for (const char* c = letter.base; *c != '\0'; ++c) {
      out.push_back({kLetter + static_cast<std::uint32_t>(*c - 'a'),
                     c == letter.base ? letter.accent : kNone, casing});
    }
  } else if (code < 0x100) {
    out.push_back({kPunctuation + code, kNone, kUncased});
  } else {
    out.push_back({kBeyond + code, kNone, kUncased});
  }
}

std::vector<Element> Elements(std::string_view text) {
  std::vector<Element> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      if ((next & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      code = (code << 6) | (next & 0x3F);
    }
    if (length == 0) {
      out.push_back({kBroken + lead, kNone, kUncased});
      ++i;
      continue;
    }
    Append(code, out);
    i += length;
  }
  return out;
}

template <typename Key>
int CompareBy(const std::vector<Element>& a, const std::vector<Element>& b, Key key) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto left = key(a[i]);
    const auto right = key(b[i]);
    if (left != right) return left < right ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<CaseOrder> CaseOrderFromOptions(std::string_view options) {
  bool upper_first = false;
  bool ignore_case = false;
  for (const char option : options) {
    if (option == 'u') {
      upper_first = true;
    } else if (option == 'i') {
      ignore_case = true;
    } else {
      return std::nullopt;
    }
  }
  if (ignore_case) return CaseOrder::kIgnore;
  return upper_first ? CaseOrder::kUpperFirst : CaseOrder::kLowerFirst;
}

// Parts of one to eight letters or digits joined by "-" or "_", the first
// letters only.
bool IsLanguageName(std::string_view language) {
  if (language.empty()) return true;
  size_t part_length = 0;
  bool first_part = true;
  for (size_t i = 0; i <= language.size(); ++i) {
    if (i == language.size() || language[i] == '-' || language[i] == '_') {
      if (part_length == 0 || part_length > 8) return false;
      part_length = 0;
      first_part = false;
      continue;
    }
    const char c = language[i];
    if (!IsAsciiLetter(c) && (first_part || !IsAsciiDigit(c))) return false;
    ++part_length;
  }
  return true;
}

int StringCompare(std::string_view x, std::string_view y, CaseOrder order) {
  const std::vector<Element> a = Elements(x);
  const std::vector<Element> b = Elements(y);
  if (const int by_letter = CompareBy(a, b, [](const Element& e) { return e.primary; })) {
    return by_letter;
  }
  if (const int by_accent = CompareBy(a, b, [](const Element& e) { return e.accent; })) {
    return by_accent;
  }
  if (order == CaseOrder::kIgnore) return 0;
  return CompareBy(a, b, [order](const Element& e) {
    if (order == CaseOrder::kUpperFirst && e.casing != kUncased) return 3 - e.casing;
    return static_cast<int>(e.casing);
  });
}

}  // namespace korvel::libxml
