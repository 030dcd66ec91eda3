#pragma once
// The verdict on a table row: do its cells fit on one line? Read naively, every
// row walks ahead to its end, and rows whose cells never close walk to the end
// of the document, each of them: quadratic. The walk from any tag depends only
// on where it stands and whether it is inside a cell, so each such answer is
// worked out once and kept until the conversion has passed it.
//
// Rows are judged in the order of the text and every walk moves forward, so
// the kept answers are one array sorted by position, largest first: the ones
// the conversion has passed come off its end, a walk reads it from the end
// towards the front, and its new answers merge in at that end.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvel::modGeneral {

class RowLookAhead {
 public:
  enum class Verdict {
    kShort,    // the cells go on one line
    kLong,     // each cell on a line of its own
    kUnended,  // the text ends before the row: the conversion ends here
  };

  explicit RowLookAhead(std::string_view text) : text_(text) {}

  // Judges the row whose TR tag's ">" is just before `from`. Calls must come
  // with growing `from`: what lies before it is forgotten.
  Verdict Judge(std::size_t from);

 private:
  // An answer: how the walk ends (kEndsUnfinished, kEndsAtRowEnd, kEndsAtTable)
  // and, for a row end, the cell characters met on the way, up to kLongCount.
  using Answer = std::uint16_t;
  // A tag's key (its position and whether the walk is in a cell) with, in the
  // low bits, its answer, or while a walk is under way the cell characters
  // between it and the next tag. One word each: a walk over a long run of
  // unclosed cells keeps one per tag.
  using Entry = std::uint64_t;

  Answer Walk(std::size_t first_tag);
  unsigned CountCellCharacters(std::size_t begin, std::size_t end) const;

  std::string_view text_;
  // By key, largest first; a walk under way appends its tags behind them.
  std::vector<Entry> known_;
};

}  // namespace korvel::modGeneral
