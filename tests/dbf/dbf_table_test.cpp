// The dBase table data set: the prayer-category road (read-only, walked,
// searched), appends and edits under record locks, deletion, memo values at
// two block sizes, and appends from two processes with an indexed
// autoincrement field.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "DbfTestUtil.h"
#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexDefs.h"
#include "dbf/DbfIndexCursor.h"
#include "dbf/DbfIndexFile.h"
#include "dbf/DbfLang.h"
#include "platform/DataSource.h"
#include "dbf/DbfRecordCursor.h"
#include "dbf/DbfTable.h"
#include "platform/ByteOrder.h"
#include "platform/Fields.h"
#include "store/vyrMemTable.h"

namespace orisonary::dbftest {
namespace {

// Tests of the dBase table data set and the file, index and cursor classes beneath it, each test
// working in a scratch directory that ScratchDir supplies as dir_ and Path. Tables are made in
// three ways: through TDbfTable's own field and index definitions, through TDbfFile directly, or
// byte by byte with BuildTable. Results are checked through the data set and also by reading the
// raw table and memo bytes back. Padded cuts text to a width or fills it out with spaces, so that
// records built by hand keep every field at its fixed width. Two tests fork child processes that
// share one table file, and their results are read only after every child has exited.
std::string Padded(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

// A category table as the program's data folder holds it: four texts of 70,
// one of 35 and MY_ORDER numeric of size 2.
std::string CategoryTable(int rows) {
  // Each row lays its fields end to end, 4*70+35+2 = 317 bytes, and MY_ORDER is right-aligned: row
  // 7 gives " 7". A three-digit row number would make 2 - n.size() wrap around, so rows stays
  // within 1..99.
  TableDesc t;
  t.languageId = 0x57;  // ANSI 1252
  t.fields = {{"LORD_TRES", 'C', 70}, {"LORD_KJ", 'C', 70}, {"LORD_NLT", 'C', 70},
              {"LORD_NIV", 'C', 70},  {"PRAY_CAT", 'C', 35}, {"MY_ORDER", 'N', 2}};
  for (int i = 1; i <= rows; ++i) {
    std::string n = std::to_string(i);
    t.records.push_back(Padded("Tres " + n, 70) + Padded("Hallowed be thy name " + n, 70) + Padded("Nlt " + n, 70) +
                        Padded("Niv " + n, 70) + Padded("Cat " + n, 35) + std::string(2 - n.size(), ' ') + n);
  }
  // The same rows always give the same bytes, which is what lets the last check of the first test
  // compare the file with a second CategoryTable(11).
  return BuildTable(t);
}

class DbfTableTest : public ScratchDir {
 protected:
  // Path and name must be set before Open, and ReadOnly too, because Open decides from it whether
  // the file may change.
  void OpenTable(TDbfTable& table, const std::string& name, bool readOnly = false) {
    table.SetFilePath(dir_.string());
    table.SetTableName(name);
    table.ReadOnly = readOnly;
    table.Open();
  }

  // A new table of NAME C(20), QTY N(6), NOTE M at the given level.
  void CreateNotes(const std::string& name, int level = 4) {
    // QTY is added with size 0, so the data set picks the width itself; level 4 is the default
    // unless a test passes another.
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName(name);
    table.TableLevel = level;
    table.FieldDefs().Add("NAME", ftString, 20);
    table.FieldDefs().Add("QTY", ftInteger, 0);
    table.FieldDefs().Add("NOTE", ftMemo, 0);
    table.CreateTable();
  }

  // An empty note is never assigned, so the memo field stays blank and no memo block is written
  // for that row.
  static void AppendRow(TDbfTable& table, const std::string& name, int qty, const std::string& note = "") {
    table.Append();
    table.FieldByName("NAME")->SetAsString(name);
    table.FieldByName("QTY")->SetAsInteger(qty);
    if (!note.empty()) table.FieldByName("NOTE")->SetAsString(note);
    table.Post();
  }
};

TEST_F(DbfTableTest, CategoryTableOpensReadOnlyWalksAndLocates) {
  WriteAll(Path("Prayer Categories.DBF"), CategoryTable(11));
  TDbfTable table;
  // With auto-create on, a lookup that missed the file because of case would make a second, empty
  // table; the single directory entry checked below shows that did not happen.
  table.OpenMode = omAutoCreate;
  // The name differs in case from the file: the file is found, not shadowed.
  OpenTable(table, "prayer categories.dbf", true);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  EXPECT_FALSE(table.CanModify());
  ASSERT_EQ(table.FieldCount(), 6);
  // A numeric field of width 2 comes up as ftSmallint, not as a float or large integer.
  EXPECT_EQ(table.FieldByName("MY_ORDER")->DataType(), ftSmallint);
  EXPECT_EQ(table.FieldByName("LORD_KJ")->Size(), 70);

  int walked = 0;
  // Field names match without regard to case, and record order equals MY_ORDER because
  // CategoryTable numbers rows from 1.
  for (table.First(); !table.Eof(); table.Next()) EXPECT_EQ(table.FieldByName("My_order")->AsInteger(), ++walked);
  EXPECT_EQ(walked, 11);
  EXPECT_EQ(table.RecordCount(), 11);

  // The walk leaves the cursor past the end, so it is put back on record 2 before searching.
  table.First();
  table.Next();
  ASSERT_TRUE(table.Locate("My_order", Variant(3), loCaseInsensitive));
  EXPECT_EQ(table.FieldByName("LORD_KJ")->AsString(), "Hallowed be thy name 3");
  EXPECT_EQ(table.FieldByName("PRAY_CAT")->AsString(), "Cat 3");
  // No match leaves the previous record current.
  EXPECT_FALSE(table.Locate("My_order", Variant(12), loCaseInsensitive));
  EXPECT_EQ(table.FieldByName("MY_ORDER")->AsInteger(), 3);
  // Text keys, case-insensitive and partial.
  EXPECT_TRUE(table.Locate("pray_cat", Variant("CAT 7"), loCaseInsensitive));
  EXPECT_EQ(table.FieldByName("MY_ORDER")->AsInteger(), 7);
  // Options 0 make the search case-sensitive, and "CAT 8" does not equal the stored "Cat 8".
  EXPECT_FALSE(table.Locate("pray_cat", Variant("CAT 8"), 0));
  // Field names joined by ';' take one value each; "Niv 9" must match whole, while "cat" matches
  // only as a case-insensitive prefix of "Cat 9".
  EXPECT_TRUE(table.Locate("LORD_NIV;PRAY_CAT", Variant(std::vector<Variant>{"Niv 9", "cat"}),
                           loCaseInsensitive | loPartialKey));
  EXPECT_EQ(table.FieldByName("MY_ORDER")->AsInteger(), 9);
  // A bookmark of a record the file holds is valid, so a walk can return.
  TBookmark place = table.GetBookmark();
  EXPECT_TRUE(table.BookmarkValid(place));
  for (table.First(); !table.Eof(); table.Next()) {
  }
  table.GotoBookmark(place);
  EXPECT_EQ(table.FieldByName("MY_ORDER")->AsInteger(), 9);
  EXPECT_FALSE(table.BookmarkValid({}));
  EXPECT_FALSE(table.BookmarkValid({12, 0, 0, 0}));  // past the last record
  table.Close();
  // After Close no bookmark is valid, not even one that pointed at a record the file still holds.
  EXPECT_FALSE(table.BookmarkValid(place));
  EXPECT_EQ(ReadAll(Path("Prayer Categories.DBF")), CategoryTable(11));  // read-only leaves the file alone
}

// No file exists here, so the persistent fields added below are the only source of the table's
// layout.
TEST_F(DbfTableTest, MissingCategoryTableIsCreatedFromPersistentFields) {
  TDbfTable table;
  table.OpenMode = omAutoCreate;
  for (const char* name : {"LORD_TRES", "LORD_KJ", "LORD_NLT", "LORD_NIV"})
    table.Fields().Add(CreateFieldForType(name, ftString, 70));
  table.Fields().Add(CreateFieldForType("PRAY_CAT", ftString, 35));
  table.Fields().Add(CreateFieldForType("MY_ORDER", ftSmallint, 0));
  // The read-only flag still lets auto-create write the new file; it only blocks changes to
  // records afterwards.
  OpenTable(table, "Prayer Categories.DBF", true);
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_FALSE(table.CanModify());
  EXPECT_EQ(table.TableLevel, 4);
  EXPECT_EQ(table.DbfFile()->FieldDefs().Count(), 6);
  // The ftSmallint persistent field is written as a native 'N' field.
  EXPECT_EQ(table.DbfFile()->FieldDefs().Items(5).NativeFieldType(), 'N');
  EXPECT_FALSE(table.Locate("My_order", Variant(1), loCaseInsensitive));
}

TEST_F(DbfTableTest, AppendEditDeleteRoundTrip) {
  CreateNotes("items.dbf");
  {
    TDbfTable table;
    OpenTable(table, "items.dbf");
    AppendRow(table, "alpha", 1);
    AppendRow(table, "beta", 2);
    AppendRow(table, "gamma", 3);
    ASSERT_TRUE(table.Locate("NAME", Variant("beta"), 0));
    table.Edit();
    table.FieldByName("QTY")->SetAsInteger(20);
    table.Post();
    ASSERT_TRUE(table.Locate("NAME", Variant("alpha"), 0));
    // Delete only marks the record, so the record count that follows still includes it.
    table.Delete();
    EXPECT_EQ(table.RecordCount(), 3);  // record order counts deleted records too
  }
  TDbfTable table;
  OpenTable(table, "items.dbf");
  EXPECT_EQ(table.DbfFile()->GetRecordCount(), 3);
  // Header offset 4 holds the 32-bit little-endian record count, and it stays 3 because deletion
  // does not remove rows.
  EXPECT_EQ(GetLE32(table.DbfFile()->Header() + 4), 3u);
  std::vector<std::string> seen;
  for (table.First(); !table.Eof(); table.Next())
    seen.push_back(table.FieldByName("NAME")->AsString() + "=" + table.FieldByName("QTY")->AsString());
  // The walk skips the deleted "alpha", and "beta" shows the value its edit posted.
  EXPECT_EQ(seen, (std::vector<std::string>{"beta=20", "gamma=3"}));
  EXPECT_EQ(table.RecordCount(), 3);
  // With deleted rows shown, the first record is the deleted "alpha".
  table.SetShowDeleted(true);
  EXPECT_EQ(table.RecordCount(), 3);
  table.First();
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "alpha");
}

TEST_F(DbfTableTest, EditOfARecordAnotherOpenerHoldsIsRefusedWithoutReading) {
  CreateNotes("shared.dbf");
  TDbfTable first, second;
  OpenTable(first, "shared.dbf");
  AppendRow(first, "one", 1);
  OpenTable(second, "shared.dbf");
  second.First();
  first.First();
  // Edit takes the record lock, and that lock holds until the Post further down.
  first.Edit();
  first.FieldByName("QTY")->SetAsInteger(5);
  // The second opener's copy stays what it read, even after the first one's
  // lock stamp or post would have changed the file.
  try {
    // The edit fails before the record is read again: the buffer still holds QTY 1 and the state
    // stays browse.
    second.Edit();
    FAIL() << "edit of a locked record";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Record locked.");
  }
  EXPECT_EQ(second.State(), dsBrowse);
  EXPECT_EQ(second.FieldByName("QTY")->AsInteger(), 1);
  // Post writes 5 and releases the lock, so the next Edit succeeds and picks up the new value.
  first.Post();
  second.Edit();  // the lock is free again, and the record is read anew
  EXPECT_EQ(second.FieldByName("QTY")->AsInteger(), 5);
  second.Cancel();
}

// A memo table made with the given memo block size.
void MakeMemoTable(const std::string& path, int blockSize) {
  // The memo field's 10 characters hold the block number as text; the tests below overwrite those
  // bytes directly.
  TDbfFieldDefs defs;
  defs.AddFieldDef("NAME", 'C', 10);
  defs.AddFieldDef("NOTE", 'M', 10);
  TDbfFile file(path);
  file.SetMode(opCreateExclusive);
  file.SetAutoCreate(true);
  file.OpenFile();
  // FinishCreate writes both headers: the table's own and, with the given block size, the header
  // of the ".dbt" memo file.
  file.FinishCreate(defs, ".dbt", blockSize);
  file.CloseFile();
}

// The parameter is the memo block size; INSTANTIATE_TEST_SUITE_P below runs each TEST_P once with
// 512 and once with 1024.
class DbfMemoTest : public DbfTableTest, public ::testing::WithParamInterface<int> {};

TEST_P(DbfMemoTest, MemoRoundTripsAndShorterTextReplacesLonger) {
  MakeMemoTable(Path("memo.dbf"), GetParam());
  // 3*512+17 = 1553 bytes, or 3*1024+17 = 3089, is longer than three blocks, so the note spans
  // several blocks at either size.
  const std::string longText(3 * GetParam() + 17, 'L');
  const std::string other = "the other record's memo";
  {
    TDbfTable table;
    OpenTable(table, "memo.dbf");
    table.Append();
    table.FieldByName("NAME")->SetAsString("first");
    EXPECT_TRUE(table.FieldByName("NOTE")->AsString().empty());  // blank field: no memo
    table.FieldByName("NOTE")->SetAsString(longText);
    table.Post();
    table.Append();
    table.FieldByName("NAME")->SetAsString("second");
    table.FieldByName("NOTE")->SetAsString(other);
    table.Post();
    table.First();
    EXPECT_EQ(table.FieldByName("NOTE")->AsString(), longText);
    // The first record gets a shorter note, and the reopened table must show it while the second
    // record's note stays whole.
    table.Edit();
    table.FieldByName("NOTE")->SetAsString("short");
    table.Post();
  }
  TDbfTable table;
  OpenTable(table, "memo.dbf");
  table.First();
  EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "short");
  table.Next();
  EXPECT_EQ(table.FieldByName("NOTE")->AsString(), other);
}

// An edited note goes into blocks of its own: the record's old note is never
// written over, not even by a shorter one, and the note of a cancelled edit
// is cut off the memo file again.
TEST_P(DbfMemoTest, AnEditedNoteNeverOverwritesTheOldOneAndACancelledOneGoes) {
  MakeMemoTable(Path("memo.dbf"), GetParam());
  // 2*512+5 = 1029 bytes needs at least three 512-byte blocks, so the old note covers more than
  // one block.
  const std::string longText(2 * GetParam() + 5, 'L');
  {
    TDbfTable table;
    OpenTable(table, "memo.dbf");
    table.Append();
    table.FieldByName("NAME")->SetAsString("one");
    table.FieldByName("NOTE")->SetAsString(longText);
    table.Post();
  }
  // This snapshot is what the memo file holds once the note is posted; the cancelled edit below
  // must leave it byte for byte.
  const std::string posted = ReadAll(Path("memo.dbt"));
  {
    TDbfTable table;
    OpenTable(table, "memo.dbf");
    table.Edit();
    table.FieldByName("NOTE")->SetAsString("short");
    table.Cancel();
    EXPECT_EQ(table.FieldByName("NOTE")->AsString(), longText);
  }
  EXPECT_EQ(ReadAll(Path("memo.dbt")), posted);
  {
    TDbfTable table;
    OpenTable(table, "memo.dbf");
    table.Edit();
    table.FieldByName("NOTE")->SetAsString("short");
    table.Post();
  }
  const std::string edited = ReadAll(Path("memo.dbt"));
  // Posting the edit puts "short" into new blocks at the end, so the memo file grows.
  ASSERT_GT(edited.size(), posted.size());
  const size_t blockSize = static_cast<size_t>(GetParam());
  // The first block is left out of the comparison because it holds the memo file's header; every
  // later byte, the old note's included, must be unchanged.
  EXPECT_EQ(edited.substr(blockSize, posted.size() - blockSize), posted.substr(blockSize));
  TDbfTable table;
  OpenTable(table, "memo.dbf", true);
  EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "short");
}

