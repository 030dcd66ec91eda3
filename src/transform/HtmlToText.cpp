// The plain-text rendering: one left-to-right pass over the bytes with a handful
// of flags, no document tree. Markers are all ASCII, so the pass works on bytes
// and counts characters only where the line wrap or a window needs it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Bytes of the document between two looks at the clock.
constexpr std::size_t kBytesPerClockCheck = 4096;
// The text goes out in pieces of this size: small enough to stay in the
// processor's cache between being written and being handed on.
constexpr std::size_t kPieceSize = 256 * 1024;

// kText and kSpace come first: the inner loop takes everything up to kSpace.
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

// The text being written: a buffer handed to the caller's writer whenever a
// piece is full, so that the whole text is never held twice.
class TextOut {
 public:
  // A short document's text fits a buffer its own size; a long one's is
  // handed out piece by piece from a buffer of two pieces.
  TextOut(const std::function<void(std::string_view)>& write, std::size_t document_size)
      : write_(write),
        capacity_(std::min(2 * kPieceSize, document_size + 64)),
        buffer_(new char[capacity_]) {}

  // Room for `count` more bytes; write them, then Commit the end.
  char* Room(std::size_t count) {
    if (capacity_ - used_ < count) Grow(count);
    return buffer_.get() + used_;
  }
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

  void Put(std::string_view bytes) {
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void Put(char byte) {
    *Room(1) = byte;
    ++used_;
  }

  void HandOutIfFull() {
    if (used_ >= kPieceSize) HandOut();
  }
  void Finish() { HandOut(); }

 private:
  void Grow(std::size_t count) {
    if (used_ >= kPieceSize) {
      HandOut();
      if (capacity_ >= count) return;
    }
    const std::size_t capacity = std::max(2 * capacity_, used_ + count);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    std::memcpy(bigger.get(), buffer_.get(), used_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  }

  void HandOut() {
    std::string_view piece(buffer_.get(), used_);
    // The first paragraph, title or list of a document writes two line breaks
    // that would only open the text with an empty line. The first piece is
    // never shorter than that unless it is the whole text.
    if (!handed_out_ && piece.starts_with("\r\n\r\n")) piece.remove_prefix(4);
    handed_out_ = true;
    if (!piece.empty()) write_(piece);
    used_ = 0;
  }

  const std::function<void(std::string_view)>& write_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool handed_out_ = false;
};

// The inner loop's state: where it reads and writes, and the flags it keeps.
struct Words {
  const char* in;
  char* out;
  long long column;
  bool space_done;
  bool wrote;              // any text, as opposed to spaces only
  bool ampersand = false;  // a lone "&", written as text is but not seen as text
};

// Text and spaces up to `limit` or the first byte that is neither; answers
// true when it stopped at such a byte. Branch-free apart from the loop's end
// and the wrap: text and spaces alternate every few bytes, which no branch
// predictor follows.
bool WordsOneByOne(Words& words, const char* limit) {
  const char* in = words.in;
  char* out = words.out;
  long long column = words.column;
  bool space_done = words.space_done;
  bool wrote = words.wrote;
  bool stopped = false;
  while (in < limit) {
    const auto byte = static_cast<unsigned char>(*in);
    const ByteClass kind = kByteClasses[byte];
    if (kind > kSpace) {
      stopped = true;
      break;
    }
    const bool space = kind == kSpace;
    const bool put = !(space && space_done);
    *out = static_cast<char>(byte);
    out += put;
    column += space ? static_cast<long long>(put) : StartsCharacter(byte);
    wrote |= !space;
    space_done = space;
    if (space && put && column >= kWrapColumn) {
      *out++ = '\r';
      *out++ = '\n';
      column = 0;
    }
    ++in;
  }
  words.in = in;
  words.out = out;
  words.column = column;
  words.space_done = space_done;
  words.wrote = wrote;
  return stopped;
}

#if defined(__SSE2__)
constexpr std::ptrdiff_t kBlock = 16;

// Bits set in a block's mask. The baseline processor has no instruction for
// it and the library's routine is a call; a table of bytes is neither.
constexpr std::array<unsigned char, 256> kBitsInByte = [] {
  std::array<unsigned char, 256> bits{};
  for (unsigned i = 0; i < 256; ++i) bits[i] = static_cast<unsigned char>(std::popcount(i));
  return bits;
}();
inline int BitsSet(unsigned mask16) {
  return kBitsInByte[mask16 & 0xFF] + kBitsInByte[mask16 >> 8];
}

enum class BlockEnd {
  kWhole,   // the block went out whole (or up to a wrap); go on
  kMarkup,  // it went out up to a byte the loop does not take, which is next
  kBytes,   // nothing done: two spaces in a row, leave the block to the byte loop
};

// Sixteen bytes at a time where they are plain text and single spaces, the
// common case: they are copied as they are, the column counted from masks.
BlockEnd WordsInBlock(Words& words) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.in));
  const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i others = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'))),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
  const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(controls, others)));
  const unsigned taken = stops == 0 ? 16u : static_cast<unsigned>(std::countr_zero(stops));
  const unsigned in_block = (1u << taken) - 1;
  const unsigned spaces =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')))) &
      in_block;
  if ((spaces & ((spaces << 1) | (words.space_done ? 1u : 0u))) != 0) return BlockEnd::kBytes;
  const unsigned continuations = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                     _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xC0))),
                                     _mm_set1_epi8(static_cast<char>(0x80))))) &
                                 in_block;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(words.out), bytes);
  unsigned count = taken;
  bool wraps = false;
  if (spaces != 0 &&
      words.column + static_cast<long long>(taken) - BitsSet(continuations) >= kWrapColumn) {
    // A space in this block may reach the wrap column: the first that does
    // ends the block's copy and is followed by the line break.
    for (unsigned rest = spaces; rest != 0; rest &= rest - 1) {
      const unsigned at = static_cast<unsigned>(std::countr_zero(rest));
      const long long column = words.column + at - BitsSet(continuations & ((1u << at) - 1)) + 1;
      if (column >= kWrapColumn) {
        count = at + 1;
        wraps = true;
        break;
      }
    }
  }
  const unsigned copied = (1u << count) - 1;
  words.in += count;
  words.out += count;
  words.wrote |= (~spaces & copied) != 0;
  if (count > 0) words.space_done = ((spaces >> (count - 1)) & 1u) != 0;
  if (wraps) {
    *words.out++ = '\r';
    *words.out++ = '\n';
    words.column = 0;
    return BlockEnd::kWhole;
  }
  words.column += static_cast<long long>(count) - BitsSet(continuations);
  return stops == 0 ? BlockEnd::kWhole : BlockEnd::kMarkup;
}
#endif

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
  switch (html_tags::Upper(tag.front())) {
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
    bool stopped = false;
    while (!stopped && words.in < end) {
      const char* limit = end;
#if defined(__SSE2__)
      if (end - words.in >= kBlock) {
        const BlockEnd block = WordsInBlock(words);
        if (block == BlockEnd::kWhole) continue;
        if (block == BlockEnd::kMarkup) break;
        limit = words.in + kBlock;
      }
#endif
      stopped = WordsOneByOne(words, limit);
    }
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
