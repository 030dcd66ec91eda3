// The plain-text rendering: one left-to-right pass over the bytes with a handful
// of flags, no document tree. Markers are all ASCII, so the pass works on bytes
// and counts characters only where the line wrap or a window needs it.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "base/AsciiCase.h"
#include "transform/HtmlTags.h"
#include "transform/RowLookAhead.h"
#include "transform/TextOut.h"
#include "transform/Words.h"
#include "transform/modGeneral.h"

namespace korvel::modGeneral {
namespace {

using html_tags::IsTag;
using html_tags::StartsCharacter;
using html_tags::StartsWith;

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kBullet = "\xE2\x80\xA2 ";  // U+2022, then a space
// The reference's ";" must come within this many characters after the "&".
constexpr int kReferenceWindow = 7;
// Bytes of the document between two looks at the clock.
constexpr std::size_t kBytesPerClockCheck = 4096;

std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += StartsCharacter(static_cast<unsigned char>(c));
  return count;
}

class Conversion {
 public:
  Conversion(std::string_view html, Pump& pump, std::chrono::nanoseconds pump_interval,
             const std::function<void(std::string_view)>& write)
      : text_(html),
        rows_(html),
        pump_(pump),
        pump_interval_(pump_interval),
        out_(write, html.size()) {}

  void Run() {
    last_pump_ = std::chrono::steady_clock::now();
    next_check_ = kBytesPerClockCheck;
    while (position_ < text_.size()) {
      if (position_ >= next_check_) {
        next_check_ = position_ + kBytesPerClockCheck;
        LetEventsThrough();
        out_.HandOutIfFull();
      }
      if (text_[position_] == '<' && !in_comment_) {
        if (!TagStep()) break;
      } else if (!CharacterStep()) {
        break;
      }
    }
    out_.Finish();
  }

 private:
  void LetEventsThrough() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_pump_ < pump_interval_) return;
    pump_.ProcessPendingEvents();
    last_pump_ = std::chrono::steady_clock::now();
  }

  // Each step answers false when the conversion ends early.
  bool TagStep();
  void OpeningTag(std::string_view tag, std::size_t close, std::size_t& resume);
  void ClosingTag(std::string_view tag);
  bool CharacterStep();
  void WordsAndSpaces();
  std::size_t SemicolonOf(std::size_t ampersand) const;
  void Reference();
  bool CommentEnd();
  void WhiteSpace();

  void LineBreak() {
    out_.Put(kLineBreak);
    column_ = 0;
  }
  void Paragraph() {
    LineBreak();
    out_.Put(kLineBreak);
    blank_done_ = true;
  }
  void Written(std::size_t characters) {
    space_done_ = line_done_ = blank_done_ = false;
    column_ += static_cast<long long>(characters);
  }
  bool Silent() const { return in_comment_ || in_script_; }

  std::string_view text_;
  RowLookAhead rows_;
  Pump& pump_;
  std::chrono::nanoseconds pump_interval_;
  std::chrono::steady_clock::time_point last_pump_;
  std::size_t next_check_ = 0;

  TextOut out_;
  std::size_t position_ = 0;
  long long column_ = 0;
  long long item_number_ = 0;
  bool in_body_ = false;
  bool text_seen_ = false;
  bool space_done_ = false;
  bool line_done_ = false;
  bool blank_done_ = false;
  bool in_comment_ = false;
  bool in_script_ = false;
  bool numbered_ = false;
  bool short_row_ = false;
  bool cell_started_ = false;
};

bool Conversion::TagStep() {
  const std::size_t size = text_.size();
  const std::size_t first = position_ + 1;
  std::string_view tag;
  std::size_t close;  // the tag's ">" (for a comment opener: its last "-")
  std::size_t after;  // where the pass goes on
  if (size - first >= 3 && text_[first] == '!' && text_[first + 1] == '-' &&
      text_[first + 2] == '-') {
    tag = text_.substr(first, 3);
    close = first + 2;
    // The opener's next character is skipped, as it always has been.
    after = close + 2;
  } else {
    close = html_tags::Find(text_, '>', first);
    if (close == std::string_view::npos) return false;
    tag = text_.substr(first, close - first);
    after = close + 1;
  }
  if (after >= size) return false;

  // White space right after a tag: dropped when markup or a line break ends it,
  // one space when its last character is a space before text.
  if (static_cast<unsigned char>(text_[after]) <= ' ') {
    std::size_t end = after;
    while (end < size && static_cast<unsigned char>(text_[end]) <= ' ') ++end;
    if (end == size) return false;
    space_done_ = text_[end] == '<' || text_[end - 1] != ' ';
  }

  tag = html_tags::TrimSpaces(tag);
  if (!tag.empty() && tag.front() == '/') {
    ClosingTag(tag);
  } else if (!tag.empty()) {
    OpeningTag(tag, close, after);
    if (after == std::string_view::npos) return false;
  }
  position_ = after;
  return true;
}

