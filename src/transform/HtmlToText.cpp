// The plain-text rendering: one left-to-right pass over the bytes with a handful
// of flags, no document tree. Markers are all ASCII, so the pass works on bytes
// and counts characters only where the line wrap or a window needs it.
#include <array>
#include <cstring>
#include <string>

#include "transform/HtmlTags.h"
#include "transform/RowLookAhead.h"
#include "transform/modGeneral.h"

namespace korvel::modGeneral {
namespace {

using html_tags::IsTag;
using html_tags::StartsCharacter;
using html_tags::StartsWith;

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kBullet = "\xE2\x80\xA2 ";  // U+2022, then a space
constexpr int kWrapColumn = 75;
// The reference's ";" must come within this many characters after the "&".
constexpr int kReferenceWindow = 7;
// Positions of the pass between two looks at the clock.
constexpr int kPositionsPerClockCheck = 4096;

enum ByteClass : unsigned char { kText, kSpace, kControl, kDropped, kOpen, kAmpersand, kDash };

constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 31; ++b) classes[b] = kControl;
  classes[31] = kDropped;
  classes[' '] = kSpace;
  classes['<'] = kOpen;
  classes['&'] = kAmpersand;
  classes['-'] = kDash;
  return classes;
}();

std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += StartsCharacter(static_cast<unsigned char>(c));
  return count;
}

class Conversion {
 public:
  Conversion(std::string_view html, Pump& pump, std::chrono::nanoseconds pump_interval)
      : text_(html), rows_(html), pump_(pump), pump_interval_(pump_interval) {
    output_.reserve(html.size() / 2 + 64);
  }

  std::string Run() {
    last_pump_ = std::chrono::steady_clock::now();
    int until_clock_check = kPositionsPerClockCheck;
    while (position_ < text_.size()) {
      if (--until_clock_check == 0) {
        until_clock_check = kPositionsPerClockCheck;
        LetEventsThrough();
      }
      if (text_[position_] == '<' && !in_comment_) {
        if (!TagStep()) break;
      } else if (!CharacterStep()) {
        break;
      }
    }
    // The first paragraph, title or list of a document writes two line breaks
    // that would only open the text with an empty line.
    if (output_.starts_with("\r\n\r\n")) output_.erase(0, 4);
    return std::move(output_);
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
  void Reference();
  bool CommentEnd();
  void WhiteSpace();

  void LineBreak() {
    output_ += kLineBreak;
    column_ = 0;
  }
  void Paragraph() {
    LineBreak();
    output_ += kLineBreak;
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

  std::string output_;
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
  std::size_t close;   // the tag's ">" (for a comment opener: its last "-")
  std::size_t after;   // where the pass goes on
  if (size - first >= 3 && text_.compare(first, 3, "!--") == 0) {
    tag = text_.substr(first, 3);
    close = first + 2;
    // The opener's next character is skipped, as it always has been.
    after = close + 2;
  } else {
    const void* found = std::memchr(text_.data() + first, '>', size - first);
    if (found == nullptr) return false;
    close = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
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
  } else {
    OpeningTag(tag, close, after);
    if (after == std::string_view::npos) return false;
  }
  position_ = after;
  return true;
}

// `resume` arrives as the position after the tag; a title moves it to the end
// of its text, and a row that never ends sets it to npos.
void Conversion::OpeningTag(std::string_view tag, std::size_t close, std::size_t& resume) {
  if (StartsWith(tag, "TITLE")) {
    const std::size_t title = close + 1;
    std::size_t end = text_.find('<', title);
    if (end == std::string_view::npos) end = text_.size();
    output_.append(text_.substr(title, end - title));
    if (!in_script_) {
      output_ += kLineBreak;
      output_ += kLineBreak;
    }
    column_ = 0;
    blank_done_ = true;
    resume = end;
  } else if (StartsWith(tag, "BODY") && !in_script_) {
    in_body_ = true;
  } else if (IsTag(tag, "P") && !in_script_) {
    if (text_seen_ && !blank_done_) Paragraph();
  } else if (IsTag(tag, "TR") && !in_script_) {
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
      if (cell_started_) output_ += "   ";
      cell_started_ = true;
    } else {
      LineBreak();
      line_done_ = true;
    }
  } else if (html_tags::Equals(tag, "BR") || StartsWith(tag, "TABLE")) {
    if (text_seen_ && !line_done_) {
      LineBreak();
      line_done_ = true;
    }
  } else if (IsTag(tag, "OPTION")) {
    output_ += "\r\n\t";
    column_ = 0;
  } else if (IsTag(tag, "SCRIPT")) {
    in_script_ = true;
  } else if (StartsWith(tag, "!--") && in_body_) {
    in_comment_ = true;
  } else if (IsTag(tag, "OL")) {
    numbered_ = true;
    LineBreak();
    output_ += kLineBreak;
  } else if (IsTag(tag, "UL")) {
    LineBreak();
    output_ += kLineBreak;
  } else if (IsTag(tag, "LI")) {
    output_ += kLineBreak;
    if (numbered_) {
      output_ += std::to_string(++item_number_);
      output_ += ". ";
    } else {
      output_ += kBullet;
    }
    column_ = 2;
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

bool Conversion::CharacterStep() {
  if (!in_body_) {
    // Nothing before the body is written; only its tags matter.
    const void* found =
        std::memchr(text_.data() + position_, '<', text_.size() - position_);
    position_ = found == nullptr
                    ? text_.size()
                    : static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
    return true;
  }
  const auto byte = static_cast<unsigned char>(text_[position_]);
  switch (kByteClasses[byte]) {
    case kText: {
      // A run of plain text goes out in one piece.
      std::size_t end = position_;
      std::size_t characters = 0;
      while (end < text_.size() &&
             kByteClasses[static_cast<unsigned char>(text_[end])] == kText) {
        characters += StartsCharacter(static_cast<unsigned char>(text_[end]));
        ++end;
      }
      text_seen_ = true;
      if (!Silent()) {
        output_.append(text_.data() + position_, end - position_);
        Written(characters);
      }
      position_ = end;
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
        output_ += '-';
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

void Conversion::Reference() {
  std::size_t end = position_ + 1;
  int characters = 0;
  std::size_t semicolon = std::string_view::npos;
  for (; end < text_.size(); ++end) {
    const char c = text_[end];
    if (StartsCharacter(static_cast<unsigned char>(c)) && ++characters > kReferenceWindow) break;
    if (c == '&') break;
    if (c == ';') {
      semicolon = end;
      break;
    }
  }
  if (semicolon == std::string_view::npos) {
    if (!Silent()) {
      output_ += '&';
      Written(1);
    }
    ++position_;
    return;
  }
  if (!Silent()) {
    const std::string decoded =
        DecodeEntity(text_.substr(position_ + 1, semicolon - position_ - 1));
    output_ += decoded;
    Written(CountCharacters(decoded));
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
  if (!Silent()) output_ += ' ';
  space_done_ = true;
  if (++column_ >= kWrapColumn) LineBreak();
}

}  // namespace

std::string HtmlToText(std::string_view html, Pump& pump, std::chrono::nanoseconds pump_interval) {
  return Conversion(html, pump, pump_interval).Run();
}

}  // namespace korvel::modGeneral
