// How the registry entry object talks to the store: the two-step query, the
// access it asks for, and that every key it opens is closed again.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/linux/registry/SqliteRegistryStore.h"
#include "base/RaisedError.h"
#include "shared/cRegistry.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// Passes every call on to the real store and writes down what was asked and
// answered.
class RecordingStore final : public RegistryStore {
 public:
  // Keeps only a reference, so the inner store must outlive this object.
  explicit RecordingStore(RegistryStore& inner) : inner_(inner) {}

  std::int32_t OpenKey(std::int32_t root, std::string_view path, std::uint32_t access,
                       RegistryKeyHandle* key) override {
    const auto status = inner_.OpenKey(root, path, access, key);
    Log("open access=" + std::to_string(access), status);
    // Only a successful open hands out a key that has to be closed, and *key is read only in that
    // case.
    if (status == reg::kSuccess) open_.insert(*key);
    return status;
  }
  std::int32_t CreateKey(std::int32_t root, std::string_view path, std::uint32_t access,
                         RegistryKeyHandle* key) override {
    const auto status = inner_.CreateKey(root, path, access, key);
    Log("create access=" + std::to_string(access), status);
    if (status == reg::kSuccess) open_.insert(*key);
    return status;
  }
  std::int32_t QueryValue(RegistryKeyHandle key, std::string_view name, std::uint32_t* type,
                          std::uint8_t* data, std::uint32_t* size) override {
    // *size goes in as the caller's buffer size and comes back as the value's size. It has to be
    // copied before the call, or the log would show the reported number twice.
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
    // Closing is not written to calls; it shows only through StillOpen. Erasing a handle that is
    // not in the set does nothing, so a surplus close would go unnoticed here.
    open_.erase(key);
    inner_.CloseKey(key);
  }
  std::uint32_t ExpandReferences(std::string_view source, char* destination,
                                         std::uint32_t capacity) const override {
    // Passed on without a log line, so reading an expandable value adds nothing to calls for the
    // expansion.
    return inner_.ExpandReferences(source, destination, capacity);
  }

  std::vector<std::string> calls;
  std::size_t StillOpen() const { return open_.size(); }

 private:
  void Log(const std::string& call, std::int32_t status) {
    calls.push_back(call + " -> " + std::to_string(status));
  }
  RegistryStore& inner_;
  std::set<RegistryKeyHandle> open_;
};

// The members build on each other in the order they are declared: the real store lies in the
// temporary folder, the recorder wraps it, and the entry talks only to the recorder.
class RegistryCallsTest : public ::testing::Test {
 protected:
  RegistryCallsTest() {
    entry_.SetClassKey(static_cast<std::int32_t>(RegistryRoot::kCurrentUser));
    entry_.SetSectionKey("Software\\Brenlo\\Korvel");
    entry_.SetValueKey("SchedulerPath");
  }
  testing::TempFolder folder_;
  SqliteRegistryStore real_{folder_.File("registry/"), folder_.File("autostart/")};
  RecordingStore store_{real_};
  cRegistry entry_{store_, "KVSdlr"};
};

TEST_F(RegistryCallsTest, AReadAsksForTypeAndSizeFirstThenForTheData) {
  entry_.SetValueType(reg::kSz);
  entry_.SetValue(std::string("/opt/korvel/KVSdlr"));  // 18 characters and the NUL
  // Drops the lines of the write above, so that the list holds the read alone.
  store_.calls.clear();

  EXPECT_EQ(entry_.Value(), Variant(std::string("/opt/korvel/KVSdlr")));
  // The first query states a size of 0 and learns that 19 bytes are needed; its status 234 is not
  // a failure to the entry but the cue to ask again with a buffer of 19. The text is returned
  // without the NUL, so 18 characters come back.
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
  // A value of no bytes fits a stated size of 0, so the first query already succeeds and there is
  // no second one.
  EXPECT_EQ(store_.calls, (std::vector<std::string>{"open access=1 -> 0",
                                                    "query stated=0 reported=0 -> 0"}));
}

TEST_F(RegistryCallsTest, AMissingKeyFailsTheOpenAndThenTheQuery) {
  // A type that no read here would produce, so the check for 77 below proves that a failed read
  // leaves the type alone.
  entry_.SetValueType(77);
  EXPECT_TRUE(IsEmpty(entry_.Value()));
  ASSERT_EQ(store_.calls.size(), 2u);
  EXPECT_EQ(store_.calls[0], "open access=1 -> 2");
  // The entry sends its query although the open failed. Only the stated size is checked, not the
  // status that comes back.
  EXPECT_NE(store_.calls[1].find("query stated=0"), std::string::npos);
  EXPECT_EQ(entry_.ValueType(), 77u);
  EXPECT_EQ(store_.StillOpen(), 0u);
}

TEST_F(RegistryCallsTest, WritesAndRemovalsOpenWithTheLimitedMaskAndCloseEveryKey) {
  entry_.SetValueType(reg::kDword);
  entry_.SetValue(std::int16_t{-1});
  entry_.DeleteValue();
  // The value went with the first removal, so the key still opens but the delete answers 2, and
  // the entry turns that into an error.
  EXPECT_THROW(entry_.DeleteValue(), RaisedError);
  entry_.SetValueType(reg::kMultiSz);
  EXPECT_THROW(entry_.SetValue(std::string("x")), RaisedError);

  // The 16-bit -1 is widened to a four-byte number before it is stored. The last line has no "set"
  // after it: the key is created before the entry finds that it cannot write text as this type.
  EXPECT_EQ(store_.calls, (std::vector<std::string>{
                              "create access=63 -> 0", "set type=4 size=4 -> 0",
                              "open access=63 -> 0", "delete -> 0",
                              "open access=63 -> 0", "delete -> 2",
                              "create access=63 -> 0"}));
  // Two of the four operations ended in an exception, so this also shows that the key is closed on
  // the way out of a throw.
  EXPECT_EQ(store_.StillOpen(), 0u);
}

}  // namespace
}  // namespace korvel
