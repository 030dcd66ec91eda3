/*
 * References of the form %NAME% are replaced in one pass from left to right, with the lookup
 * passed in as a function. The buffer-filling form uses the process environment for it and reports
 * the size needed.
 */
#include "platform/linux/registry/EnvironmentStrings.h"

#include <cstring>

#include "base/AsciiCase.h"

extern char** environ;

namespace korvel {

std::string ExpandEnvironmentReferences(std::string_view source, const VariableLookup& lookup) {
  source = source.substr(0, source.find('\0'));
  std::string result;
  result.reserve(source.size());
  std::size_t i = 0;
  while (i < source.size()) {
    const std::size_t open = source.find('%', i);
    if (open == std::string_view::npos) break;
    // With HOME=/h and no X, "%HOME%/a%X%b" becomes "/h/a%X%b".
    result.append(source, i, open - i);
    const std::size_t close = source.find('%', open + 1);
    if (close == std::string_view::npos) {
      i = open;  // a lone "%": the rest is copied as it is
      break;
    }
    const std::string_view name = source.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (!name.empty()) value = lookup(name);
    if (value) {
      // The value is not scanned again, so percent signs inside it stay as they are.
      result += *value;
    } else {
      result.append(source, open, close - open + 1);
    }
    i = close + 1;
  }
  if (i < source.size()) result.append(source, i);
  return result;
}

std::optional<std::string> ProcessEnvironmentVariable(std::string_view name) {
  // Not getenv: a name holding "=" must not match a longer variable's prefix.
  if (name.empty() || name.find('=') != std::string_view::npos || environ == nullptr) {
    return std::nullopt;
  }
  // Remembers the first match that differs in case while the search for an exact one goes on. With
  // Path=a before PATH=b, "PATH" gives b and "path" gives a.
  const char* case_differs = nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    const std::string_view entry_name(*entry, static_cast<std::size_t>(equals - *entry));
    if (entry_name == name) return std::string(equals + 1);
    if (case_differs == nullptr && SameLettersAscii(entry_name, name)) case_differs = equals + 1;
  }
  if (case_differs != nullptr) return std::string(case_differs);
  return std::nullopt;
}

std::uint32_t ExpandEnvironmentStringsInto(std::string_view source, char* destination,
                                           std::uint32_t capacity) {
  const std::string expanded = ExpandEnvironmentReferences(source, ProcessEnvironmentVariable);
  // The NUL is counted: "abc" needs 4, and a capacity of 3 copies nothing.
  const auto needed = static_cast<std::uint32_t>(expanded.size() + 1);
  if (destination != nullptr && capacity >= needed) {
    std::memcpy(destination, expanded.data(), expanded.size());
    destination[expanded.size()] = '\0';
  }
  return needed;
}

}  // namespace korvel
