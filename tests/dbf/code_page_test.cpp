// Text of C fields between a table's code page and the program's ANSI code
// page: tables python3-dbf wrote in three DOS code pages read as ANSI, values
// the engine writes are read back by python3-dbfread in the table's encoding,
// index keys stay in the table's code page (searches, order, key expressions,
// a master's key), and double-byte text is never cut in two.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "DbfBuilder.h"
#include "DbfTestUtil.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexDefs.h"
#include "dbf/DbfTable.h"
#include "platform/DataSource.h"
#include "platform/Fields.h"

namespace orisonary::dbftest {
namespace {

using Texts = std::vector<std::string>;

class CodePageTest : public ScratchDir {
 protected:
  // Copies a fixture into the scratch folder as Name; a LanguageId of 0 or
  // more replaces the header's language byte.
  void CopyFixture(const std::string& fixture, const std::string& name, int languageId = -1) {
    std::string bytes = ReadAll(std::string(ORISONARY_TEST_DATA) + "/" + fixture);
    ASSERT_GT(bytes.size(), 32u);
    if (languageId >= 0) bytes[29] = static_cast<char>(languageId);
    WriteAll(Path(name), bytes);
  }

  void OpenTable(TDbfTable& table, const std::string& name, bool readOnly = false) {
    table.SetFilePath(dir_.string());
    table.SetTableName(name);
    table.ReadOnly = readOnly;
    table.Open();
  }

  static Texts Column(TDbfTable& table, const char* field) {
    Texts seen;
    for (table.First(); !table.Eof(); table.Next()) seen.push_back(table.FieldByName(field)->AsString());
    return seen;
  }

  // The bytes of record RecNo after its deletion flag, as the file holds them.
  static std::string StoredRecord(TDbfTable& table, int32_t recNo) {
    std::vector<uint8_t> record(static_cast<size_t>(table.DbfFile()->RecordSize()));
    table.DbfFile()->ReadRecord(recNo, record.data());
    return std::string(record.begin() + 1, record.end());
  }

  static void AppendName(TDbfTable& table, const std::string& name) {
    table.Append();
    table.FieldByName("NAME")->SetAsString(name);
    table.Post();
  }

  // python3-dbfread's reading of table Name in Encoding: a line per record,
  // NAME and CITY joined by '|', in UTF-8.
  std::string ReadWithDbfread(const std::string& name, const std::string& encoding) {
    WriteAll(Path("read.py"),
             "import sys, dbfread\n"
             "for r in dbfread.DBF(sys.argv[1], encoding=sys.argv[2], char_decode_errors='strict'):\n"
             "    print(r['NAME'] + '|' + r['CITY'])\n");
    return RunCommand("/usr/bin/python3 '" + Path("read.py") + "' '" + Path(name) + "' " + encoding);
  }
};

struct FixtureCase {
  const char* fixture;
  int languageId;  // -1: as python3-dbf wrote it
  int translationMode;
  Texts names, cities;
};

const FixtureCase kFixtures[] = {
    // python3-dbf's mark 0x01 for code page 437, the system's OEM page.
    {"oem437.dbf", -1, 2, {"caf\xE9", "na\xEFve \xBD", "box ?"}, {"Z\xFCrich", "\xC5re", ""}},
    // No driver: the table's text is in the system's OEM page.
    {"oem437.dbf", 0x00, 2, {"caf\xE9", "na\xEFve \xBD", "box ?"}, {"Z\xFCrich", "\xC5re", ""}},
    {"oem437.dbf", 0x1B, 2, {"caf\xE9", "na\xEFve \xBD", "box ?"}, {"Z\xFCrich", "\xC5re", ""}},  // DB437US0
    // Mark 0x02, code page 850: its o-slash is the cent sign of page 437.
    {"oem850.dbf", -1, 3, {"S\xF8ren", "S\xE3o"}, {"\xD8rsted", "Troms\xF8"}},
    // Driver 0x26, code page 866: Cyrillic has no ANSI characters.
    {"cyr866.dbf", -1, 3, {"???", "Tula"}, {"20\xB0" "C", "????"}},
};

TEST_F(CodePageTest, TablesWrittenInDosCodePagesReadAsAnsi) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.languageId));
    CopyFixture(c.fixture, "t.dbf", c.languageId);
    TDbfTable table;
    OpenTable(table, "t.dbf", true);
    EXPECT_EQ(table.TranslationMode(), c.translationMode);
    EXPECT_EQ(Column(table, "NAME"), c.names);
    EXPECT_EQ(Column(table, "CITY"), c.cities);
    // Comparisons with the program's own text meet ANSI on both sides.
    ASSERT_TRUE(table.Locate("NAME", Variant(c.names[1]), 0));
    EXPECT_EQ(table.FieldByName("CITY")->AsString(), c.cities[1]);
    table.OnFilterRecord = [&](TDataSet& ds, bool& accept) {
      accept = ds.FieldByName("NAME")->AsString() == c.names[0];
    };
    table.SetFiltered(true);
    EXPECT_EQ(Column(table, "CITY"), Texts{c.cities[0]});
  }
}

