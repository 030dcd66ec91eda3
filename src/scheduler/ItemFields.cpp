#include "scheduler/ItemFields.h"

#include <cmath>
#include <limits>

#include "base/RaisedError.h"
#include "scheduler/JobValueConversion.h"

namespace korvel {

namespace {

[[noreturn]] void Mismatch(const std::string& source, const std::string& what) {
  throw RaisedError(kTypeMismatch, source, "Type mismatch: " + what);
}

[[noreturn]] void NullValue(const std::string& source) {
  throw RaisedError(kInvalidUseOfNull, source, "Invalid use of Null");
}

std::string NumberText(double number) {
  std::string text = std::to_string(number);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string FieldText(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  if (const auto* real = std::get_if<double>(&value)) return NumberText(*real);
  if (const auto* yes = std::get_if<bool>(&value)) return *yes ? "True" : "False";
  if (const auto* moment = std::get_if<DateTime>(&value)) {
    if (!moment->HasTime()) return moment->DateText();
    if (!moment->HasDate()) return moment->TimeText();
    return moment->Text();
  }
  return std::string();
}

bool FieldYesNo(const FieldValue& value, const std::string& source) {
  if (const auto* yes = std::get_if<bool>(&value)) return *yes;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return *number != 0;
  if (const auto* real = std::get_if<double>(&value)) return *real != 0;
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (const auto converted = ToYesNo(*text)) return *converted;
    Mismatch(source, "'" + *text + "' is not a yes/no value");
  }
  if (std::holds_alternative<std::monostate>(value)) NullValue(source);
  Mismatch(source, "a date or time is not a yes/no value");
}

std::int32_t FieldNumber(const FieldValue& value, const std::string& source) {
  if (const auto* number = std::get_if<std::int32_t>(&value)) return *number;
  if (const auto* yes = std::get_if<bool>(&value)) return *yes ? -1 : 0;
  if (const auto* real = std::get_if<double>(&value)) {
    const double rounded = std::nearbyint(*real);  // half to even in the default mode
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max()) {
      throw RaisedError(kOverflow, source, "Overflow");
    }
    return static_cast<std::int32_t>(rounded);
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (const auto converted = ToWholeNumber(*text)) return *converted;
    Mismatch(source, "'" + *text + "' is not a whole number");
  }
  if (std::holds_alternative<std::monostate>(value)) NullValue(source);
  Mismatch(source, "a date or time is not a whole number");
}

DateTime ItemMoment(const std::string& item_text, const std::string& source) {
  // A date or a time alone leaves a blank at one end of the text.
  const auto first = item_text.find_first_not_of(' ');
  const auto last = item_text.find_last_not_of(' ');
  const std::string_view trimmed =
      first == std::string::npos ? std::string_view()
                                 : std::string_view(item_text).substr(first, last - first + 1);
  if (const auto moment = ToDateTime(trimmed)) return *moment;
  Mismatch(source, "'" + item_text + "' is not a date and time");
}

}  // namespace korvel
