// The binary table stream format: the golden bytes of a small table in both
// directions, value encodings at their edges, every older version the reader
// takes, the save and load flags, and damaged streams.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ComponentStream.h"
#include "platform/Fields.h"
#include "table_stream_test.h"

using namespace orisonary;
using namespace orisonary::test;

namespace {

// One String field NAME of size 20 and one unchanged record "abc".
const std::string kWorkedExample = Hex(
    "54 50 46 30, 03 FB 00, 01, 06 04 4E 41 4D 45, 06 06 53 74 72 69 6E 67, 02 14, 06 04 4E 41 4D 45, 06 00,"
    " 02 14, 08, 08, 06 04 44 61 74 61, 06 00, 00, 01 00, 01, 01, 02 00, 08, 06 03 61 62 63, 00, 00");

// Runs f and returns the message of the Exception it raises, so a test can compare error texts
// exactly. When f finishes normally it returns "(nothing raised)", which matches no expected
// message, so the comparison fails. Only Exception is caught here, so any other throw escapes and
// fails the test on its own.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// Each test gets a fresh table t_ and a format f_ with default flags. A flag that one test changes
// on f_ therefore never reaches the next test.
class TableStreamTest : public ::testing::Test {
 protected:
  // Fills t_ from (name, type, size) triples. The definitions must be added before CreateTable,
  // and Open must follow it, because Append and Post only work on an open table.
  void Define(const std::vector<std::tuple<std::string, TFieldType, int>>& defs) {
    for (auto& [name, type, size] : defs) t_.FieldDefs().Add(name, type, size);
    t_.CreateTable();
    t_.Open();
  }
  // Sets fields by position, so values[i] goes to field i. Fields past values.size() are left
  // untouched, so an empty vector posts a record whose fields are all null, as EveryTypeRoundTrips
  // relies on.
  void AddRow(const std::vector<Variant>& values) {
    t_.Append();
    for (size_t i = 0; i < values.size(); ++i) t_.Fields()[static_cast<int>(i)]->SetAsVariant(values[i]);
    t_.Post();
  }
  // Walks t from First to Eof and renders the named field as text, with "<null>" for a null value,
  // so a whole column compares as one vector. It leaves the cursor at Eof, so callers reposition
  // before using the table again.
  std::vector<std::string> Column(TvyrCustomMemTable& t, const std::string& name) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(name)->IsNull() ? "<null>" : t.FieldByName(name)->AsString());
    return out;
  }

  TvyrMemTable t_;
  TvyrBinaryStreamFormat f_;
};

// With every flag at its default, saving this one-field, one-record table must reproduce
// kWorkedExample exactly.
TEST_F(TableStreamTest, WorkedExampleIsWrittenByteForByte) {
  Define({{"NAME", ftString, 20}});
  AddRow({Variant(std::string("abc"))});
  EXPECT_EQ(SaveBytes(t_, f_), kWorkedExample);
}

// The fresh table takes its whole structure from the stream. StreamVersion reports 251, the
// version the reader found. Saving the loaded table again must give back identical bytes.
TEST_F(TableStreamTest, WorkedExampleLoadsAndWritesBackTheSameBytes) {
  TvyrMemTable t;
  LoadBytes(t, f_, kWorkedExample);
  ASSERT_TRUE(t.Active());
  ASSERT_EQ(t.FieldCount(), 1);
  EXPECT_EQ(t.Fields()[0]->FieldName(), "NAME");
  EXPECT_EQ(t.Fields()[0]->DataType(), ftString);
  EXPECT_EQ(t.Fields()[0]->Size(), 20);
  EXPECT_EQ(Column(t, "NAME"), std::vector<std::string>{"abc"});
  EXPECT_EQ(f_.StreamVersion(), 251);
  EXPECT_EQ(SaveBytes(t, f_), kWorkedExample);
}

// The value bytes of one record of one field, as the writer puts them
// between the status and the end of the record.
std::string ValueBytes(TFieldType type, int size, const Variant& value) {
  // Builds a throwaway table with a single field V holding one record, so the saved stream's
  // layout around the value is fixed.
  TvyrMemTable t;
  t.FieldDefs().Add("V", type, size);
  t.CreateTable();
  t.Open();
  t.Append();
  t.Fields()[0]->SetAsVariant(value);
  t.Post();
  TvyrBinaryStreamFormat f;
  f.sfDef = 0;  // empty definition list: 01 00
  std::string bytes = SaveBytes(t, f);
  // "TPF0" 03 FB 00 | 01 00 | 01 00 | 01 (records) 01 02 00 <null flag> <value> 00 00
  const size_t start = 4 + 3 + 2 + 2 + 1 + 1 + 2 + 1;
  // The offsets above sum to 16, so byte 15 must be the null-flag byte 08, which this check
  // asserts before the slice is taken.
  EXPECT_EQ(bytes.substr(start - 1, 1), Hex("08")) << "null flag";
  // Returns bytes 16 up to size − 2, dropping the two trailing zero bytes that close the record
  // and the stream.
  return bytes.substr(start, bytes.size() - start - 2);
}