TEST_F(CodePageTest, CaseInsensitiveLocateUntransliteratedFieldsAndOwnTranslation) {
  CopyFixture("oem437.dbf", "t.dbf");
  TDbfTable table;
  OpenTable(table, "t.dbf", true);
  ASSERT_TRUE(table.Locate("CITY", Variant("z\xFCRICH"), loCaseInsensitive));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "caf\xE9");
  table.FieldByName("NAME")->Transliterate = false;  // the stored bytes as they are
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "caf\x82");
  table.OnTranslate = [](TDbfTable&, std::string_view text, bool toOem) {
    return (toOem ? "<" : ">") + std::string(text);
  };  // replaces the built-in conversion
  EXPECT_EQ(table.FieldByName("CITY")->AsString(), ">Z\x81rich");
}

TEST_F(CodePageTest, WrittenTextIsStoredInTheTablesCodePage) {
  if (!HasPythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  const std::string oem437 =
      "cr\u00E8me|Z\u00FCrich\nna\u00EFve \u00BD|\u00C5re\nbox \u256C|\nRen\u00E9e|20\u00B0C\n";
  struct Case {
    const char* fixture;
    int languageId;
    const char* encoding;
    std::string expected;  // UTF-8
  } cases[] = {
      // The records the engine leaves alone keep every byte, also those
      // that have no ANSI character.
      {"oem437.dbf", -1, "cp437", oem437},
      {"oem437.dbf", 0x00, "cp437", oem437},
      {"oem850.dbf", -1, "cp850", "cr\u00E8me|\u00D8rsted\nS\u00E3o|Troms\u00F8\nRen\u00E9e|20\u00B0C\n"},
      {"cyr866.dbf", -1, "cp866", "cr?me|20\u00B0C\nTula|\u0422\u0443\u043B\u0430\nRen?e|20\u00B0C\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.languageId));
    CopyFixture(c.fixture, "t.dbf", c.languageId);
    {
      TDbfTable table;
      OpenTable(table, "t.dbf");
      table.First();
      table.Edit();
      table.FieldByName("NAME")->SetAsString("cr\xE8me");
      table.Post();
      table.Append();
      table.FieldByName("NAME")->SetAsString("Ren\xE9" "e");
      table.FieldByName("CITY")->SetAsString("20\xB0" "C");
      table.Post();
    }
    EXPECT_EQ(ReadWithDbfread("t.dbf", c.encoding), c.expected);
  }
}

// A dBase III table without a driver, made by the engine: its text and its
// NDX keys are in the OEM page, where u-umlaut (81) sorts before e-acute (82)
// while in ANSI (FC, E9) it sorts after. A key expression another writer
// stored in that page is matched by the program's ANSI text of it.
TEST_F(CodePageTest, NdxKeysOfAnOemTableAreSearchedWithAnsiValues) {
  {
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName("t.dbf");
    table.TableLevel = 3;
    table.FieldDefs().Add("NAME", ftString, 10);
    table.Indexes().Add().IndexFile = "byname.ndx";
    table.Indexes().Items(0).SortField = "NAME";
    table.CreateTable();
  }
  TDbfTable table;
  table.Indexes().Add().IndexFile = "byname.ndx";
  table.Indexes().Items(0).SortField = "NAME";
  table.Exclusive = true;
  OpenTable(table, "t.dbf");
  ASSERT_EQ(table.TranslationMode(), 2);
  table.DbfFile()->OpenIndex(Path("accent.ndx"), "\"\x82\"+NAME", true, ixExpression);  // e-acute in page 437
  for (const char* name : {"cafe", "caf\xE9", "\xE9t\xE9", "\xFC" "ber"}) AppendName(table, name);
  EXPECT_EQ(StoredRecord(table, 2), "caf\x82      ");

  table.SetIndexName("byname.ndx");
  EXPECT_EQ(Column(table, "NAME"), (Texts{"cafe", "caf\xE9", "\xFC" "ber", "\xE9t\xE9"}));
  ASSERT_TRUE(table.SearchKeyValue(Variant("caf\xE9"), stEqual));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "caf\xE9");
  ASSERT_TRUE(table.Locate("NAME", Variant("\xE9t\xE9"), 0));  // the tag's expression: a key search
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "\xE9t\xE9");
  table.SetIndexName("accent.ndx");
  ASSERT_TRUE(table.Locate("\"\xE9\"+NAME", Variant("\xE9\xFC" "ber"), 0));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "\xFC" "ber");

  // A master in ANSI limits the OEM detail to its key.
  {
    TDbfTable create;
    create.SetFilePath(dir_.string());
    create.SetTableName("master.dbf");
    create.FieldDefs().Add("CODE", ftString, 10);
    create.CreateTable();
  }
  TDbfTable master;
  OpenTable(master, "master.dbf");
  ASSERT_EQ(master.TranslationMode(), 1);
  for (const char* code : {"caf\xE9", "\xFC" "ber"}) {
    master.Append();
    master.FieldByName("CODE")->SetAsString(code);
    master.Post();
  }
  TDataSource source;
  source.SetDataSet(&master);
  table.SetIndexName("byname.ndx");
  table.SetMasterSource(&source);
  table.SetMasterFields("CODE");
  master.First();
  EXPECT_EQ(Column(table, "NAME"), Texts{"caf\xE9"});
  master.Next();
  EXPECT_EQ(Column(table, "NAME"), Texts{"\xFC" "ber"});
}

