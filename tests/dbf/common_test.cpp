/*
 * Tests the shared helpers of the dbf layer: fixed-width number text, sign-free digit strings,
 * millisecond timestamps counted from year one, path completion, message formatting, language
 * driver lookups and the process-wide settings object. Each test calls the helpers directly with
 * literal inputs and checks exact results, including the cases that must raise EConvertError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dbf/DbfCommon.h"
#include "dbf/DbfLang.h"
#include "dbf/DbfStrings.h"
#include "platform/DateTime.h"

using namespace orisonary;

namespace {

std::string Padded(int64_t value, int width) {
  // The buffer is filled with '?' first, so any character the helper does not write shows up.
  std::string text(static_cast<size_t>(width), '?');
  Int64ToPaddedText(value, width, text.data());
  return text;
}

// When the value has more digits than the width, the sign stays in front and the lowest digits are
// kept: 12345 in 3 is "345", -5 in 4 is "-005".
TEST(DbfCommon, PaddedTextIsRightAlignedWithSignFirstAndKeepsLowDigits) {
  struct Case {
    int64_t value;
    int width;
    const char* text;
  } cases[] = {
      {0, 3, "000"}, {-7, 2, "-7"}, {123, 2, "23"}, {-5, 4, "-005"}, {42, 5, "00042"}, {12345, 3, "345"},
      {INT64_MIN, 20, "-9223372036854775808"}, {INT64_MAX, 19, "9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(Padded(c.value, c.width), c.text) << c.value;
  std::string text(4, '?');
  // The 32-bit form keeps the sign too: INT32_MIN's digits 2147483648 lose all but the last three,
  // giving "-648".
  IntToPaddedText(INT32_MIN, 4, text.data());
  EXPECT_EQ(text, "-648");
}

TEST(DbfCommon, DigitsHaveNoSign) {
  char digits[24];
  // The digit helpers write the magnitude only and return the count: -120 gives "120" and 3.
  ASSERT_EQ(IntToDigits(-120, digits), 3);
  EXPECT_EQ(std::string(digits, 3), "120");
  ASSERT_EQ(Int64ToDigits(0, digits), 1);
  EXPECT_EQ(digits[0], '0');
  // The padded width counts the sign: -100 needs 4 characters.
  EXPECT_EQ(PaddedTextWidth(-100), 4);
}

TEST(DbfCommon, TimeStampsCountMillisecondsFromYearOne) {
  // TDateTime 0.0 lies 59926521600000 ms after year one, that is 693594 days of 86400000 ms.
  EXPECT_EQ(DateTimeToTimeStampMs(0.0), 59926521600000.0);
  EXPECT_EQ(TimeStampMsToDateTime(59926521600000.0), 0.0);
  // 12:00:00.0006 rounds to the nearest millisecond.
  double noon = DateTimeToTimeStampMs(0.5 + 0.0006 / 86400.0);
  // 0.0006 s past noon rounds up to the next millisecond: 43200000 + 1 ms into the day.
  EXPECT_EQ(std::fmod(noon, 86400000.0), 43200001.0);
  TDateTime when = EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 16);
  EXPECT_NEAR(TimeStampMsToDateTime(DateTimeToTimeStampMs(when)), when, 1e-9);
  // Before 30 December 1899 the fraction still counts forward from midnight.
  TDateTime early = EncodeDate(1850, 1, 1) - 0.25;
  EXPECT_NEAR(TimeStampMsToDateTime(DateTimeToTimeStampMs(early)), early, 1e-9);
  // -700000 days is before year one, and -1 ms, 100 ms (inside day 0) and NaN are not valid
  // timestamps, so each raises EConvertError.
  EXPECT_THROW(DateTimeToTimeStampMs(-700000.0), EConvertError);
  EXPECT_THROW(TimeStampMsToDateTime(-1.0), EConvertError);
  EXPECT_THROW(TimeStampMsToDateTime(100.0), EConvertError);  // day 0
  EXPECT_THROW(TimeStampMsToDateTime(std::nan("")), EConvertError);
}

TEST(DbfCommon, FolderAndFilePathsAreCompletedAgainstTheBase) {
  // Folders always come back with a trailing slash; "." and ".." are resolved, and an absolute
  // folder ignores the base.
  EXPECT_EQ(ResolveFolderPath("/app/", "data"), "/app/data/");
  EXPECT_EQ(ResolveFolderPath("/app", "data/../x/."), "/app/x/");
  EXPECT_EQ(ResolveFolderPath("/anything", "/d/x"), "/d/x/");
  EXPECT_EQ(ResolveFolderPath("/anything", "/d/x/"), "/d/x/");
  EXPECT_EQ(ResolveFilePath("/app", "data/Prayer Categories.DBF"), "/app/data/Prayer Categories.DBF");
  EXPECT_EQ(ResolveFilePath("/app/", "t.dbf"), "/app/t.dbf");
  // Only a dot in the last path part starts an extension, so "/a.b/table" gets ".dbt" appended
  // rather than replacing ".b/table".
  EXPECT_EQ(ChangeFileExt("/a.b/table", ".dbt"), "/a.b/table.dbt");
  EXPECT_EQ(ChangeFileExt("/a/Prayer Categories.DBF", ".mdx"), "/a/Prayer Categories.mdx");
}

TEST(DbfCommon, MessagesAreFormatted) {
  EXPECT_EQ(FormatDbfMessage(STRING_INVALID_FIELD_COUNT, 4096), "Invalid field count: 4096 (must be between 1 and 4095).");
  EXPECT_EQ(FormatDbfMessage(STRING_FILE_NOT_FOUND, "x.dbf"), "Open: file not found: \"x.dbf\"");
  // The key violation text carries the index name on its own line at offset 45.
  EXPECT_EQ(std::string(STRING_KEY_VIOLATION).find("\r\nIndex: %s\r\n"), 45u);
}

TEST(DbfLang, DriverSearchFollowsTheIdRanges) {
  // FindLangId takes a code page, a locale and whether FoxPro drivers are wanted, and returns 0
  // when no driver matches.
  EXPECT_EQ(FindLangId(1252, 0x0809, false), 0x58);
  EXPECT_EQ(FindLangId(1252, 0x0409, false), 0);
  EXPECT_EQ(FindLangId(437, 0x0407, true), 0x5E);
  EXPECT_EQ(FindLangId(850, 0x0413, false), 0x0A);
  // Bits above the low 16 of the locale are ignored, so 0x10809 finds the same driver as 0x0809.
  EXPECT_EQ(FindLangId(1252, 0x10809, false), 0x58);  // a sort order in the high bits
}

TEST(DbfLang, DriverNamesAndBack) {
  EXPECT_EQ(GetLangNameFromCodePage(1252, 0x0809, false), "DBWINWE0");
  EXPECT_EQ(GetLangNameFromCodePage(868, 0x0402, false), "BGDB868");
  EXPECT_EQ(GetLangNameFromCodePage(1250, 0x0405, true), "FOX1250");
  EXPECT_EQ(GetLangNameFromCodePage(437, 0x0407, true), "FOXDE437");
  // A code page and locale with no driver give an empty name, matching the 0 that FindLangId
  // returns for them.
  EXPECT_EQ(GetLangNameFromCodePage(1252, 0x0409, false), "");
  EXPECT_EQ(GetLangIdFromLangName("DBWINWE0"), 0x58);
  EXPECT_EQ(GetLangIdFromLangName("DB437US0"), 0x1B);
  EXPECT_EQ(GetLangIdFromLangName("FOXDEWIN"), 0x61);
  EXPECT_EQ(GetLangIdFromLangName("DB862REW"), 0x85);
}

TEST(DbfLang, BadDriverNamesRaiseConversionErrors) {
  EXPECT_THROW(GetLangIdFromLangName("DBWIN"), EConvertError);
  EXPECT_THROW(GetLangIdFromLangName("DBXYZWE0"), EConvertError);
  EXPECT_THROW(GetLangIdFromLangName("FOX"), EConvertError);
}

TEST(DbfLang, CodePagesOfDriverNames) {
  EXPECT_EQ(GetCodePageFromLangName("DBHEBREW"), 1255);
  EXPECT_EQ(GetCodePageFromLangName("DB437US0"), 437);
  EXPECT_EQ(GetCodePageFromLangName("DBWINWE0"), 1252);
  EXPECT_EQ(GetCodePageFromLangName("FOXDEWIN"), 1252);
  EXPECT_EQ(GetCodePageFromLangName("FOXDE437"), 437);
  // Unknown names give code page 0; so does "BGDB868", though GetLangNameFromCodePage produces
  // that name for page 868.
  EXPECT_EQ(GetCodePageFromLangName("DBXYZ"), 0);
  EXPECT_EQ(GetCodePageFromLangName("BGDB868"), 0);
  EXPECT_EQ(LangRow(0x26).LangCodePage, 866);
  EXPECT_EQ(LangRow(0x30).LangCodePage, 0);
  // Header bytes: the generic code page marks, then drivers.
  EXPECT_EQ(GetCodePageFromLangId(0x01), 437);
  EXPECT_EQ(GetCodePageFromLangId(0x02), 850);
  EXPECT_EQ(GetCodePageFromLangId(0x03), 1252);
  EXPECT_EQ(GetCodePageFromLangId(0x26), 866);
  EXPECT_EQ(GetCodePageFromLangId(0x30), 0);
  // The marks 0x01 to 0x03 resolve to code pages by id, but the search by code page does not
  // return them.
  EXPECT_EQ(FindLangId(437, 0, false), 0);  // the marks are never found as drivers
}

TEST(DbfGlobals, SettingsAndInstalledPages) {
  TDbfGlobals& globals = DbfGlobals();
  // DbfGlobals returns the same object on every call, so these settings are shared by the whole
  // process.
  EXPECT_EQ(&globals, &DbfGlobals());
  EXPECT_EQ(globals.AnsiCodePage, 1252);
  EXPECT_EQ(globals.OemCodePage, 437);
  EXPECT_EQ(globals.CreateLocale, 0x0809u);
  EXPECT_FALSE(globals.CreateFoxNames);
  EXPECT_GT(globals.ComputerNameLength(), 0);
  EXPECT_TRUE(globals.IsCodePageInstalled(1252));
  EXPECT_TRUE(globals.IsCodePageInstalled(437));
  // dBase's own 867 (Kamenicky) and 868 have no converter here: not IBM 867/868.
  EXPECT_FALSE(globals.IsCodePageInstalled(867));
  EXPECT_FALSE(globals.IsCodePageInstalled(868));
  // Page 620 is also reported as not installed.
  EXPECT_FALSE(globals.IsCodePageInstalled(620));
}

}  // namespace
