/*
 * Checks what cRegistry reads, writes, deletes and raises, against a real SqliteRegistryStore in a
 * temporary folder. The first fixture prepares and inspects values directly through the store,
 * bypassing the entry, so that a mistake in the entry's reading cannot hide one in its writing.
 * The second fixture puts a recorder between entry and store and compares the exact sequence of
 * calls. There, the log is cleared after a preparing write, since it keeps growing for as long as
 * the fixture lives.
 */
#include "shared/cRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/RaisedError.h"
#include "platform/linux/registry/SqliteRegistryStore.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// Signed, which is why the error descriptions below show this root as '-2147483647'.
constexpr auto kCurrentUser = static_cast<std::int32_t>(RegistryRoot::kCurrentUser);
constexpr const char* kKey = "Software\\Brenlo\\Korvel";
// Values under this path end up as files in the autostart folder and not in the registry folder,
// as the last cRegistryTest shows.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Takes the size explicitly so that zero bytes count. For "C:\\Tools\0" the size is 9: eight
// characters and the NUL that belongs to the stored value.
std::string Text(const char* bytes, std::size_t size) { return std::string(bytes, size); }

// The settings an entry carries, to show an error left them alone.
struct Settings {
  std::int32_t class_key;
  std::string section_key;
  std::string value_key;
  std::uint32_t value_type;
  Variant default_value;
  // The defaulted comparison covers every member, so a setting added to this struct is checked at
  // once, provided SettingsOf fills it in.
  bool operator==(const Settings&) const = default;
};

Settings SettingsOf(const cRegistry& entry) {
  return {entry.ClassKey(), entry.SectionKey(), entry.ValueKey(), entry.ValueType(),
          entry.Default()};
}

class cRegistryTest : public ::testing::Test {
 protected:
  // Stores raw bytes directly through the store, as another program would.
  void Store(const std::string& path, const std::string& name, std::uint32_t type,
             const std::string& bytes) {
    RegistryKeyHandle key = 0;
    // Creates the missing levels of the path too, so tests need not prepare the key. A failing
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(store_.CreateKey(kCurrentUser, path, reg::kKeyReadWrite, &key), reg::kSuccess);
    EXPECT_EQ(store_.SetValue(key, name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              static_cast<std::uint32_t>(bytes.size())),
              reg::kSuccess);
    store_.CloseKey(key);
  }

  struct Stored {
    std::uint32_t type = 0;
    std::string bytes;
  };
  // What the store holds, read directly; nothing when the value is missing.
  std::optional<Stored> Fetch(const std::string& path, const std::string& name) {
    RegistryKeyHandle key = 0;
    if (store_.OpenKey(kCurrentUser, path, reg::kKeyQueryValue, &key) != reg::kSuccess) {
      return std::nullopt;
    }
    Stored stored;
    // Values in these tests must fit into 256 bytes. The store refuses a query whose buffer is too
    // small, and Fetch would then report a value that does exist as missing.
    std::string buffer(256, '\0');
    auto size = static_cast<std::uint32_t>(buffer.size());
    const auto status = store_.QueryValue(key, name, &stored.type,
                                          reinterpret_cast<std::uint8_t*>(buffer.data()), &size);
    // Closed before the status is looked at, so the key is released whether or not the value was
    // found.
    store_.CloseKey(key);
    if (status != reg::kSuccess) return std::nullopt;
    // After the query, size holds the number of bytes stored, so the unused rest of the buffer is
    // cut off while zeros inside the value are kept.
    stored.bytes = buffer.substr(0, size);
    return stored;
  }

  // A fresh entry for each use, so no type or default taken over in one case can leak into the
  // next.
  cRegistry Entry(const std::string& path, const std::string& name, std::uint32_t type = 0) {
    cRegistry reg(store_, "KVSdlr");
    reg.SetClassKey(kCurrentUser);
    reg.SetSectionKey(path);
    reg.SetValueKey(name);
    reg.SetValueType(type);
    return reg;
  }

  TempFolder tmp_;
  std::string registry_ = tmp_.File("registry/");
  std::string autostart_ = tmp_.File("autostart/");
  // Must stay below tmp_ and the two paths, because members are initialized in the order of
  // declaration and this one uses both paths.
  SqliteRegistryStore store_{registry_, autostart_};
};

