/*
 * Builds the what() text of an error from its three parts, which are also kept separately.
 */
#include "base/RaisedError.h"

#include <utility>

namespace korvel {

namespace {
std::string Summary(std::int32_t number, const std::string& source,
                    const std::string& description) {
  return std::to_string(number) + " " + source + " " + description;
}
}  // namespace

// The base class is initialised first, so Summary reads source and description before they are
// moved from.
RaisedError::RaisedError(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(Summary(number, source, description)),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

}  // namespace korvel
