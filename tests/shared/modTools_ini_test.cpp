/*
 * Checks ReadIniValue and WriteIniValue on real files in a temporary folder, going through
 * PosixProfileFiles. The tests put exact bytes into kv.dat or let WriteIniValue produce them, then
 * compare both the value read back and the raw file. The second look matters because reading gives
 * the default for an empty key as well as for a missing one.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/profile/PosixProfileFiles.h"
#include "shared/modTools.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using modTools::ReadIniValue;
using modTools::WriteIniValue;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// A folder that can't be opened counts as not empty, so a test that expects an empty folder fails
// if the folder itself is gone.
bool FolderIsEmpty(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return false;
  int entries = 0;
  while (readdir(listing) != nullptr) ++entries;
  closedir(listing);
  return entries == 2;  // "." and ".."
}

class IniValueTest : public ::testing::Test {
 protected:
  // Must stay declared before profiles_: members are initialised in declaration order, and
  // profiles_ is built from this folder's path.
  testing::TempFolder folder_;
  PosixProfileFiles profiles_{folder_.Path()};
};

TEST_F(IniValueTest, EmptyAndMissingValuesBothGiveTheDefault) {
  WriteFileBytes(folder_.File("kv.dat"),
                 "[Sec]\r\nEmpty=\r\nBlank=  \t\r\nQuoted=\"\"\r\nFull= x \r\nSingle='y'\r\n");
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Sec", "Empty", "dflt"},   {"Sec", "Blank", "dflt"},  {"Sec", "Quoted", "dflt"},
      {"Sec", "Missing", "dflt"}, {"Other", "Full", "dflt"}, {"Sec", "Full", "x"},
      {"sec", "single", "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", c.section, c.key, "dflt"), c.expected)
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Empty", ""), "");
}

TEST_F(IniValueTest, LongValuesArriveAsTheirFirst1023Bytes) {
  // The cut at 1023 falls inside the second run, so the expected result is 1000 times 'a' and 23
  // times 'b'. The file still holds all 1500 bytes, so the limit applies to reading, not to
  // writing.
  const std::string value = std::string(1000, 'a') + std::string(500, 'b');
  WriteIniValue(profiles_, "kv.dat", "Sec", "Long", value);
  EXPECT_EQ(ReadFileBytes(folder_.File("kv.dat")), "[Sec]\r\nLong=" + value + "\r\n");
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Long", "dflt"), value.substr(0, 1023));
}

TEST_F(IniValueTest, MissingFileGivesTheDefaultAndCreatesNothing) {
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Key", "dflt"), "dflt");
  EXPECT_EQ(ReadIniValue(profiles_, folder_.File("gone/kv.dat"), "Sec", "Key", "dflt"), "dflt");
  WriteIniValue(profiles_, "kv.dat", "Sec", "Key", std::nullopt);
  WriteIniValue(profiles_, folder_.File("gone/kv.dat"), "Sec", "Key", "v");
  EXPECT_TRUE(FolderIsEmpty(folder_.Path()));
}

TEST_F(IniValueTest, NoValueRemovesTheKeyAndAnEmptyOneWritesIt) {
  WriteFileBytes(folder_.File("kv.dat"), "[Sec]\r\nA=1\r\nKey=old\r\nB=2\r\n");

  WriteIniValue(profiles_, "kv.dat", "Sec", "Key", "");
  EXPECT_EQ(ReadFileBytes(folder_.File("kv.dat")), "[Sec]\r\nA=1\r\nKey=\r\nB=2\r\n");
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Key", "dflt"), "dflt");

  WriteIniValue(profiles_, "kv.dat", "Sec", "Key", std::nullopt);
  EXPECT_EQ(ReadFileBytes(folder_.File("kv.dat")), "[Sec]\r\nA=1\r\nB=2\r\n");

  // The key's old line is gone by now, so it is added at the end of the section, after B=2, not
  // back between A and B.
  WriteIniValue(profiles_, "kv.dat", "Sec", "Key", "new");
  EXPECT_EQ(ReadIniValue(profiles_, "kv.dat", "Sec", "Key", "dflt"), "new");
  EXPECT_EQ(ReadFileBytes(folder_.File("kv.dat")), "[Sec]\r\nA=1\r\nB=2\r\nKey=new\r\n");
}

}  // namespace
}  // namespace korvel
