#pragma once
// The text being written: a buffer handed to the caller's writer whenever a
// piece is full, so that the whole text is never held twice. What the inner
// loops call on every run of text is defined here, where they can inline it;
// only growing the buffer and handing a piece out, once in many calls, is not.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace korvel::modGeneral {

class TextOut {
 public:
  // The text goes out in pieces of this size: small enough to stay in the
  // processor's cache between being written and being handed on.
  static constexpr std::size_t kPieceSize = 256 * 1024;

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
  void Grow(std::size_t count);
  void HandOut();

  const std::function<void(std::string_view)>& write_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool handed_out_ = false;
};

}  // namespace korvel::modGeneral