// An MDX tag of a table whose driver has a locale orders the keys as the
// characters of the table's code page: e-acute (82 in page 437) beside e.
TEST_F(CodePageTest, MdxKeysOfAnOemDriverSortAsTheirCharacters) {
  CopyFixture("oem437.dbf", "t.dbf", 0x1B);  // DB437US0, English (US)
  {
    TDbfTable table;
    table.Exclusive = true;
    OpenTable(table, "t.dbf");
    for (const char* name : {"cafe", "cafz", "\xC9mile", "Emily"}) AppendName(table, name);
    table.DbfFile()->OpenIndex("BYNAME", "NAME", true, 0);
    table.DbfFile()->OpenIndex("ACCENT", "\"\x82\"+NAME", true, ixExpression);  // stored in page 437
  }
  TDbfTable table;
  table.SetIndexName("BYNAME");
  OpenTable(table, "t.dbf");
  ASSERT_EQ(table.Indexes().Count(), 2);
  EXPECT_EQ(table.Indexes().Items(1).SortField, "\"\xE9\"+NAME");  // shown in ANSI
  EXPECT_EQ(Column(table, "NAME"),
            (Texts{"box ?", "cafe", "caf\xE9", "cafz", "\xC9mile", "Emily", "na\xEFve \xBD"}));
  ASSERT_TRUE(table.SearchKeyValue(Variant("\xC9mile"), stEqual));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "\xC9mile");
  ASSERT_TRUE(table.Locate("NAME", Variant("caf\xE9"), 0));
  EXPECT_EQ(table.FieldByName("CITY")->AsString(), "Z\xFCrich");
  table.SetIndexName("ACCENT");
  ASSERT_TRUE(table.Locate(table.Indexes().Items(1).SortField, Variant("\xE9" "cafz"), 0));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "cafz");
}

TEST_F(CodePageTest, DoubleByteCharacterIsNeverCutAtTheEndOfAField) {
  TableDesc t;
  t.languageId = 0x13;  // code page 932
  t.fields = {{"NAME", 'C', 5}};
  t.records = {"     "};
  WriteAll(Path("jp.dbf"), BuildTable(t));
  TDbfTable table;
  OpenTable(table, "jp.dbf");
  ASSERT_EQ(table.TranslationMode(), 3);
  auto stored = [&](const std::string& value) {
    table.Edit();
    table.FieldByName("NAME")->SetAsString(value);
    table.Post();
    return StoredRecord(table, 1);
  };
  // The multiplication sign is two bytes in page 932.
  EXPECT_EQ(stored("ab\xD7"), "ab\x81\x7E ");
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "ab\xD7");
  EXPECT_EQ(stored("abcd\xD7"), "abcd ");
}

}  // namespace
}  // namespace orisonary::dbftest