// Each double is stored in an ftFloat field and must produce exactly the listed bytes. The value
// is streamed into the failure message so a broken case names itself.
TEST_F(TableStreamTest, ExtendedFloatVectors) {
  struct Case { double value; const char* bytes; };
  for (const Case& c : {Case{1.0, "05 00 00 00 00 00 00 00 80 FF 3F"}, Case{-2.5, "05 00 00 00 00 00 00 00 A0 00 C0"},
                        Case{45000.0, "05 00 00 00 00 00 00 C8 AF 0E 40"},
                        Case{45000.75, "05 00 00 00 00 00 C0 C8 AF 0E 40"}}) {
    EXPECT_EQ(ValueBytes(ftFloat, 0, Variant(c.value)), Hex(c.bytes)) << c.value;
  }
  // 2^53 + 1 has no double: it must travel as an integer, exactly.
  const int64_t big = (int64_t{1} << 53) + 1;
  // big is computed in int64 arithmetic, so it is exactly 9007199254740993. A double would round
  // it to a neighbour, so only the ftLargeint path can carry it intact.
  EXPECT_EQ(ValueBytes(ftLargeint, 0, Variant(big)), Hex("05 00 04 00 00 00 00 00 80 34 40"));
}

// Each pair sits on either side of a width limit. -128 and 127 take one value byte, -129 and 128
// take two, -32769 and 32768 take four, and the INT32 limits still fit in four. The writer must
// choose the narrowest width that holds the value.
TEST_F(TableStreamTest, IntegerBoundariesUseTheSmallestTag) {
  struct Case { int64_t value; const char* bytes; };
  for (const Case& c : {Case{-128, "02 80"}, Case{127, "02 7F"}, Case{-129, "03 7F FF"}, Case{128, "03 80 00"},
                        Case{-32768, "03 00 80"}, Case{32767, "03 FF 7F"}, Case{-32769, "04 FF 7F FF FF"},
                        Case{32768, "04 00 80 00 00"}, Case{INT32_MIN, "04 00 00 00 80"},
                        Case{INT32_MAX, "04 FF FF FF 7F"}}) {
    EXPECT_EQ(ValueBytes(ftInteger, 0, Variant(c.value)), Hex(c.bytes)) << c.value;
  }
}

// 255 characters are the longest text still written under the short tag with its single length
// byte. At 256 characters the writer switches tags and the length takes more bytes.
TEST_F(TableStreamTest, TextTags) {
  std::string s255(255, 'x'), s256(256, 'y');
  EXPECT_EQ(ValueBytes(ftMemo, 0, Variant(s255)), Hex("06 FF") + s255);
  EXPECT_EQ(ValueBytes(ftMemo, 0, Variant(s256)), Hex("0C 00 01 00 00") + s256);
  // "café" in Windows-1252 travels as UTF-8 under tag 14.
  EXPECT_EQ(ValueBytes(ftString, 20, Variant(std::string("caf\xE9"))), Hex("14 05 00 00 00 63 61 66 C3 A9"));
}

// One record holds a value of each of fifteen types, many at their edges: the Smallint and Integer
// minimums, the Word maximum, the Int64 minimum, a 3000-byte memo and binary with zero and high
// bytes. A second record is entirely null. The reload must keep every type, nullness and text
// form, and a second save must reproduce the bytes.
TEST_F(TableStreamTest, EveryTypeRoundTrips) {
  Define({{"S", ftString, 30}, {"SI", ftSmallint, 0}, {"I", ftInteger, 0}, {"W", ftWord, 0}, {"B", ftBoolean, 0},
          {"F", ftFloat, 0}, {"C", ftCurrency, 0}, {"D", ftDate, 0}, {"T", ftTime, 0}, {"DT", ftDateTime, 0},
          {"L", ftLargeint, 0}, {"M", ftMemo, 0}, {"G", ftBlob, 0}, {"BY", ftBytes, 4}, {"BCD", ftBCD, 4}});
  // The explicit length keeps the leading zero byte, where the C-string constructor would stop.
  std::string binary("\x00\x01\xFF\x81\x9D", 5);
  AddRow({Variant(std::string("caf\xE9 au lait")), Variant(int64_t{-32768}), Variant(int64_t{INT32_MIN}),
          Variant(int64_t{65535}), Variant(true), Variant(0.1), Variant(1234.5678), Variant(45000.0),
          Variant(0.75), Variant(45000.75), Variant(INT64_MIN), Variant(std::string(3000, 'm')), Variant(binary),
          Variant(std::string("\x01\x02\x03\x04", 4)), Variant(std::string("-99.1234"))});
  AddRow({});  // every field null
  std::string bytes = SaveBytes(t_, f_);
  TvyrMemTable u;
  LoadBytes(u, f_, bytes);
  ASSERT_EQ(u.FieldCount(), t_.FieldCount());
  t_.First();
  u.First();
  // Both cursors advance together over the two records. Values compare through AsString, so every
  // type is checked the same way.
  for (int row = 0; row < 2; ++row, t_.Next(), u.Next()) {
    for (int i = 0; i < t_.FieldCount(); ++i) {
      TField* a = t_.Fields()[i];
      TField* b = u.Fields()[i];
      EXPECT_EQ(b->DataType(), a->DataType());
      EXPECT_EQ(b->IsNull(), a->IsNull()) << a->FieldName();
      if (!a->IsNull()) {
        EXPECT_EQ(b->AsString(), a->AsString()) << a->FieldName();
      }
    }
  }
  // Equal bytes show that the load kept everything the writer emits, not only the values checked
  // above.
  EXPECT_EQ(SaveBytes(u, f_), bytes);
}

