// `korvel schedule`: adds and lists the Scheduler's items in kvschd.kvs, the
// stand-in for the product's program that schedules mailings.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "JobFileDraft.h"
#include "NearestName.h"
#include "base/AsciiCase.h"
#include "base/DateTime.h"
#include "base/RaisedError.h"
#include "scheduler/ScheduledItem.h"
#include "shared/cEnvironment.h"

namespace korvel::tool {

namespace {

constexpr const char* kUsageText =
    "usage: korvel schedule add ID DATE TIME KIND [--repeat COUNT UNIT] [--logs] [--note TEXT]\n"
    "                           [KEY=VALUE...]\n"
    "       korvel schedule list [--tsv]\n"
    "       korvel schedule remove ID\n"
    "       korvel schedule pass\n";

// Fields() comes from the base and knows nothing of job_values: the base's fields go to the
// record, the pairs to the job file.
struct NewItem : ScheduledItem {
  std::vector<std::pair<std::string, std::string>> job_values;  // KEY=VALUE, in order
};

// The whole text must be one number: "", "12x", "+3" and "2147483648" give nothing. "-3" is
// accepted, so callers check the range themselves.
std::optional<std::int32_t> WholeNumber(const std::string& text) {
  std::int32_t number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// Takes a lower-case unit word, singular or plural, or a single digit from 0 to 4. "Week", "5" and
// "02" give nothing.
std::optional<std::int32_t> UnitNumber(const std::string& text) {
  using U = IntervalUnit;
  static const std::map<std::string, IntervalUnit> kUnits = {
      {"hours", U::kHours}, {"hour", U::kHours}, {"days", U::kDays},     {"day", U::kDays},
      {"weeks", U::kWeeks}, {"week", U::kWeeks}, {"months", U::kMonths}, {"month", U::kMonths},
      {"years", U::kYears}, {"year", U::kYears}};
  if (const auto unit = kUnits.find(text); unit != kUnits.end()) {
    return static_cast<std::int32_t>(unit->second);
  }
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '4') return text[0] - '0';
  return std::nullopt;
}

// Other kinds are let in by number from 0 up, even ones this tool has no word for; ParseAdd() then
// allows them no KEY=VALUE pairs.
std::optional<std::int32_t> KindNumber(const std::string& text) {
  if (text == "mailing") return kMailingItem;
  if (text == "subscriber") return kSubscriberItem;
  const auto number = WholeNumber(text);
  if (number && *number >= 0) return number;
  return std::nullopt;
}

// The cast matters where char is signed: the bytes of a UTF-8 letter such as "é" would be negative
// there, hence below 0x20, and be taken for control characters.
bool HasControlCharacter(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Beyond the Scheduler's own rule, the tool keeps out names that only confuse:
// "." and "..", and control characters, which would break `schedule list`'s lines.
bool IsIdentifier(const std::string& id) {
  return IsPlainFileName(id) && id != "." && id != ".." && !HasControlCharacter(id);
}

// Fills `item` from the words after "add"; the reason when they are wrong.
std::optional<std::string> ParseAdd(const Words& words, NewItem& item) {
  // words[0] is "add" itself, so the four required words are 1 to 4 and the options start at 5.
  if (words.size() < 5) return "schedule add needs ID DATE TIME KIND";
  item.id = words[1];
  if (!IsIdentifier(item.id)) {
    return "ID '" + item.id +
           "' must be a plain file name (not empty, no '/' or '\\', not . or ..)";
  }
  const auto date = DateTime::Parse(words[2]);
  // The length is checked besides the parse, so that a text DateTime::Parse() might accept in
  // another form is still refused.
  if (words[2].size() != 10 || !date) return "DATE must be YYYY-MM-DD, not '" + words[2] + "'";
  item.date = *date;
  const auto time = DateTime::Parse(words[3]);
  if ((words[3].size() != 5 && words[3].size() != 8) || !time) {
    return "TIME must be HH:MM or HH:MM:SS, not '" + words[3] + "'";
  }
  item.time = *time;
  const auto kind = KindNumber(words[4]);
  if (!kind) return "KIND must be mailing, subscriber or a number, not '" + words[4] + "'";
  item.kind = *kind;

  // Options and pairs may come in any order. A later --repeat or --note replaces an earlier one,
  // while pairs add up in the order given, even with the same key.
  for (std::size_t i = 5; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--repeat") {
      // Both words after --repeat must exist. In `add a 2030-01-01 08:00 mailing --repeat 2 weeks`
      // i is 5 and the size 8, so word 7 is there; without "weeks" the size is 7 and the test
      // stops it.
      if (i + 2 >= words.size()) return "--repeat needs COUNT and UNIT";
      const auto count = WholeNumber(words[i + 1]);
      if (!count || *count < 1) {
        return "COUNT must be a whole number from 1, not '" + words[i + 1] + "'";
      }
      const auto unit = UnitNumber(words[i + 2]);
      if (!unit) {
        return "UNIT must be hours, days, weeks, months, years or 0 to 4, not '" + words[i + 2] +
               "'";
      }
      item.repeats = true;
      item.interval = *count;
      item.unit = *unit;
      // Steps over COUNT and UNIT; the loop's own step then moves past the last of them.
      i += 2;
    } else if (word == "--logs") {
      item.keeps_logs = true;
    } else if (word == "--note") {
      if (i + 1 >= words.size()) return "--note needs TEXT";
      item.note = words[++i];
      if (HasControlCharacter(item.note)) return "the note may not hold tabs or line breaks";
    } else if (const auto equals = word.find('=');
               equals != std::string::npos && equals > 0 && word.compare(0, 2, "--") != 0) {
      // Split at the first '=', so `Subject=a=b` has the value "a=b". A word that starts with '='
      // or "--" does not get here and is reported as unexpected.
      std::string key = word.substr(0, equals);
      std::string value = word.substr(equals + 1);
      // Each pair becomes one line of the job file: a line break in it would start another line,
      // and a leading '[' would look like a section heading.
      if (HasControlCharacter(key) || HasControlCharacter(value) || key.front() == '[') {
        return "KEY=VALUE '" + word + "' may not hold line breaks or start with '['";
      }
      item.job_values.emplace_back(std::move(key), std::move(value));
    } else {
      return "unexpected '" + word + "'";
    }
  }
  // Add() picks the subscriber section for whatever is not a mailing, so pairs for any other kind
  // have to be stopped before that.
  if (!item.job_values.empty() && item.kind != kMailingItem && item.kind != kSubscriberItem) {
    return "KEY=VALUE pairs go to the job file of a mailing or subscriber item, not of kind " +
           std::to_string(item.kind);
  }
  return std::nullopt;
}

// What goes into the item's job file: the user's values, and for a mailing the
// schedule itself unless the user gave it.
std::vector<std::pair<std::string, std::string>> JobFileValues(const NewItem& item) {
  // Other kinds return just the user's pairs. With none the list is empty and Add() writes no job
  // file, whereas a mailing has at least its schedule to write.
  auto values = item.job_values;
  if (item.kind != kMailingItem) return values;
  const std::pair<std::string, std::string> schedule[] = {
      {"ScheduledForDate", item.date.DateText()},
      {"ScheduledForTime", item.time.TimeText()},
      {"ScheduledRepeat", item.repeats ? "1" : "0"},
      {"ScheduledInterval", std::to_string(item.interval)},
  };
  for (const auto& entry : schedule) {
    bool given = false;
    // Compared without letter case, so a user's `scheduledfordate=...` keeps ScheduledForDate from
    // being added a second time.
    for (const auto& value : item.job_values)
      given = given || SameLettersAscii(value.first, entry.first);
    if (!given) values.push_back(entry);
  }
  return values;
}

// Deletes the item `id` again, when its job file could not be put in place.
void RemoveItem(cRecords& records, const std::string& id) {
  // Returns right after the delete, so the walk never moves on from a record that is gone. If no
  // record has the identifier, nothing changes.
  for (records.MoveFirst(); !records.Eof(); records.MoveNext()) {
    if (records.Value(item_field::kId) == FieldValue(id)) {
      records.Delete();
      return;
    }
  }
}

// A key the Scheduler's job loading does not know would be kept in the file and
// never read: most likely a typing mistake, so say which key was meant.
void WarnOfUnknownKeys(const NewItem& item) {
  std::vector<std::string_view> known;
  if (item.kind == kMailingItem) {
    for (const auto& info : kJobProperties) known.push_back(info.name);
  } else {
    known = {"Account", "ShowSession"};
  }
  for (const auto& [key, value] : item.job_values) {
    // The capture names its own `key` because a structured binding cannot be captured directly
    // before C++20.
    const bool is_known = std::any_of(known.begin(), known.end(), [&key = key](auto name) {
      return SameLettersAscii(key, name);
    });
    // This is only a warning: the pair still goes to the job file as typed.
    if (is_known) continue;
    std::fprintf(stderr, "korvel: warning: '%s' is not a key of %s; did you mean '%s'?\n",
                 key.c_str(), item.kind == kMailingItem ? "a mailing job" : "a subscriber run",
                 NearestName(key, known).c_str());
  }
}

// The data folder, ready for the item; the reason when it is not. A folder named
// by the setting must exist, since a mistyped setting would otherwise grow a
// whole tree in the wrong place; the default one is made on first use.
std::optional<std::string> PrepareDataFolder(const std::string& data) {
  // A KORVEL_DATA_PATH that is set but empty counts as not set, and the folder is then created
  // along with its parents.
  std::error_code error;
  const char* setting = std::getenv("KORVEL_DATA_PATH");
  if (setting != nullptr && *setting != '\0') {
    if (!std::filesystem::is_directory(data, error)) {
      return "the data folder '" + data + "' (KORVEL_DATA_PATH) does not exist";
    }
  } else if (std::filesystem::create_directories(data, error); error) {
    return "could not create '" + data + "': " + error.message();
  }
  // A folder that exists already is not an error to create_directory(), though it returns false
  // then. That is why `error` is tested and not the result.
  if (std::filesystem::create_directory(JobFolder(data), error); error) {
    return "could not create '" + JobFolder(data) + "': " + error.message();
  }
  return std::nullopt;
}

// The longest identifier whose files all fit the data folder's file names: the
// longest of them is the sent log, "send-<id>.log".
std::size_t LongestIdentifier(const std::string& data) {
  // pathconf() gives -1 both on failure and where there is no limit; 255 is used in either case.
  const long name_max = ::pathconf(data.c_str(), _PC_NAME_MAX);
  const std::size_t longest_name = name_max > 0 ? static_cast<std::size_t>(name_max) : 255;
  // "send-.log" takes 9 bytes, so a limit of 255 leaves 246 for the identifier. A limit of 9 or
  // less gives 0, since the unsigned subtraction must not go below zero.
  const std::size_t around = std::string_view("send-.log").size();
  return longest_name > around ? longest_name - around : 0;
}

// The order of steps keeps record and job file together: the draft is written first, then the
// record is added, and only then does the draft take its name. A return or raised error in between
// lets the draft's destructor remove the temporary file, so only a failed rename has a record to
// undo.
int Add(const Words& words, Backends& backends) {
  NewItem item;
  if (const auto problem = ParseAdd(words, item)) {
    std::fprintf(stderr, "korvel: %s\n%s", problem->c_str(), kUsageText);
    return kUsage;
  }
  const std::string data = cEnvironment(backends.environment).DataPath();
  if (const auto problem = PrepareDataFolder(data)) {
    std::fprintf(stderr, "korvel: %s\n", problem->c_str());
    return kFailed;
  }
  // Comes after PrepareDataFolder(), because the limit is asked of the folder itself, which has to
  // exist by then.
  if (const std::size_t longest = LongestIdentifier(data); item.id.size() > longest) {
    std::fprintf(stderr,
                 "korvel: ID is %zu bytes long; at most %zu fit, as its sent log is named "
                 "send-ID.log\n",
                 item.id.size(), longest);
    return kUsage;
  }
  WarnOfUnknownKeys(item);

  // Stays empty for an item with no values to write, which then has a record and no job file.
  std::optional<JobFileDraft> draft;
  if (const auto values = JobFileValues(item); !values.empty()) {
    draft.emplace(JobFolder(data), item.id,
                  item.kind == kMailingItem ? kJobSection : kSubscriberSection, values);
    if (!draft->Written()) {
      std::fprintf(stderr, "korvel: %s\n", draft->Problem().c_str());
      return kFailed;
    }
  }
  // Items share their job file by identifier, so a second item of the same one
  // would run the first one's job: the look and the add are one transaction.
  auto records =
      backends.data_file.Open(data, kScheduledItemsFile, cDataFile::kCreateIfMissing, "");
  // When the identifier is taken, the draft goes on return and the job file of the item already
  // there is left as it was.
  if (!records->AddNewUnique(item_field::kId, item.Fields())) {
    std::fprintf(stderr, "korvel: an item '%s' is already scheduled\n", item.id.c_str());
    return kUsage;
  }
  if (draft && !draft->TakeName(JobFilePath(data, item.id))) {
    std::fprintf(stderr, "korvel: %s; the item is taken out again\n", draft->Problem().c_str());
    RemoveItem(*records, item.id);
    return kFailed;
  }
  return kOk;
}

// A value of none of the types below gives empty text, so a listing shows a blank cell for it.
std::string FieldText(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  if (const auto* yes = std::get_if<bool>(&value)) return *yes ? "yes" : "no";
  if (const auto* moment = std::get_if<DateTime>(&value)) return moment->Text();
  if (const auto* real = std::get_if<double>(&value)) {
    char buffer[32];
    // to_chars() writes the shortest text that reads back as the same double, at most 24
    // characters, so the buffer is large enough. It adds no terminating zero, hence the string
    // made from the two ends.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *real).ptr;
    return std::string(buffer, end);
  }
  return std::string();
}

std::optional<std::int32_t> FieldNumberIfAny(const FieldValue& value) {
  if (const auto* number = std::get_if<std::int32_t>(&value)) return *number;
  return std::nullopt;
}

// An empty optional equals no number, so a field that holds something else falls through to "kind
// " and its text.
std::string KindName(const FieldValue& value) {
  const auto kind = FieldNumberIfAny(value);
  if (kind == kMailingItem) return "mailing";
  if (kind == kSubscriberItem) return "subscriber";
  return "kind " + FieldText(value);
}

// Interval 1 with unit 2 gives "every week", interval 3 gives "every 3 weeks". A unit outside the
// table is shown as it is stored: "every 3 of unit 7".
std::string RepeatText(const FieldValue& repeats, const FieldValue& interval,
                       const FieldValue& unit) {
  const bool* yes = std::get_if<bool>(&repeats);
  if (yes == nullptr || !*yes) return "once";
  // The stored unit number is the index, so the order here has to follow the numbers of
  // IntervalUnit.
  static const char* const kUnits[] = {"hour", "day", "week", "month", "year"};
  const auto count = FieldNumberIfAny(interval);
  const auto number = FieldNumberIfAny(unit);
  // Keeps the index inside kUnits whatever the record holds.
  if (!number || *number < 0 || *number > 4) {
    return "every " + FieldText(interval) + " of unit " + FieldText(unit);
  }
  const std::string name = kUnits[*number];
  if (count == 1) return "every " + name;
  return "every " + FieldText(interval) + " " + name + "s";
}

// Columns padded to their widest cell; the last one is not padded.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Only ever grows, so rows of different lengths may be mixed.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Two spaces part the columns: a cell of 3 bytes in a column 5 wide is followed by 5 - 3 + 2
      // = 4.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  return out;
}

// Both forms gather all rows before anything is printed, so an error raised while reading leaves
// no partial list on stdout.
int List(Backends& backends, bool tsv) {
  const std::string data = cEnvironment(backends.environment).DataPath();
  std::error_code error;
  std::vector<std::vector<std::string>> rows;
  // Without the file there are no rows and the command still succeeds; merely looking does not
  // create it.
  if (std::filesystem::exists(data + kScheduledItemsFile, error)) {
    auto records = backends.data_file.Open(data, kScheduledItemsFile, cDataFile::kOpenExisting, "");
    for (records->MoveFirst(); !records->Eof(); records->MoveNext()) {
      std::vector<std::string> row;
      if (tsv) {
        // Field numbers start at 1. Every field goes out as stored, so the kind and unit stay
        // numbers here, unlike in the table.
        for (std::int16_t number = 1; number <= item_field::kLast; ++number) {
          row.push_back(FieldText(records->Value(number)));
        }
      } else {
        namespace f = item_field;
        row = {FieldText(records->Value(f::kId)),
               KindName(records->Value(f::kKind)),
               FieldText(records->Value(f::kDate)) + " " + FieldText(records->Value(f::kTime)),
               RepeatText(records->Value(f::kRepeats), records->Value(f::kInterval),
                          records->Value(f::kUnit)),
               FieldText(records->Value(f::kKeepsLogs)),
               FieldText(records->Value(f::kNote))};
      }
      rows.push_back(std::move(row));
    }
  }
  std::string out;
  // This form has no heading row, so an empty schedule prints nothing at all.
  if (tsv) {
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) out += (i > 0 ? "\t" : "") + row[i];
      out += '\n';
    }
  } else if (rows.empty()) {
    out = "No items are scheduled.\n";
  } else {
    // Added only after the test for an empty list, and before Table(), so that the headings count
    // towards the column widths.
    rows.insert(rows.begin(), {"ID", "KIND", "NEXT", "REPEAT", "LOGS", "NOTE"});
    out = Table(rows);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kOk;
}

