#include "transform/RowLookAhead.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "transform/HtmlTags.h"

namespace korvel::modGeneral {
namespace {

using html_tags::Equals;
using html_tags::Find;
using html_tags::IsTag;

// A row is short below this many cell characters; any count from here on gives
// the same verdict, so counts stop growing here.
constexpr unsigned kLongCount = 65;

// Up to this many element moves, new answers are put in place one by one.
constexpr std::size_t kInsertionLimit = 64;

enum Ending : unsigned { kEndsUnfinished = 0, kEndsAtRowEnd = 1, kEndsAtTable = 2 };

constexpr std::uint16_t MakeAnswer(Ending ending, unsigned count) {
  return static_cast<std::uint16_t>(ending | (count << 2));
}
constexpr Ending EndingOf(std::uint16_t answer) { return static_cast<Ending>(answer & 3); }
constexpr unsigned CountOf(std::uint16_t answer) { return answer >> 2; }

// Where the walk stands: between cells, or inside one (where text is counted).
enum Place : unsigned { kOutsideCell = 0, kInCell = 1 };

constexpr int kValueBits = 16;
constexpr std::uint64_t kValueMask = (1u << kValueBits) - 1;

std::uint64_t Key(std::size_t tag_position, Place place) {
  return (static_cast<std::uint64_t>(tag_position) << 1) | place;
}
std::uint64_t KeyOf(std::uint64_t entry) { return entry >> kValueBits; }
std::uint64_t ValueOf(std::uint64_t entry) { return entry & kValueMask; }
std::uint64_t MakeEntry(std::uint64_t key, std::uint64_t value) {
  return (key << kValueBits) | value;
}

}  // namespace

RowLookAhead::Verdict RowLookAhead::Judge(std::size_t from) {
  const std::size_t first_tag = Find(text_, '<', from);
  if (first_tag == std::string_view::npos) return Verdict::kUnended;
  const std::uint64_t first_key = Key(first_tag, kOutsideCell);
  while (!known_.empty() && KeyOf(known_.back()) < first_key) known_.pop_back();
  const Answer answer = Walk(first_tag);
  switch (EndingOf(answer)) {
    case kEndsAtRowEnd:
      return CountOf(answer) < kLongCount ? Verdict::kShort : Verdict::kLong;
    case kEndsAtTable:
      return Verdict::kLong;
    case kEndsUnfinished:
      break;
  }
  return Verdict::kUnended;
}

// Walks forward from tag to tag until the row ends or an answer already known
// is reached, then settles the answers of the tags walked, last first.
RowLookAhead::Answer RowLookAhead::Walk(std::size_t first_tag) {
  const std::size_t known = known_.size();
  std::size_t unread = known;  // known_[unread - 1] is the next known answer ahead
  std::size_t tag = first_tag;
  Place place = kOutsideCell;
  Answer answer = MakeAnswer(kEndsUnfinished, 0);
  for (;;) {
    const std::uint64_t key = Key(tag, place);
    while (unread > 0 && KeyOf(known_[unread - 1]) < key) --unread;
    if (unread > 0 && KeyOf(known_[unread - 1]) == key) {
      answer = static_cast<Answer>(ValueOf(known_[unread - 1]));
      break;
    }
    const std::size_t close = Find(text_, '>', tag + 1);
    if (close == std::string_view::npos) break;
    const std::string_view tag_text = text_.substr(tag + 1, close - tag - 1);

    Place next_place = place;
    unsigned forced = 0;
    if (place == kOutsideCell) {
      if (Equals(tag_text, "/TR") || Equals(tag_text, "/TABLE")) {
        answer = MakeAnswer(kEndsAtRowEnd, 0);
        known_.push_back(MakeEntry(key, 0));
        break;
      }
      if (IsTag(tag_text, "TABLE")) {
        answer = MakeAnswer(kEndsAtTable, 0);
        known_.push_back(MakeEntry(key, 0));
        break;
      }
      if (IsTag(tag_text, "TD") || IsTag(tag_text, "TH")) next_place = kInCell;
    } else if (html_tags::CompactMatches(tag_text, "/TD", true)) {
      next_place = kOutsideCell;
    } else if (IsTag(tag_text, "P") || IsTag(tag_text, "BR")) {
      // A paragraph or line break inside a cell means the row cannot be short.
      next_place = kOutsideCell;
      forced = kLongCount;
    }
    const std::size_t next_tag = Find(text_, '<', close + 1);
    if (next_tag == std::string_view::npos) break;
    const unsigned added =
        forced + (next_place == kInCell ? CountCellCharacters(close + 1, next_tag) : 0);
    known_.push_back(MakeEntry(key, added));
    tag = next_tag;
    place = next_place;
  }

  if (EndingOf(answer) == kEndsUnfinished) {
    // The conversion ends here; nothing walked is worth keeping.
    known_.resize(known);
    return answer;
  }
  for (std::size_t step = known_.size(); step-- > known;) {
    if (EndingOf(answer) == kEndsAtRowEnd) {
      const auto added = static_cast<unsigned>(ValueOf(known_[step]));
      answer = MakeAnswer(kEndsAtRowEnd, std::min(kLongCount, CountOf(answer) + added));
    }
    known_[step] = MakeEntry(KeyOf(known_[step]), answer);
  }
  // The new answers lie between where the walk started and where it stopped,
  // among the known ones it passed over: only that end of the array moves.
  const auto begin = known_.begin();
  std::reverse(begin + static_cast<std::ptrdiff_t>(known), known_.end());
  if (unread < known) {
    const std::size_t added = known_.size() - known;
    if (added * (known - unread) <= kInsertionLimit) {
      // The usual case, a walk of a few tags past a few answers: each new one
      // moves into its place, without the buffer inplace_merge allocates.
      for (std::size_t next = known; next < known_.size(); ++next) {
        const Entry entry = known_[next];
        std::size_t place = next;
        for (; place > unread && known_[place - 1] < entry; --place) {
          known_[place] = known_[place - 1];
        }
        known_[place] = entry;
      }
    } else {
      std::inplace_merge(begin + static_cast<std::ptrdiff_t>(unread),
                         begin + static_cast<std::ptrdiff_t>(known), known_.end(),
                         std::greater<>());
    }
  }
  return answer;
}

unsigned RowLookAhead::CountCellCharacters(std::size_t begin, std::size_t end) const {
  unsigned count = 0;
  for (std::size_t i = begin; i < end && count < kLongCount; ++i) {
    count += html_tags::StartsCharacter(static_cast<unsigned char>(text_[i]));
  }
  return count;
}

}  // namespace korvel::modGeneral
