#pragma once
// Comparisons of tag text, which ignore ASCII letter case: a tag written "tr"
// is the "TR" tag. The words passed in are written in capitals.
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/AsciiCase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel::html_tags {

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (UpperAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

inline bool Equals(std::string_view text, std::string_view word) {
  return text.size() == word.size() && StartsWith(text, word);
}

// The tag `word` alone or with attributes after a space: "TD" or "TD ...".
inline bool IsTag(std::string_view text, std::string_view word) {
  return StartsWith(text, word) && (text.size() == word.size() || text[word.size()] == ' ');
}

// Whether `text` with its spaces removed begins with `prefix` (or, when
// `whole`, is exactly `prefix`), without building the compact text.
inline bool CompactMatches(std::string_view text, std::string_view prefix, bool whole) {
  std::size_t matched = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    if (matched == prefix.size()) return !whole;
    if (UpperAscii(c) != prefix[matched]) return false;
    ++matched;
  }
  return matched == prefix.size();
}

inline std::string_view TrimSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The first `wanted` at or after `from`, or npos. In markup the next "<" or
// ">" is mostly a few bytes ahead, where a call to memchr costs more than the
// search: the first sixteen bytes are looked at here, the rest by memchr,
// which is faster over a long run of text.
inline std::size_t Find(std::string_view text, char wanted, std::size_t from) {
  const std::size_t size = text.size();
  if (from >= size) return std::string_view::npos;
  const char* const data = text.data();
#if defined(__SSE2__)
  if (size - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted))));
    if (hits != 0) return from + static_cast<std::size_t>(std::countr_zero(hits));
    from += 16;
  }
#endif
  const void* found = std::memchr(data + from, wanted, size - from);
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - data);
}

// One character counted at every byte that is not a UTF-8 continuation byte.
inline bool StartsCharacter(unsigned char byte) { return (byte & 0xC0) != 0x80; }

}  // namespace korvel::html_tags