// As the Scheduler's pass removes a finished item: the job file first, then
// the record, and a job file only for an identifier that cannot leave the
// job folder. Under the pass lock, so that no pass has the item in hand.
int Remove(const Words& words, Backends& backends) {
  if (words.size() != 2) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const std::string& id = words[1];
  const std::string data = cEnvironment(backends.environment).DataPath();
  std::error_code error;
  // Looked at before the lock, so that a schedule that was never made needs no waiting.
  if (!std::filesystem::exists(data + kScheduledItemsFile, error)) {
    std::fprintf(stderr, "korvel: no item '%s' is scheduled\n", id.c_str());
    return kFailed;
  }
  // Declared before `records`, so it is destroyed after them: the lock is held until the records
  // are closed, on every way out.
  PassLock::Claim claim;
  if (!WaitForPassLock(data, claim)) return kBusy;
  auto records = backends.data_file.Open(data, kScheduledItemsFile, cDataFile::kOpenExisting, "");
  for (records->MoveFirst(); !records->Eof(); records->MoveNext()) {
    if (records->Value(item_field::kId) != FieldValue(id)) continue;
    // For an identifier that is no plain file name the file is left alone, but the record still
    // goes.
    if (IsPlainFileName(id)) {
      const std::string job_file = JobFilePath(data, id);
      // A job file that is not there is no error, so items without one can be removed too. On a
      // real error the record stays, and the command can be given again.
      if (std::filesystem::remove(job_file, error); error) {
        std::fprintf(stderr, "korvel: could not remove %s: %s; the item stays\n", job_file.c_str(),
                     error.message().c_str());
        return kFailed;
      }
    }
    records->Delete();
    return kOk;
  }
  std::fprintf(stderr, "korvel: no item '%s' is scheduled\n", id.c_str());
  return kFailed;
}

}  // namespace

// Add(), Remove() and RunPass() check their own word counts, while the two forms of "list" are
// told apart here. Errors raised by any of them are reported in this one place, and whatever
// matches no action gets the usage text.
int RunSchedule(const Words& words, Backends& backends) {
  const std::string action = words.empty() ? std::string() : words[0];
  try {
    if (action == "add") return Add(words, backends);
    if (action == "list" && words.size() == 1) return List(backends, false);
    if (action == "list" && words.size() == 2 && words[1] == "--tsv") return List(backends, true);
    if (action == "remove") return Remove(words, backends);
    if (action == "pass") return RunPass(words, backends);
  } catch (const RaisedError& error) {
    return ReportRaisedError(error);
  }
  std::fputs(kUsageText, stderr);
  return kUsage;
}

}  // namespace korvel::tool
