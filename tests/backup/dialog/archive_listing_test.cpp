// The texts the dialog shows about archives.
#include <gtest/gtest.h>

#include "backup/dialog/ArchiveListing.h"

namespace orisonary {
namespace {

// Only the day part reaches the name. The 0.75 fraction on the second date, a time of day, leaves
// it unchanged, and each field keeps two digits with a leading zero.
TEST(ArchiveListingTest, TheArchiveNameCarriesTheDayAsMonthDayYear) {
  EXPECT_EQ(BackupArchiveName(EncodeDate(2026, 12, 13)), "OrisonaryBU 12-13-26.bck");
  EXPECT_EQ(BackupArchiveName(EncodeDate(2003, 1, 2) + 0.75), "OrisonaryBU 01-02-03.bck");
}

TEST(ArchiveListingTest, TheSummaryRoundsKilobytesHalvesToEven) {
  struct Case {
    int64_t Total;
    const char* Text;
  };
  const Case cases[] = {
      {0, "Content: 3 files, 0 KB total"},    {512, "Content: 3 files, 0 KB total"},
      {1536, "Content: 3 files, 2 KB total"}, {2560, "Content: 3 files, 2 KB total"},
      {2561, "Content: 3 files, 3 KB total"}, {5000000000, "Content: 3 files, 4882812 KB total"},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchiveContentText(3, c.Total), c.Text) << c.Total;
}

// A well-formed line is a name, a tab, a packed stamp in decimal, "=" and a size. It becomes "name
// from M/D/YYYY, size bytes".
TEST(ArchiveListingTest, FileListLinesShowNameDateAndSize) {
  // 2026-12-13 10:20:30: (46 << 9 | 12 << 5 | 13) << 16 | (10 << 11 | 20 << 5 | 15).
  const int32_t stamp = ((46 << 9 | 12 << 5 | 13) << 16) | (10 << 11 | 20 << 5 | 15);
  const std::string stampText = std::to_string(stamp);
  struct Case {
    std::string Line;
    std::string Shown;
  };
  const Case cases[] = {
      {"/home/a/data/journal.bin\t" + stampText + "=70000", "/home/a/data/journal.bin from 12/13/2026, 70000 bytes"},
      // The text up to the first tab is the name, up to the first "=" the stamp.
      {"c:\\prog\\main.ini\t" + stampText + "=19=x", "c:\\prog\\main.ini\t" + stampText + "=19=x"},
      // Damaged lines are shown as they are.
      {"no tab=12", "no tab=12"},
      {"x\tnot a number=12", "x\tnot a number=12"},
      {"x\t0=12", "x\t0=12"},  // month 0
      {"x\t" + stampText + "=", "x\t" + stampText + "="},
      {"x=1\t" + stampText, "x=1\t" + stampText},
  };
  for (const Case& c : cases) EXPECT_EQ(FileIDDisplayLine(c.Line), c.Shown) << c.Line;
}

TEST(ArchiveListingTest, TheListIsSortedWithoutRegardToCase) {
  // An empty list yields one placeholder line rather than an empty vector.
  EXPECT_EQ(FileIDDisplayLines({}), std::vector<std::string>{"No extended file information in this archive"});
  EXPECT_EQ(FileIDDisplayLines({"b", "C", "a"}), (std::vector<std::string>{"a", "b", "C"}));
}

}  // namespace
}  // namespace orisonary
