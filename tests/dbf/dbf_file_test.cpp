/*
 * Tests of TDbfFile, the engine's layer that creates, opens and checks dBase table files. Each
 * test writes a table to t.dbf in a scratch directory, either as bytes from BuildTable or through
 * Create. It then opens the file in a chosen mode and checks header bytes, field definitions,
 * record counts or the exact message of the error raised. The checks cover the dBase III, IV and 7
 * layouts, FoxPro version bytes, damaged headers, dBase 7 field properties, memo files, and shared
 * and exclusive access. Both anonymous namespaces use the same fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "DbfBuilder.h"
#include "DbfTestUtil.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfLang.h"
#include "platform/ByteOrder.h"

using namespace orisonary;
using orisonary::dbftest::BuildTable;
using orisonary::dbftest::FieldDesc;
using orisonary::dbftest::ReadAll;
using orisonary::dbftest::TableDesc;
using orisonary::dbftest::WriteAll;

namespace {

// Every test uses the single path t.dbf, so each Open or Create replaces whatever an earlier step
// of the same test left there.
class DbfFileTest : public dbftest::ScratchDir {
 protected:
  // Writes the bytes first, so the opened object always reads exactly what the test built; the
  // default mode never writes repairs back.
  std::unique_ptr<TDbfFile> Open(const std::string& bytes, TPagedFileMode mode = opReadOnly) {
    WriteAll(Path("t.dbf"), bytes);
    return OpenExisting(mode);
  }
  // The mode must be set before OpenFile, since it decides whether header repairs reach the disk.
  // Tests that check the bytes on disk afterwards call CloseFile themselves.
  std::unique_ptr<TDbfFile> OpenExisting(TPagedFileMode mode = opReadOnly) {
    auto file = std::make_unique<TDbfFile>(Path("t.dbf"));
    file->SetMode(mode);
    file->OpenFile();
    return file;
  }
  // Creates t.dbf at Level from the definitions and closes it.
  std::string Create(TTableVersion level, const TDbfFieldDefs& defs) {
    // FinishCreate writes the header from the definitions and makes any memo file with extension
    // .dbt and 512-byte blocks. The returned bytes are read after CloseFile, so they hold the
    // finished file.
    TDbfFile file(Path("t.dbf"));
    file.SetMode(opCreateExclusive);
    file.SetTableVersion(level);
    file.OpenFile();
    file.FinishCreate(defs, ".dbt", 512);
    file.CloseFile();
    return ReadAll(Path("t.dbf"));
  }
  // Passes only for an EDbfError whose Message equals the text exactly. An open that returns
  // normally fails the test, and any other exception type escapes and fails it too.
  static void ExpectInvalid(const std::function<void()>& open, const std::string& message) {
    try {
      open();
      FAIL() << "no error; wanted " << message;
    } catch (const EDbfError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
};

// Header bytes 1..3 carry the date of the last write; the golden bytes leave them 0.
std::string WithoutDate(std::string bytes) {
  // Byte 1 holds the year; GoldenHeadersOfTheThreeLevels checks it against today's date
  // separately.
  bytes[1] = bytes[2] = bytes[3] = 0;
  return bytes;
}

// One field descriptor: 32 bytes for dBase III/IV (type at 11, size at 16, decimals at 17) or 48
// for dBase 7 (type at 32, size at 33, decimals at 34). The name is copied as given, so callers
// pass it in capitals, e.g. "QTY" then zeros, 'N' at 11, 5 at 16, 2 at 17.
std::string Descriptor(const std::string& name, char letter, int size, int decimals, bool dBase7) {
  std::string d(dBase7 ? 48 : 32, '\0');
  d.replace(0, name.size(), name);
  d[dBase7 ? 32 : 11] = letter;
  d[dBase7 ? 33 : 16] = static_cast<char>(size);
  d[dBase7 ? 34 : 17] = static_cast<char>(decimals);
  return d;
}

// The names are given in lower case but the golden headers expect capitals. The date has no size
// and gets 8, so records take 1 + 20 + 5 + 8 = 34 bytes.
TDbfFieldDefs& ThreeFields(TDbfFieldDefs& defs) {
  defs.AddFieldDef("name", 'C', 20);
  defs.AddFieldDef("qty", 'N', 5, 2);
  defs.AddFieldDef("born", 'D');
  return defs;
}

TEST_F(DbfFileTest, GoldenHeadersOfTheThreeLevels) {
  const std::string fields3 = Descriptor("NAME", 'C', 20, 0, false) + Descriptor("QTY", 'N', 5, 2, false) +
                              Descriptor("BORN", 'D', 8, 0, false);
  // Header size 0x81 = 32 + 3 * 32 + 1 (the 0D terminator); the language driver 0x58 sits at byte
  // 29, after 12 + 17 bytes.
  std::string dBase4 = std::string("\x03\0\0\0\0\0\0\0\x81\x00\x22\x00", 12) + std::string(17, '\0') + "\x58" +
                       std::string(2, '\0') + fields3 + "\x0D\x1A";
  std::string dBase3 = dBase4;
  // dBase III differs from dBase IV only in having no language driver.
  dBase3[29] = 0;
  // The dBase 7 header is 68 bytes: 32, then the 8-byte language name, then 28 zeros. Its size
  // field is 0xD5 = 68 + 3 * 48 + 1.
  std::string dBase7 = std::string("\x04\0\0\0\0\0\0\0\xD5\x00\x22\x00", 12) + std::string(20, '\0') + "DBWINWE0" +
                       std::string(28, '\0') + Descriptor("NAME", 'C', 20, 0, true) +
                       Descriptor("QTY", 'N', 5, 2, true) + Descriptor("BORN", 'D', 8, 0, true) + "\x0D\x1A";
  struct Case {
    TTableVersion level;
    const std::string& golden;
  } cases[] = {{tvDBase3, dBase3}, {tvDBase4, dBase4}, {tvDBase7, dBase7}};
  for (const Case& c : cases) {
    TDbfFieldDefs defs;
    defs.SetTableVersion(c.level);
    std::string bytes = Create(c.level, ThreeFields(defs));
    EXPECT_EQ(WithoutDate(bytes), c.golden) << "level " << int(c.level);
    int year, month, day;
    DecodeDate(Date(), year, month, day);
    EXPECT_EQ(bytes[1], year - 1900);
    auto reopened = OpenExisting();
    // The reopened level must come back from the version and language bytes alone.
    EXPECT_EQ(reopened->TableVersion(), c.level);
    EXPECT_EQ(reopened->RecordSize(), 34);
    ASSERT_EQ(reopened->FieldDefs().Count(), 3);
    // N(5,2) has decimals, so it maps to ftFloat; BORN starts at 1 + 20 + 5 = 26.
    EXPECT_EQ(reopened->FieldDefs().Items(1).FieldType(), ftFloat);
    EXPECT_EQ(reopened->FieldDefs().Items(2).FieldOffset(), 26);
  }
}

// A memo field sets the high bit of the version byte: 0x83 for dBase III, 0x8B for IV and 0x8C for
// 7. Its memo file is a single 512-byte block with the block size at byte 20.
TEST_F(DbfFileTest, MemoFieldsSetTheMemoBitAndCreateTheMemoFile) {
  for (TTableVersion level : {tvDBase3, tvDBase4, tvDBase7}) {
    TDbfFieldDefs defs;
    defs.SetTableVersion(level);
    defs.AddFieldDef("NOTES", 'M');
    std::string bytes = Create(level, defs);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), level == tvDBase3 ? 0x83 : level == tvDBase4 ? 0x8B : 0x8C);
    std::string memo = ReadAll(Path("t.dbt"));
    ASSERT_EQ(memo.size(), 512u);
    EXPECT_EQ(memo[16], 0);  // no table level given to a memo made with its table
    EXPECT_EQ(GetLE16(memo.data() + 20), 512);
    auto reopened = OpenExisting(opOpenExclusive);
    ASSERT_NE(reopened->MemoFile(), nullptr);
    reopened->CloseFile();
    // Opened with its dBase III table, the memo file gets its marker at once.
    EXPECT_EQ(ReadAll(Path("t.dbt"))[16], level == tvDBase3 ? 3 : 0);
  }
}

TEST_F(DbfFileTest, VersionBytes) {
  struct Case {
    uint8_t version, languageId;
    bool dBase7;
    TTableVersion level;
  } cases[] = {
      {0x03, 0, false, tvDBase3},     {0x83, 0, false, tvDBase3},   {0x03, 0x58, false, tvDBase4},
      {0x83, 0x1B, false, tvDBase4},  {0x8B, 0x58, false, tvDBase4}, {0x8B, 0, false, tvDBase3},
      {0x04, 0, true, tvDBase7},      {0x8C, 0, true, tvDBase7},     {0x30, 3, false, tvVisualFoxPro},
      {0xF5, 0, false, tvFoxPro},
  };
  // The level comes from the version byte together with the language byte. 0x03 or 0x83 with a
  // driver reads as dBase IV, and 0x8B with none as dBase III. 0x04 and 0x8C with the dBase 7
  // layout read as dBase 7.
  for (const Case& c : cases) {
    TableDesc table;
    table.version = c.version;
    table.languageId = c.languageId;
    table.dBase7 = c.dBase7;
    table.fields = {{"NAME", 'C', 4}};
    table.records = {"abcd"};
    auto file = Open(BuildTable(table));
    EXPECT_EQ(file->TableVersion(), c.level) << std::hex << int(c.version);
    EXPECT_EQ(file->GetRecordCount(), 1);
  }
  TableDesc bad;
  bad.version = 0x02;
  bad.fields = {{"NAME", 'C', 4}};
  // Version 0x02 matches no case and is refused outright.
  ExpectInvalid([&] { Open(BuildTable(bad)); }, "Invalid DBF file.");
}

// The header says 10 over 12 records, so the count is taken from the file's length. A read-only
// open fixes only its in-memory header; an exclusive open writes 12 back when it closes.
TEST_F(DbfFileTest, RecordCountIsTakenFromTheFileAndWrittenBack) {
  TableDesc table;
  table.languageId = 0x58;
  table.fields = {{"N", 'C', 2}};
  for (int i = 0; i < 12; ++i) table.records.push_back("r" + std::to_string(i % 10));
  table.headerCount = 10;
  std::string bytes = BuildTable(table);
  auto readOnly = Open(bytes, opReadOnly);
  EXPECT_EQ(readOnly->GetRecordCount(), 12);
  EXPECT_EQ(GetLE32(readOnly->Header() + 4), 12u);
  readOnly->CloseFile();
  EXPECT_EQ(ReadAll(Path("t.dbf")), bytes);  // read-only: the repair stays in memory
  auto writable = OpenExisting(opOpenExclusive);
  writable->CloseFile();
  EXPECT_EQ(GetLE32(ReadAll(Path("t.dbf")).data() + 4), 12u);
}

// Offsets follow the declared sizes even where the kept size differs. WIDE is held as 254 but
// moves WHEN to 1 + 255 = 256, and WHEN is held as 8 but moves AFTER to 256 + 10 = 266. The lock
// field starts at 266 + 3 = 269.
TEST_F(DbfFileTest, DeclaredSizesMoveOffsetsEvenWhenSizesAreForced) {
  TableDesc table;
  table.languageId = 0x58;
  table.fields = {{"WIDE", 'C', 255}, {"WHEN", 'D', 10}, {"AFTER", 'C', 3}, {"_DBASELOCK", 'C', 24}};
  auto file = Open(BuildTable(table));
  const TDbfFieldDefs& defs = file->FieldDefs();
  EXPECT_EQ(defs.Items(0).Size(), 254);
  EXPECT_EQ(defs.Items(1).FieldOffset(), 256);
  EXPECT_EQ(defs.Items(1).Size(), 8);
  EXPECT_EQ(defs.Items(2).FieldOffset(), 266);
  EXPECT_TRUE(file->HasLockField());
  EXPECT_EQ(file->LockFieldOffset(), 269);
  EXPECT_EQ(file->LockFieldSize(), 24);
  // Computer names longer than 16 characters are cut to 16 inside the lock field.
  EXPECT_EQ(file->LockUserLen(), std::min(16, DbfGlobals().ComputerNameLength()));
  // Field lookup ignores case; an unknown name gives null instead of raising.
  EXPECT_EQ(file->GetFieldInfo("after"), &file->FieldDefs().Items(2));
  EXPECT_EQ(file->GetFieldInfo("none"), nullptr);
}

// A 4-byte _DBASELOCK is too short to hold a lock, so HasLockField stays false.
TEST_F(DbfFileTest, ShortLockFieldIsAnOrdinaryField) {
  TableDesc table;
  table.fields = {{"_DBASELOCK", 'C', 4}};
  EXPECT_FALSE(Open(BuildTable(table))->HasLockField());
}

TEST_F(DbfFileTest, IntegerDefinitionsFollowTheLevel) {
  TDbfFieldDefs dBase7;
  dBase7.SetTableVersion(tvDBase7);
  // The level decides how an integer is stored: a 4-byte binary 'I' at dBase 7, a 9-digit 'N' at
  // the default level.
  dBase7.Add().AssignFieldDef("ID", ftInteger, 0, 0, false, 0);
  EXPECT_EQ(dBase7.Items(0).NativeFieldType(), 'I');
  EXPECT_EQ(dBase7.Items(0).Size(), 4);
  TDbfFieldDefs dBase4;
  dBase4.Add().AssignFieldDef("ID", ftInteger, 0, 0, false, 0);
  EXPECT_EQ(dBase4.Items(0).NativeFieldType(), 'N');
  EXPECT_EQ(dBase4.Items(0).Size(), 9);
  dBase4.Add().AssignFieldDef("AMOUNT", ftCurrency, 0, 0, false, 1);
  EXPECT_EQ(dBase4.Items(1).Size(), 16);
  EXPECT_EQ(dBase4.Items(1).Precision(), 2);
  dBase4.Add().AssignFieldDef("WHAT", ftBytes, 0, 0, false, 2);
  // ftBytes has no dBase letter, so its native type stays 0;
  // CreationRefusesDefinitionsTheLevelCannotHold shows creation refusing it.
  EXPECT_EQ(dBase4.Items(2).NativeFieldType(), '\0');
  // The first dBase 7 descriptor starts at 68, so its type byte is at 68 + 32.
  EXPECT_EQ(Create(tvDBase7, dBase7)[68 + 32], 'I');
}

TEST_F(DbfFileTest, NumericTypesDependOnSizeDecimalsAndFloatChoice) {
  struct Case {
    int size, decimals;
    bool useFloat;
    TFieldType type;
  } cases[] = {{4, 0, false, ftSmallint}, {5, 0, false, ftInteger}, {9, 0, false, ftInteger},
               {10, 0, false, ftLargeint}, {10, 0, true, ftFloat},  {4, 1, false, ftFloat},
               {4, 0, true, ftSmallint}};
  // Without decimals the size picks the integer width. Under 5 digits gives ftSmallint, 5 to 9
  // gives ftInteger, and 10 gives ftLargeint, or ftFloat when floats are chosen. Any decimals give
  // ftFloat, and the float choice leaves a 4-digit field as ftSmallint.
  for (const Case& c : cases) {
    TDbfFieldDefs defs;
    defs.SetUseFloatFields(c.useFloat);
    EXPECT_EQ(defs.AddFieldDef("N", 'n', c.size, c.decimals).FieldType(), c.type) << c.size << "." << c.decimals;
  }
  TDbfFieldDefs defs;
  // Out-of-range N(30,40) is clamped to size 20 and precision 18 rather than refused.
  TDbfFieldDef& n = defs.AddFieldDef("N", 'N', 30, 40);
  EXPECT_EQ(n.Size(), 20);
  EXPECT_EQ(n.Precision(), 18);
  EXPECT_EQ(defs.AddFieldDef("T", 'T', 17).Size(), 17);
  // An unknown letter is accepted here as ftUnknown; the check against the level comes only at
  // creation.
  EXPECT_EQ(defs.AddFieldDef("X", 'Q', 5).FieldType(), ftUnknown);
}

TEST_F(DbfFileTest, CreationRefusesDefinitionsTheLevelCannotHold) {
  TDbfFieldDefs none;
  ExpectInvalid([&] { Create(tvDBase4, none); }, "Invalid field count: 0 (must be between 1 and 4095).");
  TDbfFieldDefs many;
  // 2047 one-byte fields fit the 4095 field limit and the record size, so only the dBase IV limit
  // of 2046 refuses them.
  for (int i = 0; i < 2047; ++i) many.AddFieldDef("F" + std::to_string(i), 'L');
  ExpectInvalid([&] { Create(tvDBase4, many); }, "Too many fields: 2047 (a table of this level holds at most 2046).");
  TDbfFieldDefs wide;  // 1 + 258 * 254 + 2 = 65535 bytes: the largest record
  for (int i = 0; i < 258; ++i) wide.AddFieldDef("F" + std::to_string(i), 'C', 254);
  wide.AddFieldDef("LAST", 'C', 2);
  EXPECT_EQ(GetLE16(Create(tvDBase4, wide).data() + 10), 65535);
  wide.AddFieldDef("MORE", 'L');
  // One more byte takes the record from 65535 to 65536, one past what its 16-bit size field can
  // hold.
  ExpectInvalid([&] { Create(tvDBase4, wide); }, "Record is too long: 65536 bytes (it can't be more than 65535).");
  TDbfFieldDefs unknown;
  unknown.Add().AssignFieldDef("RAW", ftBytes, 4, 0, false, 0);
  ExpectInvalid([&] { Create(tvDBase4, unknown); }, "Field \"RAW\" has a type or size a dBase table cannot hold.");
  TDbfFieldDefs longText;
  longText.AddFieldDef("STAMP", 'T', 300);
  ExpectInvalid([&] { Create(tvDBase4, longText); }, "Field \"STAMP\" has a type or size a dBase table cannot hold.");
}

// Every mutation below changes one header value of an otherwise valid two-field table. The
// expected message shows which check catches it.
TEST_F(DbfFileTest, DamagedHeadersRaiseTheEngineError) {
  TableDesc base;
  base.fields = {{"NAME", 'C', 4}, {"NUM", 'N', 3}};
  base.records = {"abcd123"};
  const std::string good = BuildTable(base);

  std::string emptyName = good;
  // Byte 32 is the first letter of the first field name.
  emptyName[32] = '\0';
  ExpectInvalid([&] { Open(emptyName); }, "Invalid DBF file.");

  std::string badLetter = good;
  // 64 + 11 is the type byte of the second descriptor.
  badLetter[64 + 11] = 'Q';
  ExpectInvalid([&] { Open(badLetter); }, "Invalid DBF file.");

  std::string shortRecord = good;
  shortRecord[10] = 6;  // record size says 6, the fields need 8
  ExpectInvalid([&] { Open(shortRecord); }, "Invalid DBF file. Field \"NUM\" lies outside the record.");

  std::string noFields = good;
  // A header size of 33 leaves room for the 32-byte header and terminator but for no descriptor,
  // so the field count works out to 0.
  noFields[8] = 33;
  ExpectInvalid([&] { Open(noFields); }, "Invalid field count: 0 (must be between 1 and 4095).");

  std::string hugeHeader = good;
  hugeHeader[8] = '\xFF';
  hugeHeader[9] = '\xFF';
  // Byte 96 = 32 + 2 * 32 is where the terminator stood.
  hugeHeader[96] = 'X';  // no terminator: the descriptors run on into zeros beyond the file
  ExpectInvalid([&] { Open(hugeHeader); }, "Invalid DBF file.");
}

TEST_F(DbfFileTest, ZeroSizesRefuseTheOpenAndLeaveTheFileAlone) {
  TableDesc table;
  table.fields = {{"NAME", 'C', 4}};
  table.records = {"abcd", "efgh"};
  std::string bytes = BuildTable(table);
  // A record size of 0 is refused rather than raised: the count reads 0, and even an exclusive
  // open writes nothing back.
  bytes[10] = bytes[11] = 0;
  auto file = Open(bytes, opOpenExclusive);
  EXPECT_TRUE(file->OpenRefused());
  EXPECT_EQ(file->GetRecordCount(), 0);
  file->CloseFile();
  EXPECT_EQ(ReadAll(Path("t.dbf")), bytes);
}

TEST_F(DbfFileTest, DBase7PropertiesAndDefaults) {
  // Property block right after the 0D: 2 entries from offset 16; values at 46.
  std::string block(16, '\0');
  // The block lists two 15-byte entries from offset 16, so its value area starts at 16 + 2 * 15 =
  // 46, where "XYZ!!" is placed. Each entry holds the field number at 2 and a kind byte at 4; as
  // this test uses them, kind 1 marks field 1 required and kind 4 gives field 2 a default. Each
  // entry also holds the value offset at 11 and the value length at 13.
  dbftest::Le16(block, 0, 2);
  dbftest::Le16(block, 2, 16);
  std::string required(15, '\0'), defaultValue(15, '\0');
  dbftest::Le16(required, 2, 1);
  required[4] = 1;
  dbftest::Le16(defaultValue, 2, 2);
  defaultValue[4] = 4;
  dbftest::Le16(defaultValue, 11, 46);
  dbftest::Le16(defaultValue, 13, 5);  // longer than the 3-byte field: only 3 bytes kept
  TableDesc table;
  table.version = 0x04;
  table.dBase7 = true;
  table.languageName = "DBHEBREW";
  table.fields = {{"ID", 'I', 4}, {"CODE", 'C', 3}};
  table.afterTerminator = block + required + defaultValue + "XYZ!!";
  auto file = Open(BuildTable(table));
  EXPECT_TRUE(file->FieldDefs().Items(0).Required());
  const TDbfFieldDef& code = file->FieldDefs().Items(1);
  ASSERT_TRUE(code.HasDefault());
  EXPECT_EQ(code.DefaultValue(), "XYZ");
  EXPECT_EQ(file->GetCodePage(), 1255);
  std::string record(static_cast<size_t>(file->RecordSize()), '?');
  file->InitRecord(reinterpret_cast<uint8_t*>(record.data()));
  // The new record gets a blank deletion flag, four zero bytes for ID, and the clipped default for
  // CODE.
  EXPECT_EQ(record, std::string(" \0\0\0\0XYZ", 8));

  std::string outside = block + required + defaultValue;
  // 16 + 15 + 11 is the offset slot of the second entry.
  dbftest::Le16(outside, 16 + 15 + 11, 4000);  // value far outside the header
  table.afterTerminator = outside + "XYZ!!";
  ExpectInvalid([&] { Open(BuildTable(table)); }, "Invalid DBF file. The field properties lie outside the header.");
  std::string tooMany = block + required + defaultValue + "XYZ!!";
  // 500 entries would run far past the header, so the same error is raised before any entry is
  // read.
  dbftest::Le16(tooMany, 0, 500);
  table.afterTerminator = tooMany;
  ExpectInvalid([&] { Open(BuildTable(table)); }, "Invalid DBF file. The field properties lie outside the header.");
}

TEST_F(DbfFileTest, CodePagesOfTheHeader) {
  TableDesc table;
  table.languageId = 0x26;
  table.fields = {{"NAME", 'C', 4}};
  auto file = Open(BuildTable(table));
  EXPECT_EQ(file->GetLanguageId(), 0x26);
  // Driver 0x26 maps to code page 866, and the dBase 7 name DB437US0 maps to 437.
  EXPECT_EQ(file->GetCodePage(), 866);
  table.version = 0x04;
  table.dBase7 = true;
  table.languageId = 0;
  table.languageName = "DB437US0";
  file = Open(BuildTable(table));
  EXPECT_EQ(file->GetLanguageName(), "DB437US0");
  EXPECT_EQ(file->GetCodePage(), 437);
}

TEST_F(DbfFileTest, MissingMemoFileAndProductionIndex) {
  TableDesc table;
  table.version = 0x83;
  table.fields = {{"NOTES", 'M', 10}};
  // A missing memo file raises the general Exception, and the message names its path. An EDbfError
  // is caught first so that the wrong class fails the test.
  try {
    Open(BuildTable(table));
    FAIL();
  } catch (const EDbfError&) {
    FAIL() << "wrong class";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Open: file not found: \"" + Path("t.dbt") + "\"");
  }

  TableDesc indexed;
  indexed.fields = {{"NAME", 'C', 4}};
  std::string bytes = BuildTable(indexed);
  // Byte 28 flags a production index that does not exist. By default the open clears the flag, in
  // memory at once; a handler that keeps the link turns the open into a refusal instead.
  bytes[28] = 1;
  auto file = Open(bytes, opOpenExclusive);
  EXPECT_FALSE(file->OpenRefused());
  EXPECT_EQ(file->Header()[28], 0);
  file->CloseFile();
  WriteAll(Path("t.dbf"), bytes);
  TDbfFile refusing(Path("t.dbf"));
  refusing.SetMode(opReadOnly);
  refusing.SetOnIndexMissing([](bool& deleteLink) { deleteLink = false; });
  refusing.OpenFile();
  EXPECT_TRUE(refusing.OpenRefused());
}

// Records appended while exclusive go into room reserved ahead; leaving
// exclusive use cuts it off and puts the end-of-file byte after them.
TEST_F(DbfFileTest, ForcingExclusiveTakesTheMemoFileAlong) {
  TDbfFieldDefs defs;
  defs.AddFieldDef("NOTES", 'M');
  defs.AddFieldDef("NAME", 'C', 4);
  const std::string created = Create(tvDBase4, defs);
  auto file = OpenExisting(opOpenShared);
  file->ForceExclusive();
  // The memo file follows the table into exclusive mode and back.
  EXPECT_EQ(file->Mode(), opOpenExclusive);
  EXPECT_EQ(file->MemoFile()->Mode(), opOpenExclusive);
  std::vector<uint8_t> record(static_cast<size_t>(file->RecordSize()));
  file->InitRecord(record.data());
  for (int i = 0; i < 3; ++i) file->Insert(record.data());
  // While exclusive, the file grows past the three new records.
  EXPECT_GT(ReadAll(Path("t.dbf")).size(), created.size() + 3 * record.size());
  file->ReleaseExclusive();
  EXPECT_EQ(file->MemoFile()->Mode(), opOpenShared);
  EXPECT_EQ(file->Mode(), opOpenShared);
  const std::string bytes = ReadAll(Path("t.dbf"));
  // Release cuts the file to exactly the created size plus three records, with 0x1A still last.
  EXPECT_EQ(bytes.size(), created.size() + 3 * record.size());
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(file->GetRecordCount(), 3);
}

}  // namespace

namespace {

TEST_F(DbfFileTest, ReopeningTheSameObjectReadsTheFileAnew) {
  TableDesc first;
  first.fields = {{"A", 'C', 4}};
  TableDesc second;
  second.languageId = 0x26;
  second.fields = {{"B", 'N', 6}, {"C", 'L', 1}};
  WriteAll(Path("t.dbf"), BuildTable(first));
  TDbfFile file(Path("t.dbf"));
  // Reopening rereads the header, so the second table's fields and code page replace the first's,
  // with nothing kept from the first open.
  file.OpenFile();
  EXPECT_EQ(file.FieldDefs().Count(), 1);
  file.CloseFile();
  WriteAll(Path("t.dbf"), BuildTable(second));
  file.OpenFile();
  ASSERT_EQ(file.FieldDefs().Count(), 2);
  EXPECT_EQ(file.FieldDefs().Items(0).FieldName(), "B");
  EXPECT_EQ(file.GetCodePage(), 866);
}

TEST_F(DbfFileTest, SharedTablesWriteTheHeaderAndEndMarkAtOnce) {
  TDbfFieldDefs defs;
  defs.AddFieldDef("NAME", 'C', 4);
  Create(tvDBase4, defs);
  auto writer = OpenExisting(opOpenShared);
  auto reader = OpenExisting(opOpenShared);
  std::vector<uint8_t> record(static_cast<size_t>(writer->RecordSize()));
  writer->InitRecord(record.data());
  writer->SetFieldData(0, ftString, "abcd", record.data());
  // The writer changes the record and header itself; WriteHeader must put both the count and the
  // end byte on disk straight away, with no close.
  writer->WriteRecord(1, record.data());
  PutLE32(writer->Header() + 4, 1);
  writer->WriteHeader();
  std::string bytes = ReadAll(Path("t.dbf"));
  EXPECT_EQ(GetLE32(bytes.data() + 4), 1u);
  // 65 = 32 + 32 + 1 header bytes, then the 5-byte record (flag plus NAME) and the end byte.
  EXPECT_EQ(bytes.size(), 65u + 5 + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(reader->GetRecordCount(), 1);  // counted from the file's length
}

}  // namespace
