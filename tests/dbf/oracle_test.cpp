// Files written by independent tools: tables with memos made by Debian's
// python3-dbf (data/make_fixtures.py) are read here, and a dBase III table
// with memos written by this engine is read back by python3-dbfread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "DbfTestUtil.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfTable.h"
#include "platform/Fields.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"

using namespace orisonary;
using dbftest::HasPythonModule;
using dbftest::RunCommand;

namespace {

class OracleTest : public dbftest::ScratchDir {
 protected:
  // GetFieldDataByNo returns false for a null field, which is shown as "<null>" so that nulls
  // compare against the table below.
  static std::string Text(TDbfFile& file, int fieldNo, const uint8_t* record) {
    char text[300];
    return file.GetFieldDataByNo(fieldNo, ftString, record, text) ? std::string(text) : "<null>";
  }
  // A memo field is read as the integer block number, and that block is then read from the table's
  // memo file.
  static std::string Memo(TDbfFile& file, int fieldNo, const uint8_t* record) {
    int32_t block = 0;
    // A false result means the field holds no number; a block of 0 instead reads an empty value,
    // since ReadMemo leaves the stream untouched for block 0.
    if (!file.GetFieldDataByNo(fieldNo, ftInteger, record, &block)) return "<none>";
    TMemoryStream value;
    file.MemoFile()->ReadMemo(block, value);
    return value.Bytes();
  }
};

TEST_F(OracleTest, ReadsATableAndMemosWrittenByPythonDbf) {
  // The fixtures are copied into the scratch directory, and the table finds its memo file by
  // itself on open.
  for (const char* name : {"people.dbf", "PEOPLE.DBT"})
    std::filesystem::copy_file(std::string(ORISONARY_TEST_DATA) + "/" + name, Path(name));
  TDbfFile file(Path("people.dbf"));
  file.SetMode(opReadOnly);
  file.OpenFile();
  ASSERT_FALSE(file.OpenRefused());
  ASSERT_NE(file.MemoFile(), nullptr);  // found as PEOPLE.DBT
  ASSERT_EQ(file.GetRecordCount(), 3);
  ASSERT_EQ(file.FieldDefs().Count(), 5);
  EXPECT_EQ(file.FieldDefs().Items(4).FieldType(), ftMemo);

  // The buffer is one record long, and ReadRecord numbers records from 1, hence r + 1.
  std::vector<uint8_t> record(static_cast<size_t>(file.RecordSize()));
  struct Expected {
    const char* name;
    double qty;  // NAN: null
    TDateTime born;  // -1: null
    int ok;          // -1: null
    std::string notes;
  } expected[] = {
      {"Alice", 12.5, EncodeDate(1980, 5, 17), 1, "short memo"},
      {"Bob", -3.25, -1, 0, std::string(600, 'x')},
      {"Carol", NAN, EncodeDate(2024, 2, 29), 0, ""},  // '?' reads as false
  };
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    file.ReadRecord(r + 1, record.data());
    const Expected& e = expected[r];
    EXPECT_EQ(Text(file, 0, record.data()), e.name);
    double qty = 0;
    bool hasQty = file.GetFieldDataByNo(1, ftFloat, record.data(), &qty);
    // A field reads as present exactly when the expected value is not NaN, and only then is it
    // compared.
    EXPECT_EQ(hasQty, !std::isnan(e.qty));
    if (hasQty) {
      EXPECT_EQ(qty, e.qty);
    }
    TDateTime born = 0;
    bool hasBorn = file.GetFieldDataByNo(2, ftDate, record.data(), &born);
    // Mapping a null date to -1 lets one comparison cover both the value and the null case.
    EXPECT_EQ(hasBorn ? born : -1, e.born);
    uint16_t ok = 0;
    bool hasOk = file.GetFieldDataByNo(3, ftBoolean, record.data(), &ok);
    EXPECT_EQ(hasOk ? ok : -1, e.ok);
    EXPECT_EQ(Memo(file, 4, record.data()), e.notes);
  }
}

