/*
 * Picks from a list of known names the one with the smallest edit distance to a typed word.
 */
#include "NearestName.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "base/AsciiCase.h"

namespace korvel::tool {

namespace {

// Levenshtein distance kept in a single row: after step i, row[j] is the distance from the first i
// letters of `a` to the first j of `b`. "dat" against "Date" ends at 1.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = LowerAscii(a[i - 1]) == LowerAscii(b[j - 1]);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestName(std::string_view typed, const std::vector<std::string_view>& names) {
  std::string_view best;
  // Any real distance is smaller, so an empty result means an empty list or name.
  std::size_t best_distance = SIZE_MAX;
  for (const auto name : names) {
    const std::size_t distance = EditDistance(typed, name);
    if (distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  return std::string(best);
}

}  // namespace korvel::tool
