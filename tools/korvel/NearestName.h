#pragma once
// The known name closest to a typed one, for "did you mean" hints.
#include <string>
#include <string_view>
#include <vector>

namespace korvel::tool {

// The name of `names` fewest single-letter edits away from `typed`, letter case
// aside; ties go to the earlier name.
std::string NearestName(std::string_view typed, const std::vector<std::string_view>& names);

}  // namespace korvel::tool
