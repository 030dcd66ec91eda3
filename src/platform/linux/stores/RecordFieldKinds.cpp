/*
 * Translates between a FieldValue and the kind and value columns of a row. BindFieldValue picks
 * the kind from the type the value holds, and ReadFieldValue accepts a row only if the column's
 * SQLite type suits its kind. Moments are stored as text, and their kind says whether the date,
 * the time or both are written. A kind added to one function needs its counterpart in the other.
 */
#include "platform/linux/stores/RecordFieldKinds.h"

#include <sqlite3.h>

#include <limits>

#include "platform/linux/stores/KvsStatement.h"

namespace korvel {

namespace {

// A moment without a date counts as a time, whatever HasTime says.
FieldKind KindOfMoment(const DateTime& moment) {
  if (!moment.HasDate()) return FieldKind::kTime;
  return moment.HasTime() ? FieldKind::kDateTime : FieldKind::kDate;
}

std::string MomentText(FieldKind kind, const DateTime& moment) {
  if (kind == FieldKind::kDate) return moment.DateText();
  if (kind == FieldKind::kTime) return moment.TimeText();
  return moment.DateText() + " " + moment.TimeText();
}

// Whether `text` has the form of `kind` (other programs may leave out the
// seconds of a time).
bool HasMomentForm(FieldKind kind, const std::string& text) {
  // Counts characters only and leaves their meaning to DateTime::Parse. A date has 10, a time 5 or
  // 8, and both with a space between 10 + 1 + 5 = 16 or 10 + 1 + 8 = 19. So '12:30' is refused as
  // a date even if it parses.
  const std::size_t size = text.size();
  if (kind == FieldKind::kDate) return size == 10;
  if (kind == FieldKind::kTime) return size == 5 || size == 8;
  return size == 16 || size == 19;
}

}  // namespace

void BindFieldValue(KvsStatement& statement, int kind_index, int value_index,
                    const FieldValue& value) {
  FieldKind kind = FieldKind::kText;
  if (const auto* text = std::get_if<std::string>(&value)) {
    statement.BindText(value_index, *text);
  } else if (const auto* number = std::get_if<std::int32_t>(&value)) {
    kind = FieldKind::kWholeNumber;
    statement.BindInteger(value_index, *number);
  } else if (const auto* real = std::get_if<double>(&value)) {
    kind = FieldKind::kReal;
    statement.BindReal(value_index, *real);
  } else if (const auto* yes = std::get_if<bool>(&value)) {
    kind = FieldKind::kYesNo;
    statement.BindInteger(value_index, *yes ? 1 : 0);
  } else if (const auto* moment = std::get_if<DateTime>(&value)) {
    kind = KindOfMoment(*moment);
    statement.BindText(value_index, MomentText(kind, *moment));
  } else {
    // The kind stays kText here, which does not matter on reading: a NULL value reads as nothing
    // under any kind.
    statement.BindNull(value_index);
  }
  statement.BindInteger(kind_index, static_cast<int>(kind));
}

// On false, `value` is left as it was.
bool ReadFieldValue(const KvsStatement& statement, int kind_column, int value_column,
                    FieldValue* value) {
  // Taken before the value is read, since a conversion by SQLite would make the type unreliable.
  const int type = statement.Type(value_column);
  if (type == SQLITE_NULL) {
    *value = std::monostate();
    return true;
  }
  switch (static_cast<FieldKind>(statement.Integer(kind_column))) {
    case FieldKind::kText:
      if (type != SQLITE_TEXT) return false;
      *value = statement.Text(value_column);
      return true;
    case FieldKind::kWholeNumber: {
      // Read as 64 bits and then checked, because a bare cast would turn 2147483648 into
      // -2147483648.
      const std::int64_t number = statement.Integer(value_column);
      if (type != SQLITE_INTEGER || number < std::numeric_limits<std::int32_t>::min() ||
          number > std::numeric_limits<std::int32_t>::max()) {
        return false;
      }
      *value = static_cast<std::int32_t>(number);
      return true;
    }
    case FieldKind::kReal:
      if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return false;
      *value = statement.Real(value_column);
      return true;
    case FieldKind::kYesNo:
      if (type != SQLITE_INTEGER) return false;
      *value = statement.Integer(value_column) != 0;
      return true;
    case FieldKind::kDate:
    case FieldKind::kTime:
    case FieldKind::kDateTime: {
      if (type != SQLITE_TEXT) return false;
      const std::string text = statement.Text(value_column);
      const auto kind = static_cast<FieldKind>(statement.Integer(kind_column));
      const auto moment = HasMomentForm(kind, text) ? DateTime::Parse(text) : std::nullopt;
      if (!moment) return false;
      *value = *moment;
      return true;
    }
  }
  return false;  // a kind this version does not know
}

}  // namespace korvel