// Required and ReadOnly are set while t_ is closed, and it is reopened before the record is added.
// After a reload N must still be required and S read-only, S must not have picked up Required, and
// the bytes must not change.
TEST_F(TableStreamTest, FieldPropertiesSurviveAReloadAndTheFileStaysTheSame) {
  Define({{"N", ftInteger, 0}, {"S", ftString, 10}});
  t_.Close();
  t_.FieldByName("N")->Required = true;
  t_.FieldByName("S")->ReadOnly = true;
  t_.Open();
  AddRow({Variant(int64_t{1})});
  std::string bytes = SaveBytes(t_, f_);
  TvyrMemTable u;
  LoadBytes(u, f_, bytes);
  EXPECT_TRUE(u.FieldByName("N")->Required);
  EXPECT_FALSE(u.FieldByName("S")->Required);
  EXPECT_TRUE(u.FieldByName("S")->ReadOnly);
  EXPECT_EQ(SaveBytes(u, f_), bytes);
}

// Currency values are four-decimal numbers held in a double: the stream
// holds the value times 10000 rounded (ties to even), and reading gives the
// double nearest that decimal, whatever its size.
TEST_F(TableStreamTest, CurrencyValuesConvertExactlyOrRaiseARangeError) {
  Define({{"C", ftCurrency, 0}});
  // The list covers the smallest step of ±0.0001, values near 2^53 / 10000, and the largest
  // magnitudes that are still accepted.
  std::vector<double> values = {0.0001, -0.0001, 1234.5678, 900719925474.0993, -900719925474.0993,
                                922337203685477.5, -922337203685477.5};
  // Adds values from 9.1e11 upward, each 1.37 times the last, while they stay below 9.2e14; that
  // gives about twenty-two values. Each gets a .0625 fraction. At these sizes doubles are spaced
  // coarsely, so the read back must land on the nearest double.
  for (double v = 9.1e11; v < 9.2e14; v *= 1.37) values.push_back(v + 0.0625);
  for (double v : values) AddRow({Variant(v)});
  TvyrMemTable u;
  LoadBytes(u, f_, SaveBytes(t_, f_));
  t_.First();
  // Walks t_ and u in step and requires bit-exact equality of each reloaded double, not closeness.
  for (u.First(); !u.Eof(); u.Next(), t_.Next())
    EXPECT_EQ(u.FieldByName("C")->AsFloat(), t_.FieldByName("C")->AsFloat());
  // The largest currency value has no double: the nearest one lies beyond it.
  for (double v : {922337203685477.5807, -922337203685477.6, 1e300}) {
    // Empties the table so that each save holds only the single out-of-range value. Each such save
    // must throw ERangeError rather than write a wrapped number.
    t_.EmptyTable();
    AddRow({Variant(v)});
    EXPECT_THROW(SaveBytes(t_, f_), ERangeError) << v;
  }
}

TEST_F(TableStreamTest, AZeroDateLoadsAsNull) {
  Define({{"D", ftDateTime, 0}, {"F", ftFloat, 0}});
  // Both fields hold 0.0. After the reload only the DateTime field reads as null, while the Float
  // field keeps its zero.
  AddRow({Variant(0.0), Variant(0.0)});
  TvyrMemTable u;
  LoadBytes(u, f_, SaveBytes(t_, f_));
  u.First();
  EXPECT_TRUE(u.FieldByName("D")->IsNull());
  EXPECT_FALSE(u.FieldByName("F")->IsNull());
}

TEST_F(TableStreamTest, Version100StreamHasNoListsAndNoNullFlags) {
  // Signature, then at once the field list: N Integer, S String 5 (eight
  // values each), no index list; two records of bare values.
  std::string def = Hex("06 01 4E, 06 07") + "Integer" + Hex("02 00, 06 01 4E, 06 00, 02 0A, 08, 08");
  std::string def2 = Hex("06 01 53, 06 06") + "String" + Hex("02 05, 06 01 53, 06 00, 02 05, 08, 08");
  std::string bytes = Hex("54 50 46 30, 01") + def + def2 + Hex("00, 01, 02 07, 06 02 68 69, 03 E8 03, 06 00, 00");
  TvyrMemTable u;
  LoadBytes(u, f_, bytes);
  // StreamVersion reflects the stream that was just read, here 100.
  EXPECT_EQ(f_.StreamVersion(), 100);
  EXPECT_EQ(Column(u, "N"), (std::vector<std::string>{"7", "1000"}));
  // The second record's S value is empty text. It reads back as "" and not "<null>", since this
  // version carries no null flags.
  EXPECT_EQ(Column(u, "S"), (std::vector<std::string>{"hi", ""}));
}