// `resume` arrives as the position after the tag; a title moves it to the end
// of its text, and a row that never ends sets it to npos. Tags are told apart
// by their first letter first: most tags of a document mean nothing here.
void Conversion::OpeningTag(std::string_view tag, std::size_t close, std::size_t& resume) {
  switch (UpperAscii(tag.front())) {
    case 'T':
      if (StartsWith(tag, "TITLE")) {
        const std::size_t title = close + 1;
        std::size_t end = text_.find('<', title);
        if (end == std::string_view::npos) end = text_.size();
        out_.Put(text_.substr(title, end - title));
        if (!in_script_) {
          out_.Put(kLineBreak);
          out_.Put(kLineBreak);
        }
        column_ = 0;
        blank_done_ = true;
        resume = end;
      } else if (IsTag(tag, "TR")) {
        if (in_script_) return;
        const RowLookAhead::Verdict verdict = rows_.Judge(close + 1);
        if (verdict == RowLookAhead::Verdict::kUnended) {
          resume = std::string_view::npos;
          return;
        }
        short_row_ = verdict == RowLookAhead::Verdict::kShort;
        LineBreak();
        line_done_ = true;
        cell_started_ = false;
      } else if (IsTag(tag, "TD") || IsTag(tag, "TH")) {
        if (short_row_) {
          if (cell_started_) out_.Put("   ");
          cell_started_ = true;
        } else {
          LineBreak();
          line_done_ = true;
        }
      } else if (StartsWith(tag, "TABLE")) {
        if (text_seen_ && !line_done_) {
          LineBreak();
          line_done_ = true;
        }
      }
      return;
    case 'B':
      if (StartsWith(tag, "BODY")) {
        if (!in_script_) in_body_ = true;
      } else if (html_tags::Equals(tag, "BR")) {
        if (text_seen_ && !line_done_) {
          LineBreak();
          line_done_ = true;
        }
      }
      return;
    case 'P':
      if (IsTag(tag, "P") && !in_script_) {
        if (text_seen_ && !blank_done_) Paragraph();
      }
      return;
    case 'O':
      if (IsTag(tag, "OPTION")) {
        out_.Put("\r\n\t");
        column_ = 0;
      } else if (IsTag(tag, "OL")) {
        numbered_ = true;
        LineBreak();
        out_.Put(kLineBreak);
      }
      return;
    case 'S':
      if (IsTag(tag, "SCRIPT")) in_script_ = true;
      return;
    case '!':
      if (StartsWith(tag, "!--") && in_body_) in_comment_ = true;
      return;
    case 'U':
      if (IsTag(tag, "UL")) {
        LineBreak();
        out_.Put(kLineBreak);
      }
      return;
    case 'L':
      if (IsTag(tag, "LI")) {
        out_.Put(kLineBreak);
        if (numbered_) {
          out_.Put(std::to_string(++item_number_));
          out_.Put(". ");
        } else {
          out_.Put(kBullet);
        }
        column_ = 2;
      }
      return;
    default:
      return;
  }
}

void Conversion::ClosingTag(std::string_view tag) {
  if (html_tags::CompactMatches(tag, "/SCRIPT", false)) in_script_ = false;
  if (!text_seen_) return;
  if (html_tags::CompactMatches(tag, "/OL", false)) {
    numbered_ = false;
    if (!blank_done_) Paragraph();
    item_number_ = 0;
  } else if (html_tags::CompactMatches(tag, "/UL", false)) {
    if (!blank_done_) Paragraph();
  }
}

// Words and the single spaces between them, the bulk of any document, in one
// tight loop up to the next markup, reference, dash or control character (or
// the next look at the clock). It does what the text and space steps would do
// one run at a time.
void Conversion::WordsAndSpaces() {
  const char* in = text_.data() + position_;
  const char* const end = text_.data() + std::min(text_.size(), next_check_);
  // A byte writes at most three: a space and the line break that wraps after it.
  Words words{in, out_.Room(3 * static_cast<std::size_t>(end - in)), column_, space_done_, false};
  while (words.in < end) {
    TakeWords(words, end);
    // An ampersand that starts no reference is text like any other: taken
    // here, so that text full of them does not go round the main loop for each.
    if (words.in >= end || *words.in != '&' ||
        SemicolonOf(static_cast<std::size_t>(words.in - text_.data())) != std::string_view::npos) {
      break;
    }
    *words.out++ = '&';
    ++words.in;
    ++words.column;
    words.space_done = false;
    words.ampersand = true;
  }
  out_.Commit(words.out);
  column_ = words.column;
  space_done_ = words.space_done;
  if (words.wrote) text_seen_ = true;
  if (words.wrote || words.ampersand) line_done_ = blank_done_ = false;
  position_ = static_cast<std::size_t>(words.in - text_.data());
}

