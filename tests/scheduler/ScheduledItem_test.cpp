/*
 * Checks what a scheduled item stands for on disk: which identifiers may serve as file names,
 * where the job file and sent log lie, and that a stored item reads back with the same field
 * values.
 */
#include "scheduler/ScheduledItem.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/stores/SqliteDataFile.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

using namespace std::chrono;
using testing::TempFolder;

// Separators of either style and a zero byte are refused. ".." passes because the extension is
// added to it, which gives "...job", an ordinary name inside the folder. The zero byte needs the
// string built with its length.
TEST(IsPlainFileName, OnlyNamesThatStayInTheirFolder) {
  const struct {
    std::string id;
    bool plain;
  } cases[] = {
      {"news-1", true}, {"My weekly news", true},        {"..", true},
      {"", false},      {"../../etc/x", false},          {"a/b", false},
      {"a\\b", false},  {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.id), c.plain) << "'" << c.id << "'";
}

// The data folder is passed with its trailing slash, and a space in the identifier goes into the
// file name unchanged.
TEST(ScheduledItemFiles, JobFileAndSentLogInTheirFolders) {
  EXPECT_EQ(JobFolder("/d/"), "/d/scheduler/");
  EXPECT_EQ(JobFilePath("/d/", "news 1"), "/d/scheduler/news 1.job");
  EXPECT_EQ(SentLogPath("/d/", "news 1"), "/d/logs/send-news 1.log");
}

// The pass reads back what the tool adds: every field under its number, of its kind.
TEST(ScheduledItemFields, AddedItemReadsBackFieldByField) {
  TempFolder folder;
  ScheduledItem item;
  item.id = "news-1";
  item.note = "weekly";
  item.time = DateTime::FromTimeOfDay(hours{9} + minutes{30});
  item.date = DateTime::FromDate(year_month_day{year{2026}, month{12}, day{24}});
  item.repeats = true;
  item.interval = 2;
  item.unit = static_cast<std::int32_t>(IntervalUnit::kWeeks);
  item.keeps_logs = true;
  item.kind = kMailingItem;
  SqliteDataFile store;
  store.Open(folder.Path(), kScheduledItemsFile, cDataFile::kCreateIfMissing, "")
      ->AddNew(item.Fields());

  // The item is read through a second Open, not through the records object that added it.
  auto records = store.Open(folder.Path(), kScheduledItemsFile, cDataFile::kOpenExisting, "");
  ASSERT_EQ(records->RecordCount(), 1);
  records->MoveFirst();
  namespace f = item_field;
  EXPECT_EQ(records->Value(f::kId), FieldValue(std::string("news-1")));
  EXPECT_EQ(records->Value(f::kNote), FieldValue(std::string("weekly")));
  EXPECT_EQ(records->Value(f::kTime), FieldValue(item.time));
  EXPECT_EQ(records->Value(f::kDate), FieldValue(item.date));
  EXPECT_EQ(records->Value(f::kRepeats), FieldValue(true));
  EXPECT_EQ(records->Value(f::kInterval), FieldValue(std::int32_t{2}));
  // The plain 2 and 1 stand here on purpose of the file format: renumbering the unit or kind
  // constants would change what records already stored mean, and these lines would then fail.
  EXPECT_EQ(records->Value(f::kUnit), FieldValue(std::int32_t{2}));
  EXPECT_EQ(records->Value(f::kKeepsLogs), FieldValue(true));
  EXPECT_EQ(records->Value(f::kKind), FieldValue(std::int32_t{1}));
}

}  // namespace
}  // namespace korvel