// A block beyond the memo file is damage and says so; text that is no block
// number names no value. Either way a new value is appended.
TEST_P(DbfMemoTest, InvalidBlockNumberRaisesOrReadsEmptyAndRewritingAppends) {
  // The second record is posted without a note, so only the first record owns memo blocks.
  MakeMemoTable(Path("memo.dbf"), GetParam());
  {
    TDbfTable table;
    OpenTable(table, "memo.dbf");
    table.Append();
    table.FieldByName("NAME")->SetAsString("kept");
    table.FieldByName("NOTE")->SetAsString("precious");
    table.Post();
    table.Append();
    table.FieldByName("NAME")->SetAsString("bad");
    table.Post();
  }
  // Point the second record's memo at a block beyond the file, then at text.
  for (const char* bad : {"0000009999", "12abc     "}) {
    std::string bytes = ReadAll(Path("memo.dbf"));
    // Header size sits at offset 8 and record size at offset 10, both little-endian 16-bit values.
    // The second record starts at headerSize + recordSize, and +11 skips its deletion byte and the
    // 10 NAME bytes to reach NOTE.
    const size_t headerSize = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 8);
    const size_t recordSize = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 10);
    bytes.replace(headerSize + recordSize + 11, 10, bad);
    WriteAll(Path("memo.dbf"), bytes);
    TDbfTable table;
    OpenTable(table, "memo.dbf");
    table.Last();
    // The first value names block 9999, beyond the file, and must raise; the second is not a
    // number at all and reads as empty.
    if (std::string(bad) == "0000009999") {
      try {
        table.FieldByName("NOTE")->AsString();
        ADD_FAILURE() << "a block beyond the memo file read without an error";
      } catch (const EDbfError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid memo file: block 9999 lies outside \"" + Path("memo.dbt") + "\".");
      }
    } else {
      EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "");
    }
    // Either way posting a new note appends it, and the first record's "precious" still reads
    // back.
    table.Edit();
    table.FieldByName("NOTE")->SetAsString("new");
    table.Post();
    table.First();
    EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "precious");
    table.Last();
    EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "new");
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, DbfMemoTest, ::testing::Values(512, 1024));