// A version-229 stream with one Integer field, one index IX on N and two bare records. The reader
// must rebuild IX with its descending and unique options.
TEST_F(TableStreamTest, Version229StreamHasIndexesButNoRecordLists) {
  std::string bytes = Hex("54 50 46 30, 03 E5 00, 01, 06 01 4E, 06 07") + "Integer" +
                      Hex("02 00, 06 01 4E, 06 00, 02 0A, 08, 08, 00, 01, 06 02 49 58, 06 01 4E, 06 02 49 58, 09, 08, 08, 09, 00,"
                          " 01, 02 05, 02 06, 00");
  TvyrMemTable u;
  LoadBytes(u, f_, bytes);
  EXPECT_EQ(Column(u, "N"), (std::vector<std::string>{"5", "6"}));
  ASSERT_EQ(u.IndexDefs().Count(), 1);
  EXPECT_EQ(u.IndexDefs()[0].Name, "IX");
  EXPECT_EQ(u.IndexDefs()[0].Options, unsigned{ixDescending | ixUnique});
}

TEST_F(TableStreamTest, IndexDefinitionsRoundTrip) {
  Define({{"N", ftInteger, 0}});
  // The second index has no name. After the reload it comes back as "<Primary>", and the first
  // index keeps its name and both options.
  t_.IndexDefs().Add("ByN", "N", ixCaseInsensitive | ixNonMaintained);
  t_.IndexDefs().Add("", "N", ixPrimary);
  TvyrMemTable u;
  LoadBytes(u, f_, SaveBytes(t_, f_));
  ASSERT_EQ(u.IndexDefs().Count(), 2);
  EXPECT_EQ(u.IndexDefs()[0].Name, "ByN");
  EXPECT_EQ(u.IndexDefs()[0].Options, unsigned{ixCaseInsensitive | ixNonMaintained});
  EXPECT_EQ(u.IndexDefs()[1].Name, "<Primary>");
}

TEST_F(TableStreamTest, LoadLimitStopsWithoutError) {
  Define({{"N", ftInteger, 0}});
  for (int i = 1; i <= 5; ++i) AddRow({Variant(int64_t{i})});
  std::string bytes = SaveBytes(t_, f_);
  TvyrMemTable u;
  // LoadLimit = 2 stops after two of the five records with no error, and LoadedCompletely reports
  // false.
  u.LoadLimit = 2;
  LoadBytes(u, f_, bytes);
  EXPECT_FALSE(u.LoadedCompletely());
  EXPECT_EQ(Column(u, "N"), (std::vector<std::string>{"1", "2"}));
  // SaveLimit = 3 cuts the writer short instead. The source reports SavedCompletely false, yet the
  // three-record stream it wrote loads completely.
  t_.SaveLimit = 3;
  TvyrMemTable w;
  LoadBytes(w, f_, SaveBytes(t_, f_));
  EXPECT_FALSE(t_.SavedCompletely());
  EXPECT_TRUE(w.LoadedCompletely());
  EXPECT_EQ(w.RecordCount(), 3);
}

TEST_F(TableStreamTest, AFilteredTableIsSavedWholeAndStaysFiltered) {
  Define({{"N", ftInteger, 0}});
  for (int i = 1; i <= 4; ++i) AddRow({Variant(int64_t{i})});
  // The filter accepts only even N, so 2 and 4 of the four records stay visible.
  t_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("N")->AsInteger() % 2 == 0; };
  t_.SetFiltered(true);
  ASSERT_EQ(t_.RecordCount(), 2);
  TvyrMemTable u;
  // With default flags the save writes all four records and leaves t_ filtered. Clearing
  // sfFiltered makes the save write only the two records the filter accepts.
  LoadBytes(u, f_, SaveBytes(t_, f_));
  EXPECT_EQ(u.RecordCount(), 4);
  EXPECT_TRUE(t_.Filtered());
  EXPECT_EQ(t_.RecordCount(), 2);
  f_.sfFiltered = 0;
  TvyrMemTable w;
  LoadBytes(w, f_, SaveBytes(t_, f_));
  EXPECT_EQ(w.RecordCount(), 2);
}

TEST_F(TableStreamTest, WithoutLoadDefRecordsGoIntoTheTablesOwnFields) {
  Define({{"N", ftInteger, 0}});
  AddRow({Variant(int64_t{1})});
  std::string bytes = SaveBytes(t_, f_);
  TvyrMemTable u;
  u.FieldDefs().Add("OTHER", ftInteger);
  u.CreateTable();
  u.Open();
  // sfDef lacks the load flag, so the stream's field list is not applied. u keeps its own field
  // OTHER, and the stored value goes into it.
  f_.sfDef = sfSaveDef;
  LoadBytes(u, f_, bytes);
  // Each load appends to the records already held, so two loads give two records.
  LoadBytes(u, f_, bytes);
  ASSERT_EQ(u.FieldCount(), 1);
  EXPECT_EQ(u.Fields()[0]->FieldName(), "OTHER");
  EXPECT_EQ(Column(u, "OTHER"), (std::vector<std::string>{"1", "1"}));
}