TEST_F(cRegistryTest, ValueConvertsByTheStoredTypeAndTakesItOver) {
  testing::ScopedEnv env;
  // Expansion draws on the process environment, so the variable must be set before the entry reads
  // the value; env is declared in the test and lasts until its end.
  env.Set("KORVEL_TEST_VAR", "/var/korvel");
  // The byte order follows the stored type: 05 00 00 00 as a plain number and 00 00 00 05 as a
  // big-endian one both give 5. Text loses one closing NUL and no more, so the five bytes a, 0, b,
  // 0, 0 of the multi-string become four. A reference to an unknown variable stays in the text as
  // it is.
  const struct {
    const char* name;
    std::uint32_t type;
    std::string bytes;
    Variant expected;
  } cases[] = {
      {"sz", reg::kSz, Text("C:\\Tools\0", 9), std::string("C:\\Tools")},
      {"dword", reg::kDword, Text("\x05\0\0\0", 4), std::int32_t{5}},
      {"negative dword", reg::kDword, Text("\xFF\xFF\xFF\xFF", 4), std::int32_t{-1}},
      {"big endian", reg::kDwordBigEndian, Text("\0\0\0\x05", 4), std::int32_t{5}},
      {"expand", reg::kExpandSz, Text("%KORVEL_TEST_VAR%\\Temp\0", 23),
       std::string("/var/korvel\\Temp")},
      {"expand unknown", reg::kExpandSz, Text("%KORVEL_NOT_SET_ANYWHERE%\0", 26),
       std::string("%KORVEL_NOT_SET_ANYWHERE%")},
      {"empty sz", reg::kSz, "", std::string()},
      {"sz without nul", reg::kSz, "abc", std::string("abc")},
      {"multi", reg::kMultiSz, Text("a\0b\0\0", 5), Text("a\0b\0", 4)},
      {"binary", reg::kBinary, Text("\x01\0\xFF", 3), Bytes{1, 0, 0xFF}},
      {"empty binary", reg::kBinary, "", Bytes{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store(kKey, c.name, c.type, c.bytes);
    // Type 99 matches none of the stored types, so the type check below passes only if the read
    // really took the stored type over.
    cRegistry entry = Entry(kKey, c.name, 99);
    EXPECT_EQ(entry.Value(), c.expected);
    EXPECT_EQ(entry.ValueType(), c.type);
  }
}

TEST_F(cRegistryTest, WhatCannotBeReadGivesTheDefaultAndKeepsTheType) {
  Store(kKey, "present", reg::kSz, "x");
  // Three ways to find nothing: the value is missing, the key is missing, or the path starts with
  // a backslash, which is not accepted even though the rest of it names an existing key.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {kKey, "missing"},
      {"Software\\Brenlo\\Missing", "present"},
      {"\\Software\\Brenlo\\Korvel", "present"},  // a bad path opens nothing
  };
  for (const auto& c : cases) {
    // The default comes back as it was set, whether empty or text, and is not converted to the
    // entry's binary type.
    for (const Variant& fallback : {Variant{}, Variant{std::string("fallback")}}) {
      cRegistry entry = Entry(c.path, c.name, reg::kBinary);
      entry.SetDefault(fallback);
      EXPECT_EQ(entry.Value(), fallback) << c.path << " " << c.name;
      EXPECT_EQ(entry.ValueType(), reg::kBinary);
    }
  }
}

TEST_F(cRegistryTest, SetValueStoresByValueType) {
  // For the two text types it is the text that decides: "%TEMP%\\x" holds a reference and is
  // stored as expandable, while "100%" with its single sign and "a%%b" with nothing between the
  // signs are stored as plain text, even when expandable was asked for. Numbers are stored lowest
  // byte first, so 0x01020304 becomes 04 03 02 01, and the big-endian type is written as an
  // ordinary number too. An empty text still stores its NUL, one byte.
  const struct {
    std::uint32_t value_type;
    Variant value;
    std::uint32_t stored_type;
    std::string stored;
  } cases[] = {
      {reg::kSz, std::string("C:\\Tools\\KVSdlr.exe"), reg::kSz,
       Text("C:\\Tools\\KVSdlr.exe\0", 20)},
      {reg::kSz, std::string("%TEMP%\\x"), reg::kExpandSz, Text("%TEMP%\\x\0", 9)},
      {reg::kExpandSz, std::string("100%"), reg::kSz, Text("100%\0", 5)},
      {reg::kSz, std::string("a%%b"), reg::kSz, Text("a%%b\0", 5)},
      {reg::kSz, std::int32_t{42}, reg::kSz, Text("42\0", 3)},
      {reg::kSz, std::string(), reg::kSz, Text("\0", 1)},
      {reg::kDword, std::int16_t{-1}, reg::kDword, Text("\xFF\xFF\xFF\xFF", 4)},
      {reg::kDword, std::int32_t{0}, reg::kDword, Text("\0\0\0\0", 4)},
      {reg::kDword, std::int32_t{0x01020304}, reg::kDword, Text("\x04\x03\x02\x01", 4)},
      {reg::kDwordBigEndian, std::int32_t{5}, reg::kDword, Text("\x05\0\0\0", 4)},
      {reg::kBinary, Bytes{1, 0, 2}, reg::kBinary, Text("\x01\0\x02", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToText(c.value));
    // All cases write to the same name, so each one also shows that the type and bytes of the case
    // before are fully replaced.
    Entry(kKey, "Name", c.value_type).SetValue(c.value);
    const auto stored = Fetch(kKey, "Name");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, c.stored_type);
    EXPECT_EQ(stored->bytes, c.stored);
  }
}

TEST_F(cRegistryTest, ANumberTypeGivenTextWritesNothingAndRaisesNothing) {
  for (const std::uint32_t type : {reg::kDword, reg::kDwordBigEndian}) {
    cRegistry entry = Entry(kKey, "Count", type);
    // Text is not parsed for a number type, not even "5". Unlike the mismatches in
    // FailedWritesRaiseAndLeaveTheSettingsAlone, this one is silent, so a caller gets no sign that
    // nothing was stored.
    EXPECT_NO_THROW(entry.SetValue(std::string("5")));
    EXPECT_FALSE(Fetch(kKey, "Count").has_value());
  }
}

TEST_F(cRegistryTest, WritingCreatesEveryLevelOfTheKeyPath) {
  const std::string deep = std::string(kKey) + "\\New\\Deeper";
  Entry(deep, "v", reg::kSz).SetValue(std::string("x"));
  const std::vector<std::string> levels = {"Software", "Software\\Brenlo", kKey,
                                           std::string(kKey) + "\\New", deep};
  for (const auto& path : levels) {
    RegistryKeyHandle key = 0;
    // Each level must open as a key of its own, from "Software" down to the full path, although
    // only the deepest one received a value.
    EXPECT_EQ(store_.OpenKey(kCurrentUser, path, reg::kKeyQueryValue, &key), reg::kSuccess) << path;
    store_.CloseKey(key);
  }
  // Written as "v" and fetched as "V": value names ignore letter case.
  EXPECT_EQ(Fetch(deep, "V")->bytes, Text("x\0", 2));
}

TEST_F(cRegistryTest, AReadExpandableValueMakesTheNextWriteFollowTheTextRules) {
  Store(kKey, "Path", reg::kExpandSz, Text("%HOME%\\x\0", 9));
  cRegistry entry = Entry(kKey, "Path", reg::kBinary);
  // Called only for its side effect of replacing the entry's binary type with the stored one.
  // Without it the write below would raise, because text does not go into a binary value.
  entry.Value();
  ASSERT_EQ(entry.ValueType(), reg::kExpandSz);
  entry.SetValue(std::string("plain"));
  // The type taken over does not stick: "plain" holds no reference, so the stored value turns from
  // expandable into plain text.
  EXPECT_EQ(Fetch(kKey, "Path")->type, reg::kSz);
  EXPECT_EQ(Fetch(kKey, "Path")->bytes, Text("plain\0", 6));
}

TEST_F(cRegistryTest, FailedWritesRaiseAndLeaveTheSettingsAlone) {
  // The highest bit is set, so as a signed 32-bit number this is negative: -2147194455.
  const auto write_failed = static_cast<std::int32_t>(0x800469A9u);
  // Types the entry cannot write raise write_failed with the settings and the value in the
  // description. Text for a binary value is a different error, 26001, with an empty source and
  // description.
  const struct {
    std::uint32_t type;
    Variant value;
    std::int32_t number;
    std::string source;
    std::string description;
  } cases[] = {
      {reg::kMultiSz, std::string("text"), write_failed, "KVSdlr.cRegistry",
       "Failed to set registry value Key: '-2147483647',Section: 'Software\\Brenlo\\Korvel',"
       "Key: 'Name' to value: 'text'"},
      {reg::kNone, std::int32_t{7}, write_failed, "KVSdlr.cRegistry",
       "Failed to set registry value Key: '-2147483647',Section: 'Software\\Brenlo\\Korvel',"
       "Key: 'Name' to value: '7'"},
      {reg::kBinary, std::string("text"), 26001, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    cRegistry entry = Entry(kKey, "Name", c.type);
    // Gives the default a value, so the comparison of settings would notice an error path that
    // cleared it.
    entry.SetDefault(std::string("d"));
    const Settings before = SettingsOf(entry);
    try {
      entry.SetValue(c.value);
      // Records the failure without leaving the test, so the checks after the catch still run.
      ADD_FAILURE() << "no error raised";
    } catch (const RaisedError& error) {
      EXPECT_EQ(error.Number(), c.number);
      EXPECT_EQ(error.Source(), c.source);
      EXPECT_EQ(error.Description(), c.description);
    }
    EXPECT_EQ(SettingsOf(entry), before);
    // Asks only about the value: a refused write may already have created the key, as the recorded
    // calls further down show.
    EXPECT_FALSE(Fetch(kKey, "Name").has_value());
  }
}

TEST_F(cRegistryTest, DeleteValueRemovesTheValueOrRaises) {
  Store(kKey, "Old", reg::kSz, "x");
  // Stored as "Old" and removed as "OLD", so removal ignores letter case as well.
  EXPECT_TRUE(Entry(kKey, "OLD").DeleteValue());
  EXPECT_FALSE(Fetch(kKey, "Old").has_value());

  // The first path exists but has lost its value in the removal above; the second key was never
  // created. Both raise the same number, and only the description tells which step failed.
  const struct {
    const char* path;
    std::string description;
  } cases[] = {
      {kKey,
       "Failed to delete registry Key: '-2147483647',Section: 'Software\\Brenlo\\Korvel',"
       "Key: 'Old"},
      {"Software\\Brenlo\\Nothing",
       "Failed to open key '-2147483647',Section: 'Software\\Brenlo\\Nothing' for delete access"},
  };
  for (const auto& c : cases) {
    cRegistry entry = Entry(c.path, "Old", reg::kSz);
    const Settings before = SettingsOf(entry);
    try {
      entry.DeleteValue();
      ADD_FAILURE() << "no error raised for " << c.path;
    } catch (const RaisedError& error) {
      EXPECT_EQ(error.Number(), 26001);
      EXPECT_EQ(error.Source(), "KVSdlr.cRegistry");
      EXPECT_EQ(error.Description(), c.description);
    }
    EXPECT_EQ(SettingsOf(entry), before);
  }
}

TEST_F(cRegistryTest, ACorruptHiveReadsAsDefaultAndRefusesWritesUntouched) {
  // Made by hand because the store does not create this folder when it is constructed, and the
  // damaged file must be in place before the first access.
  std::filesystem::create_directories(registry_);
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  const std::string hive = registry_ + "HKEY_CURRENT_USER.db";
  WriteFileBytes(hive, noise);

  cRegistry entry = Entry(kKey, "Name", reg::kSz);
  entry.SetDefault(std::int32_t{3});
  // An unreadable hive is treated like a missing value: the default is returned, a number here
  // even though the entry's type is text, and nothing is raised.
  EXPECT_EQ(entry.Value(), Variant{std::int32_t{3}});
  EXPECT_EQ(entry.ValueType(), reg::kSz);
  try {
    entry.SetValue(std::string("v"));
    ADD_FAILURE() << "no error raised";
  } catch (const RaisedError& error) {
    // The description is the one for a failed write, but the number is 26001 and not the
    // write_failed of a type that cannot be written, so callers can tell the two apart by number.
    EXPECT_EQ(error.Number(), 26001);
    EXPECT_EQ(error.Source(), "KVSdlr.cRegistry");
    EXPECT_EQ(error.Description(),
              "Failed to set registry value Key: '-2147483647',Section: 'Software\\Brenlo\\Korvel',"
              "Key: 'Name' to value: 'v'");
  }
  // The damaged file must stay byte for byte as it was, so that a failed write destroys nothing
  // that might still be recovered. SQLite names its rollback journal after the database with
  // "-journal" added; none may be left behind.
  EXPECT_EQ(ReadFileBytes(hive), noise);
  EXPECT_FALSE(std::filesystem::exists(hive + "-journal"));
}

TEST_F(cRegistryTest, LoadAtStartupRoundTripsThroughTheAutostartFolder) {
  const std::string program = tmp_.File("bin/KVSdlr");
  std::filesystem::create_directories(tmp_.File("bin"));
  WriteFileBytes(program, "");
  const std::string entry_file = autostart_ + "Korvel Scheduler.desktop";

  // The value name gives the file its name, "Korvel Scheduler.desktop".
  Entry(kRunKey, "Korvel Scheduler", reg::kSz).SetValue(program);
  EXPECT_TRUE(std::filesystem::exists(entry_file));

  // Differs from the written path in letter case and in a closing backslash, and from the name in
  // letter case, and must still find the same entry. Its type starts at 0, so the text type below
  // comes from the read.
  cRegistry reader =
      Entry("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\", "korvel scheduler");
  EXPECT_EQ(reader.Value(), Variant{program});
  EXPECT_EQ(reader.ValueType(), reg::kSz);

  EXPECT_TRUE(Entry(kRunKey, "Korvel Scheduler").DeleteValue());
  EXPECT_FALSE(std::filesystem::exists(entry_file));
  // No default was set, so a missing value gives the empty Variant.
  EXPECT_EQ(Entry(kRunKey, "Korvel Scheduler").Value(), Variant{});
  // Neither the write, the reads nor the removal touched the registry folder; it would exist if
  // any of them had opened a hive for writing.
  EXPECT_FALSE(std::filesystem::exists(registry_));
}

// How the registry entry object talks to the store: the two-step query, the
// access it asks for, and that every key it opens is closed again.

// Passes every call on to the real store and writes down what was asked and
// answered.
class RecordingStore final : public RegistryStore {
 public:
  // The wrapped store is only borrowed: it does the real work, and it has to live longer than the
  // recorder.
  explicit RecordingStore(RegistryStore& inner) : inner_(inner) {}

  std::int32_t OpenKey(std::int32_t root, std::string_view path, std::uint32_t access,
                       RegistryKeyHandle* key) override {
    const auto status = inner_.OpenKey(root, path, access, key);
    Log("open access=" + std::to_string(access), status);
    // A failed open must not add a key, or StillOpen would count something the entry has no duty
    // to close.
    if (status == reg::kSuccess) open_.insert(*key);
    return status;
  }
  std::int32_t CreateKey(std::int32_t root, std::string_view path, std::uint32_t access,
                         RegistryKeyHandle* key) override {
    // The real call comes first because its status is part of the log line.
    const auto status = inner_.CreateKey(root, path, access, key);
    Log("create access=" + std::to_string(access), status);
    if (status == reg::kSuccess) open_.insert(*key);
    return status;
  }
  std::int32_t QueryValue(RegistryKeyHandle key, std::string_view name, std::uint32_t* type,
                          std::uint8_t* data, std::uint32_t* size) override {
    // Copied before the call because the store overwrites *size. A query with no buffer for a
    // 19-byte value is logged as stated=0 reported=19.
    const std::string stated = std::to_string(*size);
    const auto status = inner_.QueryValue(key, name, type, data, size);
    Log("query stated=" + stated + " reported=" + std::to_string(*size), status);
    return status;
  }
  std::int32_t SetValue(RegistryKeyHandle key, std::string_view name, std::uint32_t type,
                        const std::uint8_t* data, std::uint32_t size) override {
    const auto status = inner_.SetValue(key, name, type, data, size);
    Log("set type=" + std::to_string(type) + " size=" + std::to_string(size), status);
    return status;
  }
  std::int32_t DeleteValue(RegistryKeyHandle key, std::string_view name) override {
    const auto status = inner_.DeleteValue(key, name);
    Log("delete", status);
    return status;
  }
  void CloseKey(RegistryKeyHandle key) override {
    // Forgets the handle before the real store releases it. No log line is written, so the
    // expected lists below contain no closes.
    open_.erase(key);
    inner_.CloseKey(key);
  }
  std::uint32_t ExpandReferences(std::string_view source, char* destination,
                                         std::uint32_t capacity) const override {
    return inner_.ExpandReferences(source, destination, capacity);
  }

  std::vector<std::string> calls;
  std::size_t StillOpen() const { return open_.size(); }

 private:
  void Log(const std::string& call, std::int32_t status) {
    calls.push_back(call + " -> " + std::to_string(status));
  }
  RegistryStore& inner_;
  // Holds the handles that were given out and not yet closed; an empty set after an operation
  // means that nothing leaked.
  std::set<RegistryKeyHandle> open_;
};

class RegistryCallsTest : public ::testing::Test {
 protected:
  RegistryCallsTest() {
    entry_.SetClassKey(static_cast<std::int32_t>(RegistryRoot::kCurrentUser));
    entry_.SetSectionKey("Software\\Brenlo\\Korvel");
    entry_.SetValueKey("SchedulerPath");
  }
  // Declared from the inside out, each member using the one above it, and therefore destroyed from
  // the entry back to the folder.
  testing::TempFolder folder_;
  SqliteRegistryStore real_{folder_.File("registry/"), folder_.File("autostart/")};
  RecordingStore store_{real_};
  cRegistry entry_{store_, "KVSdlr"};
};

TEST_F(RegistryCallsTest, AReadAsksForTypeAndSizeFirstThenForTheData) {
  entry_.SetValueType(reg::kSz);
  entry_.SetValue(std::string("/opt/korvel/KVSdlr"));  // 18 characters and the NUL
  // The write above logged a create and a set, which are not part of what this test compares.
  store_.calls.clear();

  EXPECT_EQ(entry_.Value(), Variant(std::string("/opt/korvel/KVSdlr")));
  // One open serves both queries. The second states exactly the 19 bytes the first one reported,
  // so the buffer is sized from the store's answer and not from a guess.
  EXPECT_EQ(store_.calls, (std::vector<std::string>{"open access=1 -> 0",
                                                    "query stated=0 reported=19 -> 234",
                                                    "query stated=19 reported=19 -> 0"}));
  EXPECT_EQ(store_.StillOpen(), 0u);
}

TEST_F(RegistryCallsTest, AnEmptyValueAnswersTheFirstQueryWithSuccess) {
  entry_.SetValueType(reg::kBinary);
  entry_.SetValue(Bytes{});
  store_.calls.clear();

  EXPECT_EQ(entry_.Value(), Variant(Bytes{}));
  // Zero bytes are complete after the first answer, so asking again with a buffer would be wasted;
  // a second line here would mean the entry no longer stops on success.
  EXPECT_EQ(store_.calls, (std::vector<std::string>{"open access=1 -> 0",
                                                    "query stated=0 reported=0 -> 0"}));
}

TEST_F(RegistryCallsTest, AMissingKeyFailsTheOpenAndThenTheQuery) {
  entry_.SetValueType(77);
  EXPECT_TRUE(IsEmpty(entry_.Value()));
  // Fatal, because the two lines below index into the list.
  ASSERT_EQ(store_.calls.size(), 2u);
  EXPECT_EQ(store_.calls[0], "open access=1 -> 2");
  EXPECT_NE(store_.calls[1].find("query stated=0"), std::string::npos);
  EXPECT_EQ(entry_.ValueType(), 77u);
  // The failed open gave out no key, so there is nothing left to close.
  EXPECT_EQ(store_.StillOpen(), 0u);
}

TEST_F(RegistryCallsTest, WritesAndRemovalsOpenWithTheLimitedMaskAndCloseEveryKey) {
  entry_.SetValueType(reg::kDword);
  entry_.SetValue(std::int16_t{-1});
  // Removes the number just written, so the second removal finds the key but no value.
  entry_.DeleteValue();
  EXPECT_THROW(entry_.DeleteValue(), RaisedError);
  entry_.SetValueType(reg::kMultiSz);
  EXPECT_THROW(entry_.SetValue(std::string("x")), RaisedError);

  // Read in pairs: each write creates its key and then sets, each removal opens its key and then
  // deletes. The last create stands alone because text is refused for this type before anything is
  // set.
  EXPECT_EQ(store_.calls, (std::vector<std::string>{
                              "create access=63 -> 0", "set type=4 size=4 -> 0",
                              "open access=63 -> 0", "delete -> 0",
                              "open access=63 -> 0", "delete -> 2",
                              "create access=63 -> 0"}));
  EXPECT_EQ(store_.StillOpen(), 0u);
}

}  // namespace
}  // namespace korvel