TEST_F(DbfTableTest, TwoProcessesAppendWithAnIndexedAutoIncrementField) {
  {
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName("auto.dbf");
    // Level 7 gives an autoincrement ID, and the BYID tag on ID makes each append also update an
    // index that both processes share.
    table.TableLevel = 7;
    table.FieldDefs().Add("ID", ftAutoInc, 0);
    table.FieldDefs().Add("WHO", ftString, 4);
    TDbfIndexDef& def = table.Indexes().Add();
    def.IndexFile = "BYID";
    def.SortField = "ID";
    table.CreateTable();
  }
  constexpr int kPerProcess = 40;
  std::vector<pid_t> children;
  for (const char* who : {"A", "B"}) {
    // Each child opens the file on its own, so the two processes take turns only through the
    // file's locks.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      // An exception cannot reach the test framework from a child, so it is printed and turned
      // into exit status 1.
      try {
        TDbfTable table;
        OpenTable(table, "auto.dbf");
        for (int i = 0; i < kPerProcess; ++i) {
          table.Append();
          table.FieldByName("WHO")->SetAsString(who);
          table.Post();
        }
        table.Close();
      } catch (const std::exception& e) {
        fprintf(stderr, "child %s: %s\n", who, e.what());
        status = 1;
      }
      // _exit skips the test framework's teardown and the destructors the child copied from the
      // parent.
      _exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The parent checks both children only after waiting for each, so no child can still be
    // writing when the file is read.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TDbfTable table;
  OpenTable(table, "auto.dbf", true);
  // 2*40 = 80 records: no append was lost.
  EXPECT_EQ(table.DbfFile()->GetRecordCount(), 2 * kPerProcess);
  std::set<int64_t> ids;
  std::set<int> recNos;
  for (table.First(); !table.Eof(); table.Next()) {
    ids.insert(table.FieldByName("ID")->AsInteger());
    recNos.insert(table.RecNo());
  }
  // 80 distinct IDs mean no two appends, in either process, got the same autoincrement value.
  EXPECT_EQ(ids.size(), 2u * kPerProcess);
  EXPECT_EQ(recNos.size(), 2u * kPerProcess);
  // The index holds each record's own value, in order.
  table.SetIndexName("BYID");
  std::vector<int64_t> inIndexOrder;
  for (table.First(); !table.Eof(); table.Next()) inIndexOrder.push_back(table.FieldByName("ID")->AsInteger());
  // Walking the tag gives the IDs in ascending order, which is the order of the sorted set.
  EXPECT_EQ(inIndexOrder, std::vector<int64_t>(ids.begin(), ids.end()));
  // A key search finds every ID, so no index entry holds a stale or wrong value.
  for (int64_t id : ids) EXPECT_TRUE(table.SearchKeyValue(Variant(id), stEqual)) << id;
}

}  // namespace
}  // namespace orisonary::dbftest