// The reverse check: this engine writes a dBase III table with memos, and python3-dbfread reads it
// back.
TEST_F(OracleTest, PythonDbfreadReadsOurDBase3TableWithMemos) {
  if (!HasPythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  {
    // Creation runs in its own scope, so the creator is closed before the table is opened again
    // for writing.
    TDbfFieldDefs defs;
    defs.SetTableVersion(tvDBase3);
    defs.AddFieldDef("NAME", 'C', 20);
    defs.AddFieldDef("QTY", 'N', 7, 2);
    defs.AddFieldDef("BORN", 'D');
    defs.AddFieldDef("OK", 'L');
    defs.AddFieldDef("NOTES", 'M');
    TDbfFile creator(Path("ours.dbf"));
    creator.SetMode(opCreateExclusive);
    creator.SetTableVersion(tvDBase3);
    creator.OpenFile();
    // FinishCreate is given the field definitions, the memo extension and a memo block size of
    // 512.
    creator.FinishCreate(defs, ".dbt", 512);
    creator.CloseFile();
  }
  TDbfFile file(Path("ours.dbf"));
  file.SetMode(opOpenExclusive);
  file.OpenFile();
  ASSERT_EQ(file.TableVersion(), tvDBase3);
  struct Row {
    const char* name;
    double qty;
    TDateTime born;
    uint16_t ok;
    std::string notes;
  } rows[] = {
      {"Alice", 12.5, EncodeDate(1980, 5, 17), 1, "short memo"},
      {"Bob \xE9t\xE9", -3.25, EncodeDate(2024, 2, 29), 0, std::string(510, 'y')},
      {"Carol", 0, EncodeDate(1899, 12, 30), 1, std::string(1300, 'z') + "\r\nend"},
  };
  std::vector<uint8_t> record(static_cast<size_t>(file.RecordSize()));
  int n = 0;
  for (const Row& row : rows) {
    file.InitRecord(record.data());
    file.SetFieldData(0, ftString, row.name, record.data());
    file.SetFieldData(1, ftFloat, &row.qty, record.data());
    file.SetFieldData(2, ftDate, &row.born, record.data());
    file.SetFieldData(3, ftBoolean, &row.ok, record.data());
    TMemoryStream memo(row.notes);
    int32_t block = 0;
    // Starting from block 0 with no old length, WriteMemo appends the value and sets block, which
    // goes into field 4 as an integer.
    file.MemoFile()->WriteMemo(block, 0, memo);
    file.SetFieldData(4, ftInteger, &block, record.data());
    file.WriteRecord(++n, record.data());
    // The record count at header offset 4 is updated and written after each record, so it always
    // matches the records already written.
    PutLE32(file.Header() + 4, static_cast<uint32_t>(n));
    file.WriteHeader();
  }
  file.CloseFile();

  // The script prints dbfread's version text for the file, then for each row the fields, the first
  // 12 memo characters with CRLF shown as '/', and the memo length.
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')\n"
      "print(t.dbversion)\n"
      "for r in t:\n"
      "    print('|'.join([r['NAME'], '%.2f' % r['QTY'], r['BORN'].isoformat(), str(r['OK']),\n"
      "                    r['NOTES'][:12].replace('\\r\\n', '/'), str(len(r['NOTES']))]))\n";
  dbftest::WriteAll(Path("read.py"), script);
  std::string output = RunCommand("/usr/bin/python3 '" + Path("read.py") + "' '" + Path("ours.dbf") + "'");
  // Carol's memo is 1300 + 5 = 1305 characters, which shows that the CRLF and the text after it
  // survive across several blocks.
  EXPECT_EQ(output,
            "FoxBASE+/dBASE III PLUS, with memo\n"
            "Alice|12.50|1980-05-17|True|short memo|10\n"
            "Bob \xC3\xA9t\xC3\xA9|-3.25|2024-02-29|False|yyyyyyyyyyyy|510\n"
            "Carol|0.00|1899-12-30|True|zzzzzzzzzzzz|1305\n");
}

// Records appended through the data set: in exclusive use stored into room
// reserved ahead (through a mapping, or with pwrite where the file cannot be
// mapped), in shared use written one by one. Once the table is closed the
// three files are the same bytes, end exactly after the end-of-file byte, and
// python3-dbfread reads every record, and the header's count, back.
TEST_F(OracleTest, PythonDbfreadReadsEveryRecordAppendedInEachWay) {
  if (!HasPythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  constexpr int kRows = 5000;  // about 330 KB: several chunks of reserved room
  struct Way {
    const char* name;
    bool exclusive;
    bool mapped;
  };
  const std::string script =
      "import sys, dbfread, datetime\n"
      "t = dbfread.DBF(sys.argv[1])\n"
      "bad = 0\n"
      "for n, r in enumerate(t, 1):\n"
      "    want = (n, 'Name %d' % (n * 7), n * 0.25, datetime.date(1950, 1, 1) + datetime.timedelta(n), n % 3 == 0)\n"
      "    if (r['ID'], r['NAME'], r['PRICE'], r['BORN'], r['OK']) != want: bad += 1\n"
      "print(len(t), t.header.numrecords, bad)\n";
  dbftest::WriteAll(Path("read.py"), script);
  std::string first;
  // The same 5000 rows are appended three ways: exclusive with reserved room written through a
  // mapping, exclusive with pwrite, and shared.
  for (const Way& way : {Way{"mapped.dbf", true, true}, Way{"written.dbf", true, false},
                         Way{"shared.dbf", false, false}}) {
    SCOPED_TRACE(way.name);
    TDbfFieldDefs defs;
    defs.AddFieldDef("ID", 'N', 10);
    defs.AddFieldDef("NAME", 'C', 20);
    defs.AddFieldDef("PRICE", 'N', 12, 2);
    defs.AddFieldDef("BORN", 'D');
    defs.AddFieldDef("OK", 'L');
    {
      // The creating table is destroyed at the end of this scope, before a second table object
      // opens the file.
      TDbfTable created;
      created.SetFilePath(Path(""));
      created.SetTableName(way.name);
      created.CreateTable(&defs);
    }
    TDbfTable table;
    table.SetFilePath(Path(""));
    table.SetTableName(way.name);
    // Exclusive selects exclusive or shared use, and SetMapReserved chooses between the mapping
    // and pwrite after the open.
    table.Exclusive = way.exclusive;
    table.Open();
    table.DbfFile()->SetMapReserved(way.mapped);
    for (int n = 1; n <= kRows; ++n) {
      table.Append();
      table.FieldByName("ID")->SetAsInteger(n);
      table.FieldByName("NAME")->SetAsString("Name " + std::to_string(n * 7));
      table.FieldByName("PRICE")->SetAsFloat(n * 0.25);
      table.FieldByName("BORN")->SetAsDateTime(EncodeDate(1950, 1, 1) + n);
      table.FieldByName("OK")->SetAsBoolean(n % 3 == 0);
      table.Post();
    }
    // The length is the header, every record, and the single end-of-file byte, so any reserved
    // room left over must be cut away by Close.
    const int64_t expectedLength = table.DbfFile()->HeaderSize() + int64_t{kRows} * table.DbfFile()->RecordSize() + 1;
    table.Close();

    std::string bytes = dbftest::ReadAll(Path(way.name));
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), expectedLength);
    // Zeroing these bytes lets the three files be compared byte for byte even when written on
    // different days.
    bytes.replace(1, 3, 3, '\0');  // the date of the last change
    // The first file becomes the reference that each later one must match exactly.
    if (first.empty())
      first = bytes;
    else
      EXPECT_TRUE(bytes == first);
    // The script prints the rows it iterated, the header's record count and the number of
    // mismatching rows, so "5000 5000 0" is expected.
    EXPECT_EQ(RunCommand("/usr/bin/python3 '" + Path("read.py") + "' '" + Path(way.name) + "'"),
              std::to_string(kRows) + " " + std::to_string(kRows) + " 0\n");
  }
}

}  // namespace
