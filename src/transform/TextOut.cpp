#include "transform/TextOut.h"

#include <utility>

namespace korvel::modGeneral {

void TextOut::Grow(std::size_t count) {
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

void TextOut::HandOut() {
  std::string_view piece(buffer_.get(), used_);
  // The first paragraph, title or list of a document writes two line breaks
  // that would only open the text with an empty line. The first piece is
  // never shorter than that unless it is the whole text.
  if (!handed_out_ && piece.starts_with("\r\n\r\n")) piece.remove_prefix(4);
  handed_out_ = true;
  if (!piece.empty()) write_(piece);
  used_ = 0;
}

}  // namespace korvel::modGeneral