namespace orisonary::dbftest {
namespace {

// A table file of NAME C(10) and QTY N(6), opened exclusively.
std::unique_ptr<TDbfFile> NewKeyedTable(const std::string& path, TTableVersion version = tvDBase4) {
  // dBase 7 tables get an autoincrement ID of 4 bytes as their second field, and other versions a
  // QTY N(6).
  TDbfFieldDefs defs;
  defs.SetTableVersion(version);
  defs.AddFieldDef("NAME", 'C', 10);
  defs.AddFieldDef(version == tvDBase7 ? "ID" : "QTY", version == tvDBase7 ? '+' : 'N', version == tvDBase7 ? 4 : 6);
  {
    TDbfFile file(path);
    file.SetMode(opCreateExclusive);
    file.SetAutoCreate(true);
    file.SetTableVersion(version);
    file.OpenFile();
    file.FinishCreate(defs, ".dbt", 512);
    file.CloseFile();
  }
  auto file = std::make_unique<TDbfFile>(path);
  file->SetMode(opOpenExclusive);
  file->OpenFile();
  return file;
}

std::vector<uint8_t> KeyedRecord(TDbfFile& file, const std::string& name, int qty) {
  std::vector<uint8_t> r(static_cast<size_t>(file.RecordSize()));
  // InitRecord blanks the buffer, so fields that are not set keep their empty value.
  file.InitRecord(r.data());
  std::string text = name;
  // SetFieldData reads the name as a C string, hence the terminating null byte.
  text.push_back('\0');
  file.SetFieldData(0, ftString, text.c_str(), r.data());
  // Only an 'N' field gets qty; a dBase 7 ID is left blank for Insert to fill.
  if (file.FieldDefs().Items(1).NativeFieldType() == 'N') file.SetFieldData(1, ftInteger, &qty, r.data());
  return r;
}

// Keys of the selected tag in index order, as record numbers.
std::vector<int32_t> WalkIndex(TIndexFile* index, const std::string& tag) {
  index->SetIndexName(tag);
  TIndexCursor cursor(index);
  std::vector<int32_t> recNos;
  // First places the cursor before the first key, so every Next, the first one included, yields
  // one record number, and the loop ends when Next fails.
  cursor.First();
  while (cursor.Next()) recNos.push_back(cursor.CurrentRecord());
  return recNos;
}

class DbfAppendTest : public ScratchDir {};

TEST_F(DbfAppendTest, DistinctAutoIncrementKeysDoNotCollideOnTheSecondAppend) {
  auto file = NewKeyedTable(Path("auto.dbf"), tvDBase7);
  // ixPrimary makes the tag refuse duplicate IDs, so any repeated autoincrement value would make
  // Insert throw.
  file->OpenIndex("BYID", "ID", true, ixPrimary);
  for (const char* name : {"one", "two", "three"}) {
    auto r = KeyedRecord(*file, name, 0);
    file->Insert(r.data());
  }
  EXPECT_EQ(WalkIndex(file->GetIndexByName("BYID"), "BYID"), (std::vector<int32_t>{1, 2, 3}));
  std::vector<uint8_t> r(static_cast<size_t>(file->RecordSize()));
  for (int32_t recNo = 1; recNo <= 3; ++recNo) {
    int32_t id = -1;
    file->ReadRecord(recNo, r.data());
    ASSERT_TRUE(file->GetFieldDataByNo(1, ftInteger, r.data(), &id));
    // IDs start at 0 in this table: record 1 got 0, record 3 got 2.
    EXPECT_EQ(id, recNo - 1);
  }
  // The next value, 3, is held both in the field definition and in the header at the field's
  // AutoIncOffset, so a later opener continues from it.
  EXPECT_EQ(file->FieldDefs().Items(1).NextAutoInc(), 3);
  EXPECT_EQ(GetLE32(file->Header() + file->FieldDefs().Items(1).AutoIncOffset()), 3u);
}

TEST_F(DbfAppendTest, KeyViolationInALaterIndexUndoesTheEarlierOnesAndWritesNothing) {
  auto file = NewKeyedTable(Path("keys.dbf"));
  file->OpenIndex("BYNAME", "NAME", true, 0);               // production index, first
  file->OpenIndex(Path("qty.ndx"), "QTY", true, ixPrimary);  // NDX, second
  auto a = KeyedRecord(*file, "alpha", 1);
  file->Insert(a.data());
  const int64_t lengthBefore = file->FileLength();
  auto b = KeyedRecord(*file, "beta", 1);
  // "beta" repeats alpha's QTY 1, which the primary NDX refuses after BYNAME has already taken the
  // key "beta".
  EXPECT_THROW(file->Insert(b.data()), EDbfError);
  EXPECT_EQ(file->GetRecordCount(), 1);
  EXPECT_LE(file->FileLength(), lengthBefore + 1);  // at most the end-of-file mark moved
  // BYNAME no longer holds the "beta" entry: the earlier index's insertion was taken back.
  EXPECT_EQ(WalkIndex(file->GetIndexByName("BYNAME"), "BYNAME"), (std::vector<int32_t>{1}));
  auto c = KeyedRecord(*file, "gamma", 2);
  // The refused insert used up no record number, so "gamma" becomes record 2.
  EXPECT_EQ(file->Insert(c.data()), 2);
  EXPECT_EQ(WalkIndex(file->GetIndexByName("BYNAME"), "BYNAME"), (std::vector<int32_t>{1, 2}));
}

TEST_F(DbfAppendTest, LockStampCountsAndNamesTheHolder) {
  TableDesc t;
  t.fields = {{"NAME", 'C', 10}, {"_DBASELOCK", 'C', 16}};
  t.records = {Padded("x", 10) + std::string(16, ' ')};
  t.records[0][10] = '\xFF';
  t.records[0][11] = '\xFF';  // count 65535: the next lock wraps to 0
  WriteAll(Path("lock.dbf"), BuildTable(t));
  TDbfFile file(Path("lock.dbf"));
  file.SetMode(opOpenShared);
  file.OpenFile();
  ASSERT_TRUE(file.HasLockField());
  std::vector<uint8_t> r(static_cast<size_t>(file.RecordSize()));
  file.LockRecord(1, r.data());
  // The stamped record is in the file before anything is posted.
  const std::string bytes = ReadAll(Path("lock.dbf"));
  // Header size plus 11 (the deletion byte and NAME's 10 bytes) is where record 1's _DBASELOCK
  // field starts.
  const size_t at = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 8) + 11;
  // The lock count starts the field as a 16-bit little-endian value, and 65535 + 1 has wrapped to
  // 0.
  EXPECT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + at), 0u);
  EXPECT_GE(static_cast<uint8_t>(bytes[at + 5]), 100);  // year - 1900
  // The holder is written as the first 8 characters of the computer name, 8 bytes into the lock
  // field.
  const std::string name = DbfGlobals().ComputerName().substr(0, 8);
  EXPECT_EQ(bytes.substr(at + 8, name.size()), name);
  file.UnlockRecord(1, r.data());
}