TEST_F(TableStreamTest, DeltasAndDeletedRecords) {
  Define({{"N", ftInteger, 0}});
  AddRow({Variant(int64_t{1})});
  AddRow({Variant(int64_t{2})});
  // Pretend both were loaded unchanged, then switch versioning on.
  for (int id = 0; id < t_.Store().RecordListCount(); ++id) t_.Store().RecordAt(id)->UpdateStatus = usUnmodified;
  // The records above were first marked usUnmodified across the store's own list
  // (RecordListCount), so the changes that follow count against a baseline as if the records had
  // been loaded.
  t_.SetEnableVersioning(true);
  AddRow({Variant(int64_t{3})});  // inserted...
  t_.Last();
  t_.Delete();                    // ...and deleted: never written
  t_.First();
  t_.Edit();
  t_.FieldByName("N")->SetAsInteger(10);
  t_.Post();                      // modified, with its old version
  t_.Last();
  t_.Delete();                    // existed before: written with status 3
  // Setting all four status bits makes deleted records visible too, so the save and the Column
  // check can reach them.
  t_.SetUpdateStatusFilter((1u << usUnmodified) | (1u << usModified) | (1u << usInserted) | (1u << usDeleted));
  // sfSaveDeltas writes deletions and previous versions. The existing comment explains why
  // sfUsingIndex is cleared.
  f_.sfDeltas = sfSaveDeltas;
  f_.sfUsingIndex = 0;  // the store holds the deleted records; the index does not
  TvyrMemTable u;
  u.SetUpdateStatusFilter(t_.UpdateStatusFilter());
  LoadBytes(u, f_, SaveBytes(t_, f_));
  // The reloaded table shows 10 and the deleted 2, and its store counts one deletion. The modified
  // record keeps its unmodified previous version, and the record that was inserted and then
  // deleted is absent.
  EXPECT_EQ(Column(u, "N"), (std::vector<std::string>{"10", "2"}));
  EXPECT_EQ(u.Store().DeletedCount(), 1);
  TvyrRecord* first = u.Store().RecordAt(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->UpdateStatus, usModified);
  ASSERT_NE(first->PrevVersion, nullptr);
  EXPECT_EQ(first->PrevVersion->UpdateStatus, usUnmodified);
  // Adding sfSaveDontFilterDeltas makes the reloaded table count three records instead of two.
  f_.sfDontFilterDeltas = sfSaveDontFilterDeltas;
  TvyrMemTable w;
  w.SetUpdateStatusFilter(t_.UpdateStatusFilter());
  LoadBytes(w, f_, SaveBytes(t_, f_));
  EXPECT_EQ(w.RecordCount(), 3);
}

// A file of changes holds the deletion of a record that existed before, with
// the table's default settings; a plain save never holds a deleted record.
TEST_F(TableStreamTest, ASaveOfChangesWritesDeletionsOfRecordsThatExistedBefore) {
  Define({{"N", ftInteger, 0}});
  for (int n = 1; n <= 3; ++n) AddRow({Variant(int64_t{n})});
  // Same baseline as in DeltasAndDeletedRecords: every stored record is marked unmodified before
  // versioning starts.
  for (int id = 0; id < t_.Store().RecordListCount(); ++id) t_.Store().RecordAt(id)->UpdateStatus = usUnmodified;
  t_.SetEnableVersioning(true);
  AddRow({Variant(int64_t{4})});
  t_.Last();
  t_.Delete();  // inserted and deleted: no change to write
  t_.First();
  t_.Next();
  t_.Delete();  // 2 existed before
  ASSERT_EQ(Column(t_, "N"), (std::vector<std::string>{"1", "3"}));

  TvyrMemTable plain;
  // With default flags the deletion of 2 is not written, so the reload holds only 1 and 3 and no
  // deleted records.
  LoadBytes(plain, f_, SaveBytes(t_, f_));
  EXPECT_EQ(plain.Store().RecordListCount(), 2);
  EXPECT_EQ(plain.Store().DeletedCount(), 0);

  // Saving and loading deltas keeps the visible rows as 1 and 3. The store holds a third record,
  // the deletion of 2, with its unmodified previous version.
  f_.sfDeltas = sfSaveDeltas | sfLoadDeltas;
  TvyrMemTable changes;
  LoadBytes(changes, f_, SaveBytes(t_, f_));
  EXPECT_EQ(Column(changes, "N"), (std::vector<std::string>{"1", "3"}));
  ASSERT_EQ(changes.Store().RecordListCount(), 3);
  EXPECT_EQ(changes.Store().DeletedCount(), 1);
  TvyrRecord* deleted = changes.Store().RecordAt(2);
  EXPECT_EQ(deleted->UpdateStatus, usDeleted);
  ASSERT_NE(deleted->PrevVersion, nullptr);
  EXPECT_EQ(deleted->PrevVersion->UpdateStatus, usUnmodified);
  // A status filter still decides what is written.
  t_.SetUpdateStatusFilter(1u << usUnmodified);
  // With only the unmodified bit set, the save writes two records, so the status filter outranks
  // the delta flags.
  TvyrMemTable unchanged;
  LoadBytes(unchanged, f_, SaveBytes(t_, f_));
  EXPECT_EQ(unchanged.Store().RecordListCount(), 2);
}

