#include "platform/linux/profile/ProfileText.h"

#include <cstring>

#include "base/AsciiCase.h"

namespace korvel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kNone = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string_view TrimLeft(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  return text.substr(begin);
}

std::string_view Trim(std::string_view text) {
  text = TrimLeft(text);
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

// Where the text of the line holding `pos` ends (its line end or the end of the bytes).
std::size_t TextEnd(std::string_view bytes, std::size_t pos) {
  while (pos < bytes.size() && !IsLineEnd(bytes[pos])) ++pos;
  return pos;
}

// Just past the line end starting at `text_end`; CR LF counts as one.
std::size_t LineEnd(std::string_view bytes, std::size_t text_end) {
  if (text_end >= bytes.size()) return text_end;
  if (bytes[text_end] == '\r' && text_end + 1 < bytes.size() && bytes[text_end + 1] == '\n') {
    return text_end + 2;
  }
  return text_end + 1;
}

// The section a line names, when it is a header: the name runs to the last "]".
std::optional<std::string_view> HeaderName(std::string_view line_text) {
  const std::string_view text = TrimLeft(line_text);
  if (text.empty() || text.front() != '[') return std::nullopt;
  const std::size_t close = text.rfind(']');
  if (close == kNone) return std::nullopt;
  return Trim(text.substr(1, close - 1));
}

std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::size_t DataStart(std::string_view bytes) {
  return bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

bool HoldsNul(std::string_view bytes) {
  return !bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
}

// What a lookup learned about the first section of a name.
struct SectionScan {
  bool section_found = false;
  // Just past the section's last non-blank line (its header when it has none);
  // a new key goes here, after a line end of its own when that line has none.
  std::size_t append_at = 0;
  bool append_needs_line_end = false;
  bool key_found = false;
  std::size_t key_line_begin = 0;
  std::size_t key_line_end = 0;
  std::string_view stored_key;
  std::string_view raw_value;  // trimmed, quotes kept
};

// Where the body of the first section named `section` starts, or kNone. Only
// header lines matter on the way, so the scan jumps from "[" to "[" instead of
// walking every line.
std::size_t FindSectionBody(std::string_view bytes, std::size_t data_start,
                            std::string_view section, SectionScan& scan) {
  if (section.empty()) {
    // Lines before the first header form the unnamed section, which always exists.
    scan.append_at = data_start;
    return data_start;
  }
  std::size_t pos = data_start;
  while (pos < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + pos, '[', bytes.size() - pos);
    if (hit == nullptr) return kNone;
    const std::size_t bracket = static_cast<const char*>(hit) - bytes.data();
    std::size_t line_begin = bracket;
    while (line_begin > data_start && IsBlank(bytes[line_begin - 1])) --line_begin;
    const std::size_t text_end = TextEnd(bytes, bracket);
    if (line_begin == data_start || IsLineEnd(bytes[line_begin - 1])) {
      const auto name = HeaderName(bytes.substr(bracket, text_end - bracket));
      // The other programs fold only ASCII letters: "é" and "É" are different names.
      if (name && SameLettersAscii(*name, section)) {
        const std::size_t body = LineEnd(bytes, text_end);
        scan.append_at = body;
        scan.append_needs_line_end = body == text_end;
        return body;
      }
    }
    pos = text_end;
  }
  return kNone;
}

SectionScan ScanSection(std::string_view bytes, std::string_view section, std::string_view key) {
  SectionScan scan;
  std::size_t pos = FindSectionBody(bytes, DataStart(bytes), section, scan);
  if (pos == kNone) return scan;
  scan.section_found = true;
  while (pos < bytes.size()) {
    const std::size_t text_end = TextEnd(bytes, pos);
    const std::size_t line_end = LineEnd(bytes, text_end);
    const std::string_view text = bytes.substr(pos, text_end - pos);
    if (HeaderName(text)) break;
    if (!TrimLeft(text).empty()) {
      scan.append_at = line_end;
      scan.append_needs_line_end = line_end == text_end;
      // A line without "=" is no key; comment lines are keys to a direct lookup.
      if (const std::size_t equals = text.find('='); equals != kNone) {
        const std::string_view stored_key = Trim(text.substr(0, equals));
        if (SameLettersAscii(stored_key, key)) {
          scan.key_found = true;
          scan.key_line_begin = pos;
          scan.key_line_end = line_end;
          scan.stored_key = stored_key;
          scan.raw_value = Trim(text.substr(equals + 1));
          return scan;
        }
      }
    }
    pos = line_end;
  }
  return scan;
}

void AppendKeyLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append("=").append(value).append(kLineEnd);
}