class DbfTableFaultTest : public DbfTableTest {};

TEST_F(DbfTableFaultTest, ClosingAfterAnotherOpenerAppendedKeepsItsCount) {
  CreateNotes("count.dbf");
  TDbfTable early, late;
  OpenTable(early, "count.dbf");
  OpenTable(late, "count.dbf");
  // The later opener appends two rows and writes count 2 into the header when it closes.
  AppendRow(late, "a", 1);
  AppendRow(late, "b", 2);
  late.Close();
  early.Close();  // stamps the date; must not write its stale count back
  // Header offset 4 still reads 2, the count the later opener wrote.
  EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(ReadAll(Path("count.dbf")).data()) + 4), 2u);
}

TEST_F(DbfTableFaultTest, MasterRangeLimitsTheDetailAndClosingTheMasterLiftsIt) {
  CreateNotes("master.dbf");
  CreateNotes("detail.dbf");
  {
    TDbfTable table;
    OpenTable(table, "master.dbf");
    AppendRow(table, "A", 1);
    AppendRow(table, "B", 2);
  }
  {
    TDbfTable table;
    OpenTable(table, "detail.dbf");
    for (const char* name : {"B", "A", "B", "C", "B"}) AppendRow(table, name, 0);
    // The table is reopened exclusively so that the BYNAME tag can be created on NAME.
    table.Close();
    table.Exclusive = true;
    table.Open();
    table.DbfFile()->OpenIndex("BYNAME", "NAME", true, 0);
  }
  TDbfTable master, detail;
  OpenTable(master, "master.dbf");
  TDataSource source;
  source.SetDataSet(&master);
  // Detail rows are walked through BYNAME, and the current master NAME limits them to that key.
  detail.SetIndexName("BYNAME");
  detail.SetMasterSource(&source);
  detail.SetMasterFields("NAME");
  OpenTable(detail, "detail.dbf");
  auto names = [&] {
    std::vector<std::string> seen;
    for (detail.First(); !detail.Eof(); detail.Next()) seen.push_back(detail.FieldByName("NAME")->AsString());
    return seen;
  };
  // The master's last row is "B", and three detail rows carry it.
  master.Last();
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "B", "B"}));
  master.First();
  EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
  // With the master closed, the detail walks all five rows, still in BYNAME order.
  master.Close();
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "B", "B", "C"}));
  TDataSource own;
  own.SetDataSet(&detail);
  // A data set cannot be its own master, so the source that points back at detail is refused.
  EXPECT_THROW(detail.SetMasterSource(&own), EDatabaseError);
}