bool Conversion::CharacterStep() {
  if (!in_body_) {
    // Nothing before the body is written; only its tags matter.
    position_ = std::min(html_tags::Find(text_, '<', position_), text_.size());
    return true;
  }
  const auto byte = static_cast<unsigned char>(text_[position_]);
  const ByteClass kind = kByteClasses[byte];
  if (!Silent() && (kind == kText || kind == kSpace ||
                    (kind == kAmpersand && SemicolonOf(position_) == std::string_view::npos))) {
    WordsAndSpaces();
    return true;
  }
  switch (kind) {
    case kText: {
      // Silent text is only seen, not written.
      while (position_ < text_.size() &&
             kByteClasses[static_cast<unsigned char>(text_[position_])] == kText) {
        ++position_;
      }
      text_seen_ = true;
      return true;
    }
    case kSpace:
      WhiteSpace();
      break;
    case kControl:
      text_seen_ = true;
      WhiteSpace();
      break;
    case kDropped:
      text_seen_ = true;
      break;
    case kOpen:  // only inside a comment, where tags are not recognised
      break;
    case kDash:
      // A dash waits for text: a leading one is taken for a stray marker.
      if (!text_seen_) break;
      if (in_comment_) return CommentEnd();
      if (!in_script_) {
        out_.Put('-');
        Written(1);
      }
      break;
    case kAmpersand:
      Reference();
      return true;
  }
  ++position_;
  return true;
}

// The ";" that ends the reference begun by the "&" at `ampersand`, or npos when
// none comes within the window, or another "&" comes first.
std::size_t Conversion::SemicolonOf(std::size_t ampersand) const {
  int characters = 0;
  for (std::size_t at = ampersand + 1; at < text_.size(); ++at) {
    const char c = text_[at];
    if (StartsCharacter(static_cast<unsigned char>(c)) && ++characters > kReferenceWindow) break;
    if (c == '&') break;
    if (c == ';') return at;
  }
  return std::string_view::npos;
}

void Conversion::Reference() {
  const std::size_t semicolon = SemicolonOf(position_);
  if (semicolon == std::string_view::npos) {
    if (!Silent()) {
      out_.Put('&');
      Written(1);
    }
    ++position_;
    return;
  }
  if (!Silent()) {
    char* out = out_.Room(kLongestDecodedEntity);
    const std::size_t length =
        DecodeEntityTo(text_.substr(position_ + 1, semicolon - position_ - 1), out);
    out_.Commit(out + length);
    Written(CountCharacters(std::string_view(out, length)));
  }
  position_ = semicolon + 1;
}

// From a "-" inside a comment: the comment ends at the first ">" whose last two
// characters before it, spaces aside, are "--".
bool Conversion::CommentEnd() {
  char before_last = 0;
  char last = 0;
  for (std::size_t i = position_; i < text_.size(); ++i) {
    const char c = text_[i];
    if (c == ' ') continue;
    if (c == '>' && before_last == '-' && last == '-') {
      in_comment_ = false;
      position_ = i + 1;
      return true;
    }
    before_last = last;
    last = c;
  }
  return false;
}

void Conversion::WhiteSpace() {
  if (space_done_) return;
  if (!Silent()) out_.Put(' ');
  space_done_ = true;
  if (++column_ >= kWrapColumn) LineBreak();
}

}  // namespace

void HtmlToTextInPieces(std::string_view html, Pump& pump,
                        const std::function<void(std::string_view)>& write,
                        std::chrono::nanoseconds pump_interval) {
  Conversion(html, pump, pump_interval, write).Run();
}

std::string HtmlToText(std::string_view html, Pump& pump, std::chrono::nanoseconds pump_interval) {
  std::string text;
  // The text is rarely longer than the markup; reserved room that stays
  // unused costs no memory, a text that outgrows it one more copy.
  text.reserve(html.size() + 64);
  HtmlToTextInPieces(
      html, pump, [&text](std::string_view piece) { text.append(piece); }, pump_interval);
  return text;
}

}  // namespace korvel::modGeneral
