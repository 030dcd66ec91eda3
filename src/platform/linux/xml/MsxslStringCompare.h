#pragma once
// ms:string-compare: two texts in dictionary order, the way a person sorts a
// list rather than by character codes.
#include <optional>
#include <string_view>

namespace korvel::libxml {

enum class CaseOrder {
  kLowerFirst,  // the default: "a" before "A"
  kUpperFirst,  // option "u"
  kIgnore,      // option "i": "a" equals "A"
};

// The options argument: any mix of "u" and "i" ("i" wins), or nothing. Empty
// for any other letter, which the caller reports as an error.
std::optional<CaseOrder> CaseOrderFromOptions(std::string_view options);

// Whether `language` has the form of a language name ("en-US", "fr_CA",
// "de"), or is empty. Every language sorts alike here; only a text that is
// no language name at all is refused.
bool IsLanguageName(std::string_view language);

// -1, 0 or 1 as `x` sorts before, with or after `y` (UTF-8). Punctuation and
// spaces sort before digits and digits before letters; letters compare
// without case and accents first (Latin-1 accented letters with their base
// letter, "æ" as "ae", "ß" as "ss"), then by accent, then by case as `order`
// says. Characters beyond Latin-1 compare by code point after the letters.
int StringCompare(std::string_view x, std::string_view y, CaseOrder order);

}  // namespace korvel::libxml