TEST_F(DbfTableFaultTest, VersionAndDuplicateFieldNames) {
  TableDesc t;
  t.fields = {{"CODE", 'C', 3}, {"CODE", 'C', 3}};
  // "abcdef" fills both 3-byte fields; the second CODE is reachable under the name CODE2.
  t.records = {"abcdef"};
  WriteAll(Path("dup.dbf"), BuildTable(t));
  TDbfTable table;
  OpenTable(table, "dup.dbf", true);
  EXPECT_EQ(table.Version(), "6.10");
  EXPECT_EQ(table.FieldByName("CODE")->AsString(), "abc");
  EXPECT_EQ(table.FieldByName("CODE2")->AsString(), "def");
}

}  // namespace
}  // namespace orisonary::dbftest

namespace orisonary::dbftest {
namespace {

TEST_F(DbfTableFaultTest, MasterThatIsNotADbaseTableGivesItsKeyThroughFieldValues) {
  CreateNotes("detail.dbf");
  {
    TDbfTable table;
    OpenTable(table, "detail.dbf");
    for (int qty : {2, 7, 2, 3}) AppendRow(table, "n" + std::to_string(qty), qty);
    table.Close();
    table.Exclusive = true;
    table.Open();
    table.DbfFile()->OpenIndex("BYQTY", "QTY", true, 0);  // a numeric tag: keys are packed decimals
  }
  // The master is not a dBase table, so its key reaches the detail only through the value of field
  // Q.
  TvyrMemTable master;
  master.FieldDefs().Add("Q", ftInteger);
  master.CreateTable();
  master.Open();
  for (int q : {7, 2}) {
    master.Append();
    master.FieldByName("Q")->SetAsInteger(q);
    master.Post();
  }
  TDataSource source;
  source.SetDataSet(&master);
  TDbfTable detail;
  detail.SetIndexName("BYQTY");
  detail.SetMasterSource(&source);
  detail.SetMasterFields("Q");
  OpenTable(detail, "detail.dbf");
  auto quantities = [&] {
    std::vector<int64_t> seen;
    for (detail.First(); !detail.Eof(); detail.Next()) seen.push_back(detail.FieldByName("QTY")->AsInteger());
    return seen;
  };
  // The first master row has Q 7, which one detail row matches; the next has Q 2, which two rows
  // match.
  master.First();
  EXPECT_EQ(quantities(), (std::vector<int64_t>{7}));
  master.Next();
  EXPECT_EQ(quantities(), (std::vector<int64_t>{2, 2}));
}

}  // namespace
}  // namespace orisonary::dbftest