TEST_F(TableStreamTest, AutoIncMaximumFollowsTheLoadedValues) {
  Define({{"ID", ftAutoInc, 0}, {"N", ftInteger, 0}});
  // Variant() leaves ID null, so the table numbers each of the three records itself.
  for (int i = 0; i < 3; ++i) AddRow({Variant(), Variant(int64_t{i})});
  TvyrMemTable u;
  LoadBytes(u, f_, SaveBytes(t_, f_));
  u.Append();
  u.FieldByName("N")->SetAsInteger(9);
  u.Post();
  // The record appended after the reload gets the source's maximum plus one, so the maximum
  // follows the loaded IDs instead of restarting.
  EXPECT_EQ(u.FieldByName("ID")->AsInteger(), t_.Store().AutoIncMax() + 1);
}

TEST_F(TableStreamTest, ALoadIntoHeldRecordsNeverHandsOutAnAutoIncNumberAgain) {
  Define({{"ID", ftAutoInc, 0}, {"N", ftInteger, 0}});
  auto add = [&](int n) {
    t_.Append();  // proposes the next number
    t_.FieldByName("N")->SetAsInteger(n);
    t_.Post();
  };
  add(0);
  // one is a snapshot that holds a single record with ID 0.
  std::string one = SaveBytes(t_, f_);  // ID 0
  add(1);
  add(2);
  ASSERT_EQ(t_.Store().AutoIncMax(), 2);
  f_.sfDef = sfSaveDef;  // appended to the records the table holds
  // The load adds a second record with ID 0. The next append still gets 3, not 1, so loading never
  // lowers the auto-increment maximum.
  LoadBytes(t_, f_, one);
  add(9);
  EXPECT_EQ(Column(t_, "ID"), (std::vector<std::string>{"0", "1", "2", "0", "3"}));
}

// ---- damaged streams ----

