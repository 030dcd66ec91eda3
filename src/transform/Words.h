#pragma once
// Words and the single spaces between them, the bulk of any document: the
// conversion's inner loop, which copies them as they are and keeps the line
// wrap, up to the first byte it does not take. Everything here is defined in
// the header because it runs on every byte of text: called across files, the
// loop would lose its state to memory at every run of words.
#include <array>
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transform/HtmlTags.h"

namespace korvel::modGeneral {

// A line is broken after the space that reaches this column.
inline constexpr int kWrapColumn = 75;

// kText and kSpace come first: the inner loop takes everything up to kSpace.
enum ByteClass : unsigned char { kText, kSpace, kControl, kDropped, kOpen, kAmpersand, kDash };

inline constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 31; ++b) classes[b] = kControl;
  classes[31] = kDropped;
  classes[' '] = kSpace;
  classes['<'] = kOpen;
  classes['&'] = kAmpersand;
  classes['-'] = kDash;
  return classes;
}();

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
inline bool WordsOneByOne(Words& words, const char* limit) {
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
    column += space ? static_cast<long long>(put) : html_tags::StartsCharacter(byte);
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
inline constexpr std::ptrdiff_t kBlock = 16;

// Bits set in a block's mask. The baseline processor has no instruction for
// it and the library's routine is a call; a table of bytes is neither.
inline constexpr std::array<unsigned char, 256> kBitsInByte = [] {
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
inline BlockEnd WordsInBlock(Words& words) {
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

// Text and spaces up to `end` or the first byte that is neither, a block at a
// time while sixteen bytes remain and a block holds no two spaces in a row,
// byte by byte otherwise. `words.out` has room for three bytes for each one
// read: a space and the line break that wraps after it.
inline void TakeWords(Words& words, const char* end) {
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
}

}  // namespace korvel::modGeneral