namespace orisonary::dbftest {
namespace {

// The record-order cursor uses 0 for "before the first record" and the record count + 1 for "after
// the last".
TEST(DbfCursorTest, RecordOrderWalkStopsAtBothEnds) {
  TPagedFile file("");
  file.SetMode(opMemory);
  file.OpenFile();
  file.SetHeaderSize(32);
  file.SetRecordSize(10);
  TDbfCursor cursor(&file);
  // With no records, Last stays at 0.
  cursor.Last();
  EXPECT_EQ(cursor.CurrentRecord(), 0);  // an empty table
  file.SetRecordCount(3);
  cursor.GotoRecord(3);
  // Next from record 3 moves to 4 and reports false, and a second Next stays there.
  EXPECT_FALSE(cursor.Next());
  EXPECT_EQ(cursor.CurrentRecord(), 4);
  EXPECT_FALSE(cursor.Next());
  EXPECT_EQ(cursor.CurrentRecord(), 4);
  cursor.GotoRecord(1);
  // Prev from record 1 moves to 0 and reports false; a Next from there lands on record 1.
  EXPECT_FALSE(cursor.Prev());
  EXPECT_EQ(cursor.CurrentRecord(), 0);
  EXPECT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.CurrentRecord(), 1);
  cursor.Last();
  EXPECT_EQ(cursor.CurrentRecord(), 4);
  EXPECT_TRUE(cursor.Prev());
  EXPECT_EQ(cursor.CurrentRecord(), 3);
  EXPECT_EQ(cursor.EstimatedRecordCount(), 3);
}

// A dBase IV table of one memo field whose memo file holds Value at block 1.
void WriteMemoTable(const std::string& dbfPath, const std::string& dbtPath, uint8_t languageId,
                    const std::string& value) {
  TableDesc t;
  t.version = 0x8B;
  t.languageId = languageId;
  t.fields = {{"NOTE", 'M', 10}};
  // The memo field's text "0000000001" points the single record at block 1.
  t.records = {"0000000001"};
  WriteAll(dbfPath, BuildTable(t));
  // Block 0 is the memo file's header, with the block size 512 as a 16-bit value at offset 20.
  std::string dbt(512, '\0');
  Le16(dbt, 20, 512);
  std::string block = "\xFF\xFF\x08";
  block += '\0';
  block += std::string(4, '\0');
  // The block's second four bytes hold the value's length plus the 8-byte block header.
  Le32(block, 4, static_cast<uint32_t>(value.size() + 8));
  block += value;
  // The block is padded with spaces to whole 512-byte blocks, so the file ends on a block
  // boundary.
  block.resize((block.size() + 511) / 512 * 512, ' ');
  // Offset 0 gets the next free block. For the 514-byte value of the next test: 514+8 = 522,
  // padded to 1024, which is 2 blocks, so 1+2 = 3.
  Le32(dbt, 0, static_cast<uint32_t>(1 + block.size() / 512));
  WriteAll(dbtPath, dbt + block);
}

TEST_F(DbfTableFaultTest, MemoTextIsConvertedWholeWithoutCuttingDoubleByteCharacters) {
  // 511 letters, then a two-byte Shift-JIS character across the first 512
  // bytes' boundary, then one more letter.
  const std::string value = std::string(511, 'a') + "\x81\x7E" + "b";  // the multiplication sign
  WriteMemoTable(Path("jp.dbf"), Path("jp.dbt"), 0x13, value);  // code page 932
  TDbfTable table;
  OpenTable(table, "jp.dbf", true);
  ASSERT_EQ(table.TranslationMode(), 3);
  // Cut in two, its halves would read as a replacement and a tilde.
  EXPECT_EQ(table.FieldByName("NOTE")->AsString(), std::string(511, 'a') + "\xD7" "b");
}

TEST_F(DbfTableFaultTest, OemMemoTextReadsAsAnsi) {
  // The note is read through the table's OEM language, so 0x82 must come back as an ANSI
  // character.
  WriteMemoTable(Path("oem.dbf"), Path("oem.dbt"), 0x01, "caf\x82");  // code page 437: 0x82 is e acute
  TDbfTable table;
  OpenTable(table, "oem.dbf", true);
  ASSERT_EQ(table.TranslationMode(), 2);
  EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "caf\xE9");
}

}  // namespace
}  // namespace orisonary::dbftest