TEST_F(TableStreamTest, DamagedStreamsRaiseTheReadErrors) {
  const std::string& ok = kWorkedExample;
  struct Case { std::string bytes; std::string message; };
  // Every case damages the golden stream by slicing it at fixed offsets and expects an exact
  // message. A wrong signature gives SInvalidImage, a value of the wrong kind or an unknown status
  // gives SInvalidPropertyValue, and running out of bytes gives SReadError.
  std::vector<Case> cases = {
      {"", SReadError},
      {"TPF1" + ok.substr(4), SInvalidImage},
      {ok.substr(0, 20), SReadError},
      {ok.substr(0, ok.size() - 1), SReadError},
      // Version as text instead of an integer.
      {ok.substr(0, 4) + Hex("06 00") + ok.substr(7), SInvalidPropertyValue},
      // The size of the field as a Boolean.
      {ok.substr(0, 24) + Hex("08") + ok.substr(26), SInvalidPropertyValue},
      // An unknown tag where the required flag stands.
      {ok.substr(0, 35) + Hex("07") + ok.substr(36), SInvalidPropertyValue},
      // A text length beyond the end.
      {ok.substr(0, 8) + Hex("06 FF 4E") , SReadError},
      // A status outside 0..3.
      {ok.substr(0, 50) + Hex("02 07") + ok.substr(52), SInvalidPropertyValue},
  };
  for (const Case& c : cases) {
    TvyrMemTable u;
    // Each case gets a fresh table. PrintToString puts the damaged bytes into any failure message.
    EXPECT_EQ(MessageOf([&] { LoadBytes(u, f_, c.bytes); }), c.message) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TableStreamTest, AnUnknownTypeNameLeavesTheTableAsItWas) {
  Define({{"KEEP", ftInteger, 0}});
  AddRow({Variant(int64_t{42})});
  std::string bytes = kWorkedExample;
  // find locates the first match, and the six-character replacement keeps every length and offset
  // in the stream unchanged.
  bytes.replace(bytes.find("String"), 6, "Strong");
  // The load must fail with the type name in the message, and t_ must stay active with its KEEP
  // field and record.
  EXPECT_EQ(MessageOf([&] { LoadBytes(t_, f_, bytes); }), "Unknown field type (Strong)");
  ASSERT_TRUE(t_.Active());
  EXPECT_EQ(t_.Fields()[0]->FieldName(), "KEEP");
  EXPECT_EQ(Column(t_, "KEEP"), std::vector<std::string>{"42"});
  // A type that exists but cannot be stored is refused the same way.
  bytes = kWorkedExample;
  std::string cursor = Hex("06 06") + "Cursor";
  // The replaced span includes the length prefix. "Cursor" also has six characters, so the prefix
  // still fits and only the name differs.
  bytes.replace(bytes.find(Hex("06 06") + "String"), cursor.size(), cursor);
  EXPECT_EQ(MessageOf([&] { LoadBytes(t_, f_, bytes); }), "Unknown field type (Cursor)");
}

TEST_F(TableStreamTest, RepeatedFieldNamesAreRefusedBeforeTheTableChanges) {
  Define({{"KEEP", ftInteger, 0}});
  // Copies the 36-byte NAME entry twice and resumes at offset 8 + 36 = 44, so the rest of the
  // stream stays intact. The load must fail before KEEP is replaced.
  std::string entry = kWorkedExample.substr(8, 36);  // the NAME definition
  std::string bytes = kWorkedExample.substr(0, 8) + entry + entry + kWorkedExample.substr(44);
  EXPECT_EQ(MessageOf([&] { LoadBytes(t_, f_, bytes); }), "Duplicate field name 'NAME'");
  EXPECT_EQ(t_.Fields()[0]->FieldName(), "KEEP");
}

TEST_F(TableStreamTest, ASizeNoRecordCanHoldIsRefusedBeforeTheTableChanges) {
  Define({{"KEEP", ftInteger, 0}});
  std::string bytes = kWorkedExample;
  // The first 02 14 pair is widened to the four-byte encoding of INT32_MAX. Only "not supported"
  // in the message is checked, and t_ must still hold KEEP.
  bytes.replace(bytes.find(Hex("02 14")), 2, Hex("04 FF FF FF 7F"));
  EXPECT_NE(MessageOf([&] { LoadBytes(t_, f_, bytes); }).find("not supported"), std::string::npos);
  EXPECT_EQ(t_.Fields()[0]->FieldName(), "KEEP");
}

TEST_F(TableStreamTest, RecordsBeforeADamagedRecordStay) {
  Define({{"N", ftInteger, 0}});
  for (int i = 1; i <= 3; ++i) AddRow({Variant(int64_t{i})});
  std::string bytes = SaveBytes(t_, f_);
  TvyrMemTable u;
  // Dropping the last six bytes damages the final record. The load raises SReadError but keeps
  // records 1 and 2, which were already read.
  EXPECT_EQ(MessageOf([&] { LoadBytes(u, f_, bytes.substr(0, bytes.size() - 6)); }), SReadError);
  EXPECT_EQ(Column(u, "N"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(TableStreamTest, NoFieldsAndNoFormat) {
  Define({{"N", ftInteger, 0}});
  f_.sfDef = 0;
  std::string noDefinitions = SaveBytes(t_, f_);
  TvyrMemTable u;
  // With sfDef = 0 the stream has no field list, so a table without fields cannot learn how many
  // values each record holds.
  EXPECT_EQ(MessageOf([&] { LoadBytes(u, f_, noDefinitions); }), "Couldnt determine field count for load.");
  TMemoryStream m;
  // A null format pointer is refused in both directions before the empty stream m is touched.
  EXPECT_EQ(MessageOf([&] { u.SaveToStreamWithFormat(m, nullptr); }), "No format specified.");
  EXPECT_EQ(MessageOf([&] { u.LoadFromStreamWithFormat(m, nullptr); }), "No format specified.");
}

TEST_F(TableStreamTest, AssignCopiesFlagsOnly) {
  TvyrBinaryStreamFormat other;
  other.sfDeltas = sfSaveDeltas;
  other.sfFromStart = 0;
  other.SetBufferSize(100000);
  other.OnCompress = [](TvyrCustomMemTable&, TStream&, TStream&) {};
  // Assign takes the sf flags from other. It takes neither the buffer size nor OnCompress.
  f_.Assign(other);
  EXPECT_EQ(f_.sfDeltas, unsigned{sfSaveDeltas});
  EXPECT_EQ(f_.sfFromStart, 0u);
  EXPECT_EQ(f_.BufferSize(), 16384);
  EXPECT_FALSE(f_.OnCompress);
  f_.SetBufferSize(10);
  // The buffer size reads 16384 both after Assign from a format set to 100000 and after
  // SetBufferSize(10).
  EXPECT_EQ(f_.BufferSize(), 16384);
  EXPECT_EQ(f_.Version(), "3.00");
}

TEST_F(TableStreamTest, CompressionEventsCarryTheWholeStream) {
  Define({{"NAME", ftString, 20}});
  AddRow({Variant(std::string("abc"))});
  // Installs the blob handlers on t_ and the "@LHC" handlers on f_, which wrap the whole saved
  // stream.
  UseJournalCompression(t_, f_);
  std::string packed = SaveBytes(t_, f_);
  ASSERT_EQ(packed.substr(0, 4), "@LHC");
  TMemoryStream in(packed), plain;
  // Unpacking by hand must give exactly the golden plain stream, so the container wraps the whole
  // stream unchanged.
  LzhDecompressWithHeader(in, plain);
  EXPECT_EQ(plain.Bytes(), kWorkedExample);
  TvyrMemTable u;
  LoadBytes(u, f_, packed);
  EXPECT_EQ(Column(u, "NAME"), std::vector<std::string>{"abc"});
  // With the decompress handler set, plain bytes are refused with the container's message instead
  // of being read as a table.
  EXPECT_EQ(MessageOf([&] { LoadBytes(u, f_, kWorkedExample); }), "Not LZH Compressed !");
}

TEST_F(TableStreamTest, AutoRepositionReturnsToTheRememberedRecord) {
  Define({{"N", ftInteger, 0}});
  for (int i = 1; i <= 3; ++i) AddRow({Variant(int64_t{i})});
  std::string bytes = SaveBytes(t_, f_);
  f_.sfDef = sfSaveDef;  // add to the records already there
  // sfDef = sfSaveDef makes the load append three more records. With AutoReposition on, the cursor
  // returns to the remembered record, whose N is 2.
  t_.AutoReposition = true;
  t_.First();
  t_.Next();
  LoadBytes(t_, f_, bytes);
  EXPECT_EQ(t_.FieldByName("N")->AsInteger(), 2);
  EXPECT_EQ(t_.RecordCount(), 6);
}

}  // namespace

namespace {

TEST(TableStreamEvents, RecordAndFieldHooksAndProgress) {
  TvyrMemTable t;
  t.FieldDefs().Add("N", ftInteger);
  t.CreateTable();
  t.Open();
  for (int i = 1; i <= 4; ++i) {
    t.Append();
    t.FieldByName("N")->SetAsInteger(i);
    t.Post();
  }
  std::vector<std::string> progress;
  t.OnProgress = [&](TvyrCustomMemTable&, int percent, TvyrProgressCode code) {
    progress.push_back(std::to_string(code) + ":" + std::to_string(percent));
  };
  int savedFields = 0;
  t.OnSaveField = [&](TvyrCustomMemTable&, int index, TField& f) {
    EXPECT_EQ(index, 0);
    EXPECT_EQ(&f, t.Fields()[0]);
    ++savedFields;
  };
  // OnSaveRecord drops N = 2, so OnSaveField fires for the three saved records, always with index
  // 0 and the table's own field.
  t.OnSaveRecord = [](TvyrCustomMemTable& table, bool& accept) { accept = table.FieldByName("N")->AsInteger() != 2; };
  TvyrBinaryStreamFormat f;
  std::string bytes = SaveBytes(t, f);
  EXPECT_EQ(savedFields, 3);
  // Progress entries are recorded as "code:percent"; the save reports code 1 at 0 twice and then
  // at 100.
  EXPECT_EQ(progress, (std::vector<std::string>{"1:0", "1:0", "1:100"}));
  TvyrMemTable u;
  std::vector<int64_t> seen;
  u.OnLoadField = [&](TvyrCustomMemTable&, int, TField& field) { seen.push_back(field.AsInteger()); };
  // OnLoadField sees 1, 3 and 4, including the 3 that OnLoadRecord then rejects. So the field hook
  // runs before acceptance, and two records remain.
  u.OnLoadRecord = [](TvyrCustomMemTable& table, bool& accept) { accept = table.FieldByName("N")->AsInteger() != 3; };
  LoadBytes(u, f, bytes);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 3, 4}));
  EXPECT_EQ(u.RecordCount(), 2);
}

}  // namespace