// The section and key at the end of the file, on a line of their own.
std::string AppendedAtEnd(std::string_view bytes, std::string_view section, std::string_view key,
                          std::string_view value) {
  std::string out(bytes);
  if (out.size() > DataStart(bytes) && !IsLineEnd(out.back())) out.append(kLineEnd);
  // The unnamed section has no header to write: "[]" would start a second one,
  // whose keys nobody reads.
  if (!section.empty()) out.append("[").append(section).append("]").append(kLineEnd);
  AppendKeyLine(out, key, value);
  return out;
}

ProfileEdit Changed(std::string bytes) { return {ProfileEditOutcome::kChanged, std::move(bytes)}; }

}  // namespace

std::optional<std::string_view> FindProfileValue(std::string_view bytes, std::string_view section,
                                                 std::string_view key) {
  if (HoldsNul(bytes)) return std::nullopt;
  const SectionScan scan = ScanSection(bytes, Trim(section), Trim(key));
  if (!scan.key_found) return std::nullopt;
  return StripQuotes(scan.raw_value);
}

std::string ReadProfileString(std::string_view bytes, std::string_view section,
                              std::string_view key, std::string_view default_value,
                              std::size_t buffer_size) {
  const std::size_t capacity = buffer_size == 0 ? 0 : buffer_size - 1;
  if (!HoldsNul(bytes)) {
    const SectionScan scan = ScanSection(bytes, Trim(section), Trim(key));
    if (scan.key_found) {
      const std::string_view value = StripQuotes(scan.raw_value);
      // The other programs copy the closing quote into the buffer before they
      // drop it, so an inner text that exactly fills the buffer loses its last
      // byte to the quote; a longer one is cut before the quote is reached.
      const bool quoted = value.size() != scan.raw_value.size();
      const std::size_t room =
          quoted && capacity > 0 && value.size() == capacity ? capacity - 1 : capacity;
      return std::string(value.substr(0, room));
    }
  }
  return std::string(default_value.substr(0, capacity));
}

bool IsStorableProfileEntry(std::string_view section, std::string_view key,
                            const std::optional<std::string>& value) {
  const auto breaks_line = [](std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != kNone;
  };
  if (breaks_line(section) || breaks_line(key) || (value && breaks_line(*value))) return false;
  // "[Name]=value" would start a section named "Name" and take over the keys after it.
  return !HeaderName(key).has_value();
}

ProfileEdit EditProfileText(std::string_view bytes, std::string_view section, std::string_view key,
                            const std::optional<std::string>& value) {
  if (!IsStorableProfileEntry(section, key, value)) return {ProfileEditOutcome::kRefused, {}};
  // Nothing in such a file can be read, so there is nothing to remove, and a key
  // added to it could not be read either: each write would only grow the file.
  if (HoldsNul(bytes)) {
    if (!value) return {};
    return {ProfileEditOutcome::kUnreadable, {}};
  }

  if (!value) {
    // The other programs compare a removal's names as given, blanks and all, so
    // " k" never names the stored "k" there; only letter case is ignored.
    const SectionScan scan = ScanSection(bytes, section, key);
    if (!scan.key_found) return {};
    std::string out(bytes.substr(0, scan.key_line_begin));
    out.append(bytes.substr(scan.key_line_end));
    return Changed(std::move(out));
  }

  // A name written for the first time keeps its trailing blanks, as the other
  // programs write it; finding one ignores them, so the file still reads the same.
  const std::string_view new_section = TrimLeft(section);
  const std::string_view new_key = TrimLeft(key);
  const std::string_view new_value = TrimLeft(*value);
  const SectionScan scan = ScanSection(bytes, Trim(section), Trim(key));
  if (!scan.section_found) return Changed(AppendedAtEnd(bytes, new_section, new_key, new_value));

  std::string out;
  if (scan.key_found) {
    if (scan.raw_value == new_value) return {};
    out.reserve(bytes.size() + new_value.size() + scan.stored_key.size() + 3);
    out.append(bytes.substr(0, scan.key_line_begin));
    // The stored spelling of the key stays, as other programs wrote it.
    AppendKeyLine(out, scan.stored_key, new_value);
    out.append(bytes.substr(scan.key_line_end));
    return Changed(std::move(out));
  }

  out.reserve(bytes.size() + new_key.size() + new_value.size() + 5);
  out.append(bytes.substr(0, scan.append_at));
  if (scan.append_needs_line_end) out.append(kLineEnd);
  AppendKeyLine(out, new_key, new_value);
  out.append(bytes.substr(scan.append_at));
  return Changed(std::move(out));
}

}  // namespace korvel