namespace orisonary::dbftest {
namespace {

TEST_F(DbfTableFaultTest, DamagedTableIsRefusedAndLeftAlone) {
  // Two byte strings that are not usable tables: 40 null bytes, and a short header followed by
  // 0xFF bytes.
  for (const std::string& bytes : {std::string(40, '\0'), std::string("\x03\x7C\x01\x02") + std::string(60, '\xFF')}) {
    WriteAll(Path("bad.dbf"), bytes);
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName("bad.dbf");
    // Open must throw, leave the table inactive and rewrite nothing, as the byte comparison below
    // checks.
    EXPECT_THROW(table.Open(), EDatabaseError);
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(ReadAll(Path("bad.dbf")), bytes);
  }
}

}  // namespace
}  // namespace orisonary::dbftest

namespace orisonary::dbftest {
namespace {

TEST_F(DbfTableFaultTest, NdxIndexDefinitionIsCreatedOpenedKeptAndSearched) {
  {
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName("nums.dbf");
    table.FieldDefs().Add("NAME", ftString, 10);
    table.FieldDefs().Add("QTY", ftInteger, 0);
    TDbfIndexDef& def = table.Indexes().Add();
    // The definition names a lowercase NDX file, and CreateTable makes that file next to the
    // table.
    def.IndexFile = "byname.ndx";
    def.SortField = "NAME";
    table.CreateTable();
  }
  EXPECT_TRUE(std::filesystem::exists(Path("byname.ndx")));
  TDbfTable table;
  table.Indexes().Add().IndexFile = "BYNAME.NDX";  // found without regard to case
  table.Indexes().Items(0).SortField = "NAME";
  OpenTable(table, "nums.dbf");
  for (const char* name : {"pear", "apple", "fig", "kiwi", "date"}) {
    table.Append();
    table.FieldByName("NAME")->SetAsString(name);
    table.Post();
  }
  // The NDX tag is selected by its file name, and from then on the walk follows its key order.
  table.SetIndexName("BYNAME.NDX");
  ASSERT_NE(table.IndexCursor(), nullptr);
  auto names = [&] {
    std::vector<std::string> seen;
    for (table.First(); !table.Eof(); table.Next()) seen.push_back(table.FieldByName("NAME")->AsString());
    return seen;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"apple", "date", "fig", "kiwi", "pear"}));
  ASSERT_TRUE(table.Locate("NAME", Variant("kiwi"), 0));  // the tag's expression: a key search
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "kiwi");
  // A failed exact search leaves the current record as it was.
  EXPECT_FALSE(table.SearchKeyValue(Variant("grape"), stEqual));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "kiwi");
  // "grape" has no exact key, so greater-or-equal lands on the next key, "kiwi".
  ASSERT_TRUE(table.SearchKeyValue(Variant("grape"), stGreaterEqual));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "kiwi");
  // The range bounds are padded to NAME's width of 10 because the keys are compared at their
  // stored width; both ends count as inside.
  const std::string low = Padded("date", 10), high = Padded("kiwi", 10);
  table.SetKeyRange(reinterpret_cast<const uint8_t*>(low.c_str()), reinterpret_cast<const uint8_t*>(high.c_str()));
  EXPECT_EQ(names(), (std::vector<std::string>{"date", "fig", "kiwi"}));
  table.CancelKeyRange();
  EXPECT_EQ(names().size(), 5u);
  // An edit moves the key; a delete keeps the walk right.
  ASSERT_TRUE(table.Locate("NAME", Variant("apple"), 0));
  table.Edit();
  table.FieldByName("NAME")->SetAsString("zucchini");
  table.Post();
  EXPECT_EQ(names(), (std::vector<std::string>{"date", "fig", "kiwi", "pear", "zucchini"}));
  // An empty index name drops the cursor and returns to record order, where the edited row keeps
  // its second place.
  table.SetIndexName("");
  EXPECT_EQ(table.IndexCursor(), nullptr);
  EXPECT_EQ(names(), (std::vector<std::string>{"pear", "zucchini", "fig", "kiwi", "date"}));
}

}  // namespace
}  // namespace orisonary::dbftest