namespace {

TEST(TableStreamSwitches, SaveRestoresWhatItFoundAndLoadedIndexesWork) {
  TvyrMemTable t;
  t.FieldDefs().Add("N", ftInteger);
  t.CreateTable();
  t.Open();
  for (int n : {3, 1, 2}) {
    t.Append();
    t.FieldByName("N")->SetAsInteger(n);
    t.Post();
  }
  t.AddIndex("ByN", "N", 0);
  TvyrBinaryStreamFormat f;
  t.MasterDetail = false;
  SaveBytes(t, f);
  // A save leaves MasterDetail as it found it, whether the switch was off or on.
  EXPECT_FALSE(t.MasterDetail);  // switched off before: stays off
  t.MasterDetail = true;
  SaveBytes(t, f);
  EXPECT_TRUE(t.MasterDetail);
  // With ByN active, the save writes records in index order. The reloaded table enables indexes,
  // holds ByN and yields 1, 2, 3 in plain order, and with ByN selected Last lands on 3.
  t.SetIndexName("ByN");
  std::string bytes = SaveBytes(t, f);
  TvyrMemTable u;
  LoadBytes(u, f, bytes);
  EXPECT_TRUE(u.EnableIndexes);
  ASSERT_GE(u.IndexDefs().IndexOf("ByN"), 0);
  std::vector<int64_t> order;
  for (u.First(); !u.Eof(); u.Next()) order.push_back(u.FieldByName("N")->AsInteger());
  EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 3}));  // saved in index order
  u.SetIndexName("ByN");
  u.Last();
  EXPECT_EQ(u.FieldByName("N")->AsInteger(), 3);
}

}  // namespace
