/*
 * Tests the free helpers that read and write Main.ini in the program folder for strings, integers,
 * booleans, colours and date-times, the text forms they write, and the functions that find the
 * program folder and its files. SettingsFolders points ORISONARY_HOME at a temporary folder, so
 * each helper call here reaches that folder's Main.ini. The table tests replace or remove that
 * file before each row through Check. Most readers are expected to fall back to the caller's
 * default on a missing, empty, malformed or unreadable value without throwing. Writers throw
 * EIniFileException when the file or the text can't be stored.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Colors.h"
#include "platform/IniFile.h"
#include "platform/MyUnit.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingText.h"
#include "settings_env.h"

using namespace orisonary;
using namespace orisonary::testing;
using namespace std::string_literals;

namespace {

// The date written by the writer tests; its text form is the expected line.
const TDateTime kDec14 = EncodeDate(2026, 12, 14);
// A default kept apart from every date the files hold, so a fallback can be told from a real read.
const TDateTime kDefaultDate = EncodeDate(2000, 1, 1);

// One reader call on a given Main.ini (nullptr: no file) and its result,
// compared as text.
struct ReadCase {
  // The Main.ini contents for this row; nullptr leaves the folder without one.
  const char* file;
  // Runs after the file is in place and returns text, so one table type covers readers of any
  // result type.
  std::function<std::string()> call;
  std::string expected;
};

std::string Str(bool b) { return b ? "true" : "false"; }
std::string Str(int32_t n) { return std::to_string(n); }
// Dates are compared through their setting text, so a mismatch prints a readable date and not a
// raw number.
std::string Str(TDateTime d) { return DateTimeToSettingText(d); }

class SettingsHelpers : public SettingsFolders {
 protected:
  // Removing the file first keeps a nullptr row from seeing the previous row's file. The failure
  // message names the file contents and the row index.
  void Check(const ReadCase* begin, const ReadCase* end) {
    for (const ReadCase* c = begin; c != end; ++c) {
      std::filesystem::remove(MainIni());
      if (c->file) WriteFileBytes(MainIni(), c->file);
      EXPECT_EQ(c->call(), c->expected) << "file: " << (c->file ? c->file : "(none)") << " case "
                                        << (c - begin);
    }
  }
};

// Passes a whole C array of ReadCase rows to Check.
#define CHECK_TABLE(table) Check(std::begin(table), std::end(table))

TEST_F(SettingsHelpers, ReadIniString) {
  // String rows: lookups ignore case; the value comes back with its stored case and trimmed; an
  // empty value and an empty quoted value both give the default.
  const ReadCase cases[] = {
      {nullptr, [] { return ReadIniString("PANELS", "PICTURE", "NONE"); }, "NONE"},
      {"[PANELS]\r\nPICTURE=CLOUDS\r\n", [] { return ReadIniString("PANELS", "PICTURE", "NONE"); }, "CLOUDS"},
      {"[panels]\r\npicture=none\r\n", [] { return ReadIniString("PANELS", "PICTURE", "MARBLE"); }, "none"},
      {"[PANELS]\r\nPICTURE=\r\n", [] { return ReadIniString("PANELS", "PICTURE", "MARBLE"); }, "MARBLE"},
      {"[PANELS]\r\nPICTURE=\"\"\r\n", [] { return ReadIniString("PANELS", "PICTURE", "MARBLE"); }, "MARBLE"},
      {"[PANELS]\r\nCOLOR=clSilver\r\n", [] { return ReadIniString("PANELS", "COLOR", "CLSILVER"); }, "clSilver"},
      {"[Filters]\nPrayerCategory=False\n", [] { return ReadIniString("Filters", "PrayerCategory", "True"); },
       "False"},
      {"[Translation]\nTranslation= LORD_KJ \n", [] { return ReadIniString("translation", "TRANSLATION", ""); },
       "LORD_KJ"},
  };
  CHECK_TABLE(cases);
}

TEST_F(SettingsHelpers, ReadIniInteger) {
  auto sel = [] { return Str(ReadIniInteger("MIDI", "SELECTION", 502)); };
  // Unlike TIniFile::ReadInteger, this reader takes decimal only, so "$1F7" gives the default. A
  // leading '+' is accepted, both int32 limits read exactly, one past the maximum falls back, and
  // an inner blank falls back.
  const ReadCase cases[] = {
      {nullptr, sel, "502"},
      {"[MIDI]\r\nSELECTION=505\r\n", sel, "505"},
      {"[Midi]\r\nSELECTION=503\r\n", sel, "503"},
      {"[MIDI]\r\nSELECTION=12a\r\n", sel, "502"},
      {"[MIDI]\r\nSELECTION=\r\n", sel, "502"},
      {"[MIDI]\r\nSELECTION=-40\r\n", sel, "-40"},
      {"[MIDI]\r\nSELECTION=+7\r\n", sel, "7"},
      {"[MIDI]\r\nSELECTION=$1F7\r\n", sel, "502"},  // decimal only
      {"[MIDI]\r\nSELECTION=2147483647\r\n", sel, "2147483647"},
      {"[MIDI]\r\nSELECTION=-2147483648\r\n", sel, "-2147483648"},
      {"[MIDI]\r\nSELECTION=2147483648\r\n", sel, "502"},
      {"[MIDI]\r\nSELECTION=5 05\r\n", sel, "502"},
  };
  CHECK_TABLE(cases);
}

TEST_F(SettingsHelpers, ReadIniBool) {
  auto hints = [] { return Str(ReadIniBool("Hints", "Hints", true)); };
  auto wrap = [] { return Str(ReadIniBool("Report", "WordWrap", false)); };
  // Only "true" in any letter case, after trimming, reads as true. Any other present value, even
  // empty, "1" or "yes", reads as false; the default applies only when the key is missing.
  const ReadCase cases[] = {
      {nullptr, hints, "true"},
      {nullptr, wrap, "false"},
      {"[Hints]\nHints=False\n", hints, "false"},
      {"[Hints]\nHints=\n", hints, "false"},  // present but empty: false, not the default
      {"[Hints]\nHints=1\n", hints, "false"},
      {"[Hints]\nHints=yes\n", hints, "false"},
      {"[Report]\nWordWrap=true\n", wrap, "true"},
      {"[Report]\nWordWrap=True\n", wrap, "true"},
      {"[Report]\nWordWrap=TRUE\n", wrap, "true"},
      {"[Report]\nWordWrap= tRuE \n", wrap, "true"},
      {"[Report]\nWordWrap=TRUE1\n", wrap, "false"},
      // Written as GridLines, read as Gridlines.
      {"[Report]\r\nGridLines=False\r\n", [] { return Str(ReadIniBool("Report", "Gridlines", true)); }, "false"},
  };
  CHECK_TABLE(cases);
}

TEST_F(SettingsHelpers, ReadIniColor) {
  auto row = [] { return Str(ReadIniColor("GRIDROW", "COLOR1", clWhite)); };
  // Rows cover colour names in any letter case, and numbers with $, 0x or no prefix. $FFFFFFFF
  // reads as -1, and a value wider than 32 bits gives the default. The 0x0000FF row reads as
  // clRed's 255, so the low byte holds red.
  const ReadCase cases[] = {
      {nullptr, row, Str(clWhite)},
      {"[GRIDROW]\nCOLOR1=clRed\n", row, "255"},
      {"[GRIDROW]\nCOLOR1=CLSILVER\n", row, Str(0xC0C0C0)},
      {"[GRIDROW]\nCOLOR1=clmoneygreen\n", row, Str(clMoneyGreen)},
      {"[GRIDROW]\nCOLOR1=$00FF8000\n", row, Str(0xFF8000)},
      {"[GRIDROW]\nCOLOR1=16711680\n", row, Str(clBlue)},
      {"[GRIDROW]\nCOLOR1=0x0000FF\n", row, "255"},
      {"[GRIDROW]\nCOLOR1=$FFFFFFFF\n", row, "-1"},
      {"[GRIDROW]\nCOLOR1=\n", row, Str(clWhite)},
      {"[GRIDROW]\nCOLOR1=not a colour\n", row, Str(clWhite)},  // no exception in a handler
      {"[GRIDROW]\nCOLOR1=clRedd\n", row, Str(clWhite)},
      {"[GRIDROW]\nCOLOR1=$1234567890\n", row, Str(clWhite)},
  };
  CHECK_TABLE(cases);
}

TEST_F(SettingsHelpers, ReadIniDateTime) {
  auto last = [] { return Str(ReadIniDateTime("Backup", "Date", kDefaultDate)); };
  // Rows cover the written form with and without a time and the regional forms, with slashes read
  // month first and dots day first. Empty, unparsable and impossible dates give the default.
  const ReadCase cases[] = {
      {nullptr, last, "2000-01-01"},
      {"[Backup]\r\nDate=2026-12-14\r\n", last, "2026-12-14"},
      {"[Backup]\r\nDate=2026-12-14 15:04:05\r\n", last, "2026-12-14 15:04:05"},
      // The regional form of earlier versions (the test runs in the C locale:
      // month first).
      {"[Backup]\r\nDate=12/14/2026\r\n", last, "2026-12-14"},
      {"[Backup]\r\nDate=12/14/2026 3:04:05 PM\r\n", last, "2026-12-14 15:04:05"},
      {"[Backup]\r\nDate=14.12.2026 15:04:05\r\n", last, "2026-12-14 15:04:05"},
      {"[Backup]\r\nDate=\r\n", last, "2000-01-01"},
      {"[Backup]\r\nDate=yesterday\r\n", last, "2000-01-01"},  // no exception in the close handler
      {"[Backup]\r\nDate=2/30/2026\r\n", last, "2000-01-01"},
      {"[Backup]\r\nDate=13/14/2026\r\n", last, "2000-01-01"},
  };
  CHECK_TABLE(cases);
}

TEST_F(SettingsHelpers, WritersStoreThePlatformsTextForms) {
  struct Case {
    std::function<void()> write;
    const char* line;
  } cases[] = {
      {[] { WriteIniString("PANELS", "PICTURE", "none"); }, "PICTURE=none"},
      {[] { WriteIniInteger("Splitter", "MP8WIDTH", -12); }, "MP8WIDTH=-12"},
      {[] { WriteIniBool("Hints", "Hints", true); }, "Hints=TRUE"},
      {[] { WriteIniBool("Hints", "Hints", false); }, "Hints=False"},
      {[] { WriteIniColor("GRIDROW", "HighlightColor", 255); }, "HighlightColor=clRed"},
      {[] { WriteIniColor("PANELS", "COLOR", RGBColor(0xC0, 0xC0, 0xC0)); }, "COLOR=clSilver"},
      {[] { WriteIniColor("GRIDROW", "COLOR1", RGBColor(0x20, 0x40, 0x80)); }, "COLOR1=$00804020"},
      {[] { WriteIniColor("GRIDROW", "COLOR1", -2); }, "COLOR1=$FFFFFFFE"},
      {[] { WriteIniDateTime("Backup", "Date", kDec14); }, "Date=2026-12-14"},
      {[] { WriteIniDateTime("Backup", "Date", kDec14 + EncodeTime(9, 5, 7, 999)); }, "Date=2026-12-14 09:05:07"},
      {[] { WriteIniDateTime("Backup", "Date", EncodeDate(1, 1, 1)); }, "Date=0001-01-01"},
  };
  for (const Case& c : cases) {
    // Each row starts from no file, so its line follows a freshly written header.
    std::filesystem::remove(MainIni());
    c.write();
    std::string text = ReadFileBytes(MainIni());
    // Searching with CRLF on both sides proves the new file uses CRLF and that the line is whole,
    // directly after its header.
    EXPECT_NE(text.find("\r\n"s + c.line + "\r\n"), std::string::npos) << text;
  }
  // NaN and a value one day past the last supported date can't be given text, so the writer throws
  // EConvertError.
  EXPECT_THROW(WriteIniDateTime("Backup", "Date", NAN), EConvertError);
  EXPECT_THROW(WriteIniDateTime("Backup", "Date", EncodeDate(9999, 12, 31) + 1), EConvertError);
}

TEST_F(SettingsHelpers, ColoursRoundTrip) {
  // Every named colour plus extremes: -1, INT32_MIN, INT32_MAX and values with no name, which go
  // through the hex form.
  const TColor colours[] = {clBlack,  clMaroon, clGreen,      clOlive,     clNavy,  clPurple, clTeal,
                            clGray,   clSilver, clRed,        clLime,      clYellow, clBlue,  clFuchsia,
                            clAqua,   clWhite,  clMoneyGreen, clSkyBlue,   clCream, clMedGray,
                            0x123456, 1,        -1,           INT32_MIN,   INT32_MAX, 0x1FFFFFFF};
  for (TColor colour : colours) {
    WriteIniColor("GRIDROW", "COLOR2", colour);
    EXPECT_EQ(ReadIniColor("GRIDROW", "COLOR2", 0x777777), colour) << ColorToString(colour);
    // The conversion pair round-trips on its own as well, apart from the file.
    EXPECT_EQ(StringToColor(ColorToString(colour)), colour);
  }
  // The aliases of grey and silver read, but their main names are written.
  EXPECT_EQ(StringToColor("clLtGray"), clSilver);
  EXPECT_EQ(ColorToString(clSilver), "clSilver");
  // Unlike the reader, StringToColor throws on unknown text.
  EXPECT_THROW(StringToColor("blue-ish"), EConvertError);
}

TEST_F(SettingsHelpers, DatesRoundTripWhateverTheRegionalOrder) {
  // Cases include a time before the epoch, which is a negative value with a time part, the first
  // and last supported days, and a leap day.
  const TDateTime dates[] = {kDec14,
                             kDec14 + EncodeTime(23, 59, 59, 0),
                             EncodeDate(1899, 12, 30) + EncodeTime(12, 0, 0, 0),
                             EncodeDate(1850, 3, 4) - EncodeTime(6, 30, 0, 0),  // before the epoch
                             EncodeDate(1, 1, 1),
                             EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0),
                             EncodeDate(2024, 2, 29)};
  for (TDateTime date : dates) {
    WriteIniDateTime("Backup", "Date", date);
    EXPECT_EQ(ReadIniDateTime("Backup", "Date", 0), date) << Str(date);
    std::string text = ReadIniString("Backup", "Date", "");
    // The written text parses to the same value under every regional order, so the stored form
    // never depends on the locale.
    for (TDateOrder order : {TDateOrder::doMDY, TDateOrder::doDMY, TDateOrder::doYMD}) {
      TDateTime read = -1;
      EXPECT_TRUE(TrySettingTextToDateTime(text, order, read)) << text;
      EXPECT_EQ(read, date) << text;
    }
  }
  // Below a second is not kept, as the regional form never kept it.
  WriteIniDateTime("Backup", "Date", kDec14 + EncodeTime(1, 2, 3, 400));
  // Milliseconds are truncated on write, so the reread value lacks the 400 ms.
  EXPECT_EQ(ReadIniDateTime("Backup", "Date", 0), kDec14 + EncodeTime(1, 2, 3, 0));
}

TEST(SettingText, ReadsTheRegionalFormsOfEarlierVersions) {
  struct Case {
    const char* text;
    TDateOrder order;
    const char* expected;  // nullptr: not a date
  } cases[] = {
      {"12/14/2026", TDateOrder::doMDY, "2026-12-14"},
      {"14/12/2026", TDateOrder::doDMY, "2026-12-14"},
      {"03/04/2026", TDateOrder::doMDY, "2026-03-04"},
      {"03/04/2026", TDateOrder::doDMY, "2026-04-03"},
      {"14/12/2026", TDateOrder::doMDY, "2026-12-14"},  // only one reading is a date
      {"12/14/2026", TDateOrder::doDMY, "2026-12-14"},
      {"03.04.2026", TDateOrder::doMDY, "2026-04-03"},  // dots: day first
      {"26/12/14", TDateOrder::doYMD, "2026-12-14"},
      {"2026/12/14", TDateOrder::doDMY, "2026-12-14"},
      {"14-12-26", TDateOrder::doDMY, "2026-12-14"},
      {"1/2/99", TDateOrder::doMDY, "1999-01-02"},
      {"12/14/2026 12:00:00 AM", TDateOrder::doMDY, "2026-12-14"},
      {"12/14/2026 12:30:00 PM", TDateOrder::doMDY, "2026-12-14 12:30:00"},
      {"12/14/2026 3:04 pm", TDateOrder::doMDY, "2026-12-14 15:04:00"},
      {"12/14/2026 03:04:05AM", TDateOrder::doMDY, "2026-12-14 03:04:05"},
      {"14.12.2026 15:04:05", TDateOrder::doDMY, "2026-12-14 15:04:05"},
      {"  2026-12-14  ", TDateOrder::doMDY, "2026-12-14"},
      {"12/14/2026 13:00 PM", TDateOrder::doMDY, nullptr},
      {"12/14/2026 0:00 AM", TDateOrder::doMDY, nullptr},
      {"12/14/2026 25:00", TDateOrder::doMDY, nullptr},
      {"12/14/2026 10:7", TDateOrder::doMDY, nullptr},
      {"2026-12-14T10:00:00", TDateOrder::doMDY, nullptr},
      {"12/14", TDateOrder::doMDY, nullptr},
      {"12/14-2026", TDateOrder::doMDY, nullptr},
      {"12/14/20261", TDateOrder::doMDY, nullptr},
      {"0000-01-01", TDateOrder::doMDY, nullptr},
      {"13/13/2026", TDateOrder::doMDY, nullptr},
      {"", TDateOrder::doMDY, nullptr},
      {"12/14/2026 3:04:05 PM x", TDateOrder::doMDY, nullptr},
  };
  for (const Case& c : cases) {
    TDateTime value = 0;
    bool ok = TrySettingTextToDateTime(c.text, c.order, value);
    EXPECT_EQ(ok, c.expected != nullptr) << c.text;
    // The value is compared only for rows expected to parse.
    if (ok && c.expected) {
      EXPECT_EQ(DateTimeToSettingText(value), c.expected) << c.text;
    }
  }
}

TEST_F(SettingsHelpers, SectionsAndKeysMatchWithoutRegardToCase) {
  WriteIniInteger("MIDI", "SELECTION", 504);
  EXPECT_EQ(ReadIniInteger("Midi", "SELECTION", 502), 504);
  WriteIniBool("Midi", "ENABLED", true);
  EXPECT_TRUE(ReadIniBool("MIDI", "enabled", false));
  WriteIniBool("Report", "GridLines", false);
  WriteIniBool("Report", "Gridlines", true);
  // The [Midi] write lands under the [MIDI] header created first. The Gridlines write rewrites the
  // GridLines line and keeps its spelling. The file was new, so CRLF throughout.
  EXPECT_EQ(ReadFileBytes(MainIni()), "[MIDI]\r\nSELECTION=504\r\nENABLED=TRUE\r\n[Report]\r\nGridLines=TRUE\r\n");
}

TEST_F(SettingsHelpers, MainIniIsFoundWhateverItsCase) {
  // Only a lower-case main.ini exists, so the reader has to find it by case-insensitive lookup.
  WriteFileBytes(home_ + "main.ini", "[SortBy]\nSortBy=DATE_LAST_INDEX\n");
  EXPECT_EQ(ReadIniString("SortBy", "SortBy", "LORDS_ORD_INDEX"), "DATE_LAST_INDEX");
  WriteIniString("SortBy", "SortBy", "LORDS_ORD_INDEX");
  EXPECT_EQ(ReadFileBytes(home_ + "main.ini"), "[SortBy]\nSortBy=LORDS_ORD_INDEX\n");
  // The write went into the existing main.ini and created no second file.
  EXPECT_FALSE(std::filesystem::exists(home_ + "Main.ini"));
}

TEST_F(SettingsHelpers, ADamagedMainIniGivesDefaultsAndKeepsItsBytes) {
  // The s suffix keeps the embedded NULs, so the whole binary text, trailing zeros included, is
  // written.
  const std::string damaged = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR[\xFF\xFE=\x01]\n"s + std::string(300, '\0');
  WriteFileBytes(MainIni(), damaged);
  EXPECT_EQ(ReadIniString("PANELS", "PICTURE", "NONE"), "NONE");
  EXPECT_EQ(ReadIniInteger("Splitter", "MP8WIDTH", 100), 100);
  EXPECT_TRUE(ReadIniBool("Hints", "Hints", true));
  EXPECT_EQ(ReadIniColor("GRIDROW", "COLOR1", clWhite), clWhite);
  EXPECT_EQ(ReadIniDateTime("Backup", "Date", kDefaultDate), kDefaultDate);
  WriteIniDateTime("Backup", "Date", kDec14);
  std::string after = ReadFileBytes(MainIni());
  // The write appends to the damaged file and keeps its bytes as an exact prefix.
  EXPECT_EQ(after.substr(0, damaged.size()), damaged);
  EXPECT_EQ(ReadIniDateTime("Backup", "Date", kDefaultDate), kDec14);
}

TEST_F(SettingsHelpers, AMainIniThatCannotBeReadGivesDefaultsAndRefusesWrites) {
  std::filesystem::create_directory(MainIni());
  EXPECT_EQ(ReadIniString("PANELS", "PICTURE", "NONE"), "NONE");
  EXPECT_EQ(ReadIniDateTime("Backup", "Date", kDefaultDate), kDefaultDate);
  EXPECT_THROW(WriteIniBool("Hints", "Hints", true), EIniFileException);
  EXPECT_THROW(WriteIniColor("GRIDROW", "COLOR1", clRed), EIniFileException);
  // A directory in the file's place stays untouched after the refused writes.
  EXPECT_TRUE(std::filesystem::is_directory(MainIni()));
}

TEST_F(SettingsHelpers, RefusesAValueThatWouldInjectAKey) {
  WriteIniString("PANELS", "PICTURE", "MARBLE");
  // A CR LF in the value would start a new section, so the write is refused.
  EXPECT_THROW(WriteIniString("PANELS", "PICTURE", "x\r\n[Backup]\r\nDate=2099-01-01"), EIniFileException);
  EXPECT_THROW(WriteIniString("PANELS", "PIC=TURE", "x"), EIniFileException);
  // Both refused writes left the file as the first write made it.
  EXPECT_EQ(ReadFileBytes(MainIni()), "[PANELS]\r\nPICTURE=MARBLE\r\n");
  // '=' and '[' inside a value are plain text.
  WriteIniString("PANELS", "PICTURE", "[a]=b");
  EXPECT_EQ(ReadIniString("PANELS", "PICTURE", ""), "[a]=b");
}

// ---- the program's folder ----------------------------------------------------

TEST_F(SettingsHelpers, OrisonaryHomeNamesTheProgramsFolder) {
  // The folder ends in a slash, whether ORISONARY_HOME has one or not.
  EXPECT_EQ(ProgramFolder(), home_);
  EXPECT_EQ(MainIniFileName(), home_ + "Main.ini");
  ScopedEnv no_slash("ORISONARY_HOME", root_ + "/home");
  EXPECT_EQ(ProgramFolder(), home_);
  ScopedEnv empty("ORISONARY_HOME", "");
  // An empty ORISONARY_HOME counts as unset.
  EXPECT_EQ(ProgramFolder(), ExecutableFolder());  // root may write anywhere
}

TEST_F(SettingsHelpers, AReadOnlyInstallKeepsItsFilesInTheDataHome) {
  ScopedEnv home("HOME", root_ + "/user");
  {
    ScopedEnv data("XDG_DATA_HOME", root_ + "/data");
    // An absolute XDG_DATA_HOME is used and the Orisonary folder is created under it.
    EXPECT_EQ(DataHomeProgramFolder(), root_ + "/data/Orisonary/");
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "/data/Orisonary"));
  }
  // A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share.
  ScopedEnv relative("XDG_DATA_HOME", "relative");
  EXPECT_EQ(DataHomeProgramFolder(), root_ + "/user/.local/share/Orisonary/");
  struct stat st {};
  ASSERT_EQ(::stat((root_ + "/user/.local").c_str(), &st), 0);
  // Folders created on the way are private to the user, mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsHelpers, FilesAreFoundWithoutRegardToCase) {
  std::filesystem::create_directories(home_ + "Data");
  WriteFileBytes(home_ + "Data/Prayer Categories.DBF", "");
  WriteFileBytes(home_ + "MAIN.INI", "");
  WriteFileBytes(home_ + "main.ini", "");
  struct Case {
    const char* asked;
    std::string found;
  } cases[] = {
      {"data/prayer categories.dbf", home_ + "Data/Prayer Categories.DBF"},
      {"DATA/Prayer Categories.DBF", home_ + "Data/Prayer Categories.DBF"},
      {"Main.ini", home_ + "MAIN.INI"},  // first in byte order
      {"main.ini", home_ + "main.ini"},  // an exact match first
      {"data/journal.bin", home_ + "Data/journal.bin"},  // missing: kept as asked
      {"backups/x.bck", home_ + "backups/x.bck"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramFile(c.asked), c.found) << c.asked;
}

}  // namespace
