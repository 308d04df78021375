// Time stamp, ADT and array fields in a memory table: naming and layout of
// the child fields, values, posting, searching, sorting, indexes, copies and
// the table stream (written, read back, hand-built and damaged).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Fields.h"
#include "store/vyrMemTable.h"
#include "table_stream_test.h"

using namespace orisonary;
using namespace orisonary::test;

namespace {

// ID, TS (time stamp), ADDR (ADT of STREET and ZIP), ARR (three integers), NOTE.
void DefineTable(TDataSet& t) {
  // Parents are defined with their children, and the table lays the children out right after their
  // parent, which the field-number checks rely on.
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("TS", ftTimeStamp);
  TFieldDef& addr = t.FieldDefs().Add("ADDR", ftADT);
  addr.ChildDefs().Add("STREET", ftString, 20);
  addr.ChildDefs().Add("ZIP", ftInteger);
  // A size of 3 with a single ELEM child definition gives three element fields named ARR[0] to
  // ARR[2], not ELEM.
  TFieldDef& arr = t.FieldDefs().Add("ARR", ftArray, 3);
  arr.ChildDefs().Add("ELEM", ftInteger);
  t.FieldDefs().Add("NOTE", ftString, 10);
}

// Keeps the milliseconds, which alone tell records 1 and 2 apart.
TDateTime Stamp(int y, int m, int d, int h, int n, int s, int ms) { return EncodeDate(y, m, d) + EncodeTime(h, n, s, ms); }

// Sets the array as a whole through a three-value variant, so arr needs at least three items; NOTE
// stays null.
void AddRecord(TDataSet& t, int id, TDateTime ts, const std::string& street, int zip, std::vector<int> arr) {
  t.Append();
  t.FieldByName("ID")->SetAsInteger(id);
  t.FieldByName("TS")->SetAsDateTime(ts);
  t.FieldByName("ADDR.STREET")->SetAsString(street);
  t.FieldByName("ADDR.ZIP")->SetAsInteger(zip);
  t.FieldByName("ARR")->SetAsVariant(Variant(std::vector<Variant>{arr[0], arr[1], arr[2]}));
  t.Post();
}

// Walks in the current index order and leaves the table at EOF.
std::vector<int> Ids(TDataSet& t) {
  std::vector<int> ids;
  for (t.First(); !t.Eof(); t.Next()) ids.push_back(static_cast<int>(t.FieldByName("ID")->AsInteger()));
  return ids;
}

// One line per field: full name, type, size, then the current record's value text.
std::string Describe(TDataSet& t) {
  // Covers every field, children included, so two tables can be compared record by record through
  // one string.
  std::string out;
  for (int i = 0; i < t.FieldCount(); ++i) {
    TField* f = t.Fields()[i];
    out += f->FullName() + " " + FieldTypeName(f->DataType()) + " " + std::to_string(f->Size()) + " [" +
           f->AsString() + "]\n";
  }
  return out;
}

class ObjectFieldsTest : public ::testing::Test {
 protected:
  // Records 1 and 2 differ in stamp by one millisecond (250 against 249) and record 3 is oldest;
  // ZIPs 30, 10, 20 and streets Elm, Ash, Oak give each sort key its own order.
  void SetUp() override {
    DefineTable(t_);
    t_.Open();
    AddRecord(t_, 1, Stamp(2024, 2, 29, 13, 45, 7, 250), "Elm", 30, {7, 8, 9});
    AddRecord(t_, 2, Stamp(2024, 2, 29, 13, 45, 7, 249), "Ash", 10, {4, 5, 6});
    AddRecord(t_, 3, Stamp(1999, 12, 31, 23, 59, 59, 0), "Oak", 20, {1, 2, 3});
  }
  TvyrMemTable t_;
};

TEST_F(ObjectFieldsTest, ChildrenAreFieldsOfTheirOwnInLayoutOrder) {
  std::vector<std::string> names, fullNames;
  for (int i = 0; i < t_.FieldCount(); ++i) {
    names.push_back(t_.Fields()[i]->FieldName());
    fullNames.push_back(t_.Fields()[i]->FullName());
    // Parents and children alike are numbered from 1 in layout order.
    EXPECT_EQ(t_.Fields()[i]->FieldNo(), i + 1) << fullNames.back();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "TS", "ADDR", "STREET", "ZIP", "ARR", "ARR[0]", "ARR[1]",
                                             "ARR[2]", "NOTE"}));
  EXPECT_EQ(fullNames, (std::vector<std::string>{"ID", "TS", "ADDR", "ADDR.STREET", "ADDR.ZIP", "ARR", "ARR[0]",
                                                 "ARR[1]", "ARR[2]", "NOTE"}));
  // Lookup ignores case and finds a child by its bare name as well as its full name.
  EXPECT_EQ(t_.FieldByName("street"), t_.FieldByName("Addr.Street"));
  EXPECT_EQ(t_.FieldByName("ARR[1]")->ParentField(), t_.FieldByName("ARR"));
  // An ADT's size is its child count and an array's size its element count.
  EXPECT_EQ(t_.FieldByName("ADDR")->Size(), 2);
  EXPECT_EQ(t_.FieldByName("ARR")->Size(), 3);
  // Flag bytes only for the parents, 16 bytes for the time stamp.
  EXPECT_EQ(t_.Store().FieldOffset(3), 1 + 4 + 1 + 16);
  // Field 4 starts one byte after field 3, so field 3 takes a single byte of the record.
  EXPECT_EQ(t_.Store().FieldOffset(4), t_.Store().FieldOffset(3) + 1);
}

TEST_F(ObjectFieldsTest, ValuesThroughParentsAndChildren) {
  t_.First();
  // The stamp prints date, time and three-digit milliseconds.
  EXPECT_EQ(t_.FieldByName("TS")->AsString(), "2024-02-29 13:45:07.250");
  EXPECT_EQ(t_.FieldByName("ADDR")->AsString(), "(ADT)");
  EXPECT_EQ(t_.FieldByName("ARR")->AsVariant(), Variant(std::vector<Variant>{7, 8, 9}));
  EXPECT_EQ(t_.FieldByName("ADDR")->AsVariant(), Variant(std::vector<Variant>{"Elm", 30}));

  t_.Edit();
  // Clearing the ADT nulls the parent and its children, while clearing one element leaves the
  // array non-null with a null in that place.
  t_.FieldByName("ADDR")->Clear();
  t_.FieldByName("ARR[1]")->Clear();
  // One fractional digit reads as tenths of a second, so .7 gives 700 ms, as checked below.
  t_.FieldByName("TS")->SetAsString("2001-02-03 04:05:06.7");
  t_.Post();
  t_.First();
  EXPECT_TRUE(t_.FieldByName("ADDR")->IsNull());
  EXPECT_TRUE(t_.FieldByName("STREET")->IsNull());
  EXPECT_EQ(t_.FieldByName("ADDR")->AsString(), "");
  EXPECT_FALSE(t_.FieldByName("ARR")->IsNull());
  EXPECT_EQ(t_.FieldByName("ARR")->AsVariant(), Variant(std::vector<Variant>{7, Variant::Null(), 9}));
  EXPECT_EQ(t_.FieldByName("TS")->AsDateTime(), Stamp(2001, 2, 3, 4, 5, 6, 700));

  t_.Edit();
  // A two-value variant for a three-element array is refused, as is February 30; Cancel then drops
  // the edit.
  EXPECT_THROW(t_.FieldByName("ARR")->SetAsVariant(Variant(std::vector<Variant>{1, 2})), EConvertError);
  EXPECT_THROW(t_.FieldByName("TS")->SetAsString("2001-02-30 00:00:00"), EConvertError);
  t_.Cancel();
}

TEST_F(ObjectFieldsTest, SetFieldValueConvertsTimeStamps) {
  TField* ts = t_.FieldByName("TS");
  t_.Edit();
  // On the active buffer the stamp takes a string, a date-time variant or a null.
  t_.SetFieldValue(t_.GetActiveRecord(), ts, Variant("2020-01-02 03:04:05"));
  EXPECT_EQ(ts->AsDateTime(), Stamp(2020, 1, 2, 3, 4, 5, 0));
  t_.SetFieldValue(t_.GetActiveRecord(), ts, Variant::FromDateTime(Stamp(1900, 3, 1, 0, 0, 0, 1)));
  EXPECT_EQ(ts->AsString(), "1900-03-01 00:00:00.001");
  t_.SetFieldValue(t_.GetActiveRecord(), ts, Variant::Null());
  EXPECT_TRUE(ts->IsNull());
  t_.Cancel();
}

TEST_F(ObjectFieldsTest, LocateSortAndIndexOnChildrenAndStamps) {
  EXPECT_TRUE(t_.Locate("ADDR.ZIP", Variant(20), 0));
  EXPECT_EQ(t_.FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(t_.Locate("TS", Variant::FromDateTime(Stamp(2024, 2, 29, 13, 45, 7, 249)), 0));
  EXPECT_EQ(t_.FieldByName("ID")->AsInteger(), 2);
  // Several fields are separated by ';' and matched against the values of one variant array in
  // that order.
  EXPECT_TRUE(t_.Locate("STREET;ARR[2]", Variant(std::vector<Variant>{"Elm", 9}), 0));
  EXPECT_EQ(t_.FieldByName("ID")->AsInteger(), 1);

  // Stamps that differ only in their milliseconds sort by them, both ways.
  t_.SortByFields("TS", 0);
  // Oldest first: 3 (1999), then 2 (.249), then 1 (.250).
  EXPECT_EQ(Ids(t_), (std::vector<int>{3, 2, 1}));
  t_.SortByFields("TS:D", 0);
  EXPECT_EQ(Ids(t_), (std::vector<int>{1, 2, 3}));
  t_.SortByFields("ADDR.STREET", 0);
  // Ash, Elm, Oak give ids 2, 1, 3.
  EXPECT_EQ(Ids(t_), (std::vector<int>{2, 1, 3}));
  t_.SortByFields("ARR[0]:D", 0);
  // First elements 7, 4, 1 descending give ids 1, 2, 3.
  EXPECT_EQ(Ids(t_), (std::vector<int>{1, 2, 3}));
  // A parent may be indexed; its own value compares equal everywhere.
  EXPECT_NO_THROW(t_.SortByFields("ADDR;ID:D", 0));
  // With ADDR tying everywhere, ID descending alone decides.
  EXPECT_EQ(Ids(t_), (std::vector<int>{3, 2, 1}));

  // Filters name children by full name, and compare stamps as date-times.
  t_.SetFilterText("[ADDR.ZIP] >= 20 and TS > '2000-01-01'");
  t_.SetFiltered(true);
  // ZIP >= 20 keeps records 1 and 3, and the stamp cut-off drops 3 from 1999.
  EXPECT_EQ(Ids(t_), (std::vector<int>{1}));
  t_.SetFiltered(false);

  // The unique index orders ZIPs 10, 20, 30 as ids 2, 3, 1; a fourth record with ZIP 20 repeats
  // record 3's key, so Post throws and Cancel discards it.
  t_.AddIndex("BYZIP", "ADDR.ZIP", ixUnique);
  t_.SetIndexName("BYZIP");
  EXPECT_EQ(Ids(t_), (std::vector<int>{2, 3, 1}));
  t_.Append();
  t_.FieldByName("ID")->SetAsInteger(4);
  t_.FieldByName("ZIP")->SetAsInteger(20);
  EXPECT_THROW(t_.Post(), EMemTableDupKey);
  t_.Cancel();
}

TEST_F(ObjectFieldsTest, StreamRoundTripKeepsTreeAndValues) {
  TvyrBinaryStreamFormat format;
  std::string saved = SaveBytes(t_, format);
  // The type names, and the parents' sizes giving their child entries.
  for (const char* typeName : {"SQLTimeStamp", "ADT", "Array"})
    EXPECT_NE(saved.find(std::string(1, static_cast<char>(std::string(typeName).size())) + typeName),
              std::string::npos) << typeName;
  // Each text is tag 06 and a length byte and each integer tag 02 and one byte, as the Text and
  // Int helpers below write them, so the sizes 2 and 3 follow the type names.
  EXPECT_NE(saved.find(Hex("06 04") + "ADDR" + Hex("06 03") + "ADT" + Hex("02 02")), std::string::npos);
  EXPECT_NE(saved.find(Hex("06 03") + "ARR" + Hex("06 05") + "Array" + Hex("02 03")), std::string::npos);

  TvyrMemTable loaded;
  LoadBytes(loaded, format, saved);
  ASSERT_TRUE(loaded.Active());
  // The loop ends at t_'s EOF, and the loaded table must be at EOF too, so it holds no extra rows.
  for (t_.First(), loaded.First(); !t_.Eof(); t_.Next(), loaded.Next()) EXPECT_EQ(Describe(loaded), Describe(t_));
  EXPECT_TRUE(loaded.Eof());
  const TFieldDef* arr = loaded.FieldDefs().Find("ARR");
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->Size, 3);
  // The array keeps one child definition although it loads three element fields.
  EXPECT_EQ(const_cast<TFieldDef*>(arr)->ChildDefs().Count(), 1);
  EXPECT_EQ(const_cast<TFieldDef*>(loaded.FieldDefs().Find("ADDR"))->ChildDefs().Count(), 2);
  // Saving the loaded table gives back the very same bytes.
  EXPECT_EQ(SaveBytes(loaded, format), saved);
}

// Tagged values of a version 251 stream, built by hand.
std::string Text(const std::string& s) { return Hex("06") + static_cast<char>(s.size()) + s; }
// The value goes into a single byte, so Int(-3) writes 02 FD.
std::string Int(int v) { return Hex("02") + static_cast<char>(v); }
std::string Def(const std::string& name, const std::string& type, int size) {
  // Every entry ends with the same tail: the name again, an empty text, 10, the bytes 08 08,
  // "Data" and an empty text.
  return Text(name) + Text(type) + Int(size) + Text(name) + Text("") + Int(10) + Hex("08 08") + Text("Data") +
         Text("");
}
std::string Stream(const std::string& defs, const std::string& records) {
  // The fixed header and separator frame the definitions and the records, and a single zero byte
  // closes the stream.
  return "TPF0" + Hex("03 FB 00 01") + defs + Hex("00 01 00 01") + records + Hex("00");
}
// Each field value in a record is preceded by one of these markers; a null field is just the
// marker.
const std::string kNotNull = Hex("08");
const std::string kNull = Hex("09");

TEST(ObjectFieldsStream, HandBuiltStreamWithEachTypeLoads) {
  // Twelve entries, each parent followed by its children's entries: PT with X and Y, V with two
  // strings, and W with two ADTs, each ADT followed by its own S.
  std::string defs = Def("TS", "SQLTimeStamp", 0) + Def("PT", "ADT", 2) + Def("X", "Integer", 0) +
                     Def("Y", "Integer", 0) + Def("V", "Array", 2) + Def("V[0]", "String", 5) +
                     Def("V[1]", "String", 5) + Def("W", "Array", 2) + Def("W[0]", "ADT", 1) + Def("S", "String", 3) +
                     Def("W[1]", "ADT", 1) + Def("S", "String", 3);
  // After 01 and Int(0), one marker per field in layout order; the parents carry their display
  // text as value, and W[0] and its S are both null.
  std::string record = Hex("01") + Int(0) + kNotNull + Text("2024-02-29 13:45:07.250") + kNotNull + Text("(ADT)") +
                       kNotNull + Int(-3) + kNull + kNotNull + Text("(Array)") + kNotNull + Text("ab") + kNotNull +
                       Text("cd") + kNotNull + Text("(Array)") + kNull + kNull + kNotNull + Text("(ADT)") + kNotNull +
                       Text("xyz") + Hex("00");
  TvyrMemTable t;
  TvyrBinaryStreamFormat format;
  LoadBytes(t, format, Stream(defs, record));
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("TS")->DataType(), ftTimeStamp);
  EXPECT_EQ(t.FieldByName("TS")->AsDateTime(), Stamp(2024, 2, 29, 13, 45, 7, 250));
  EXPECT_EQ(t.FieldByName("PT.X")->AsInteger(), -3);
  EXPECT_TRUE(t.FieldByName("PT.Y")->IsNull());
  EXPECT_EQ(t.FieldByName("V")->AsVariant(), Variant(std::vector<Variant>{"ab", "cd"}));
  // TS 1, PT 2, X 3, Y 4, V 5, V[0] 6, V[1] 7.
  EXPECT_EQ(t.FieldByName("V[1]")->FieldNo(), 7);
  // An array of ADTs: each element's children under the element's name.
  EXPECT_TRUE(t.FieldByName("W[0]")->IsNull());
  EXPECT_EQ(t.FieldByName("W[1].S")->AsString(), "xyz");
  // Numbering goes on with W 8, W[0] 9, W[0].S 10, W[1] 11, W[1].S 12.
  EXPECT_EQ(t.FieldByName("W[1].S")->FieldNo(), 12);
  EXPECT_EQ(t.FieldByName("W")->AsVariant(),
            Variant(std::vector<Variant>{Variant::Null(), Variant(std::vector<Variant>{"xyz"})}));
  EXPECT_EQ(SaveBytes(t, format), Stream(defs, record));
}

TEST(ObjectFieldsStream, DamagedChildEntriesFailWithTheStoreError) {
  struct Case {
    const char* what;
    std::string defs;
  } cases[] = {
      {"ADT with more children than entries", Def("PT", "ADT", 3) + Def("X", "Integer", 0)},
      {"array of a huge size", Def("V", "Array", 0) + Def("W", "Array", 100) + Def("W[0]", "Integer", 0)},
      {"array elements of different types", Def("V", "Array", 2) + Def("V[0]", "Integer", 0) +
                                                Def("V[1]", "String", 4)},
      {"array elements of different sizes", Def("V", "Array", 2) + Def("V[0]", "String", 3) +
                                                Def("V[1]", "String", 4)},
      {"nested ADT cut short", Def("V", "Array", 1) + Def("V[0]", "ADT", 2) + Def("A", "Integer", 0)},
  };
  // Each damaged stream goes into an open table holding one record, so a failed load can be shown
  // to leave it as it was.
  for (const Case& c : cases) {
    TvyrMemTable t;
    t.FieldDefs().Add("KEEP", ftInteger);
    t.Open();
    t.Append();
    t.FieldByName("KEEP")->SetAsInteger(5);
    t.Post();
    TvyrBinaryStreamFormat format;
    // The records part is empty, so the failure comes from the definitions alone.
    EXPECT_THROW(LoadBytes(t, format, Stream(c.defs, "")), EMemTableError) << c.what;
    // Nothing of the table was touched.
    ASSERT_TRUE(t.Active()) << c.what;
    EXPECT_EQ(t.FieldByName("KEEP")->AsInteger(), 5) << c.what;
  }
  TvyrMemTable t;
  TvyrBinaryStreamFormat format;
  // Two children of one name are refused as two fields of one name are.
  EXPECT_THROW(LoadBytes(t, format,
                         Stream(Def("PT", "ADT", 2) + Def("X", "Integer", 0) + Def("x", "Integer", 0), "")),
               EDatabaseError);
  // The largest size an entry can give costs no more than the entries there are.
  std::string huge = Text("V") + Text("Array") + Hex("04 FF FF FF 7F") + Text("V") + Text("") + Int(10) +
                     Hex("08 08") + Text("Data") + Text("") + Def("V[0]", "Integer", 0);
  EXPECT_THROW(LoadBytes(t, format, Stream(huge, "")), EMemTableError);
}

TEST_F(ObjectFieldsTest, CopiesKeepStructureAndValues) {
  TvyrMemTable copy;
  // With mtcfStructure the definitions are copied as well, so the copy needs no definitions of its
  // own.
  copy.LoadFromDataSet(&t_, mtcfStructure);
  ASSERT_EQ(copy.RecordCount(), 3);
  for (t_.First(), copy.First(); !t_.Eof(); t_.Next(), copy.Next()) EXPECT_EQ(Describe(copy), Describe(t_));

  // Appending into a table of the same structure made from its own definitions.
  TvyrMemTable other;
  DefineTable(other);
  other.Open();
  t_.First();
  // The table copies its own records into other, starting from its first, and returns how many it
  // copied.
  EXPECT_EQ(t_.CopyRecords(&t_, &other, 0), 3);
  for (t_.First(), other.First(); !t_.Eof(); t_.Next(), other.Next()) EXPECT_EQ(Describe(other), Describe(t_));
}

TEST(ObjectFieldsAttach, AttachedTableSharesTheChildren) {
  TvyrMemTable owner, view;
  DefineTable(owner);
  // The attach count is set before anything opens; the view then opens the owner through the
  // attachment.
  owner.SetAttachMaxCount(2);
  view.SetAttachedTo(&owner);
  view.Open();  // opens the owner first
  for (int id = 1; id <= 30; ++id)
    AddRecord(owner, id, Stamp(2000, 1, 1, 0, 0, 0, id), "S" + std::to_string(id), id, {id, 0, 0});
  // Records go in through the owner; the view sees them after a refresh.
  view.Refresh();
  for (owner.First(), view.First(); !owner.Eof(); owner.Next(), view.Next()) EXPECT_EQ(Describe(view), Describe(owner));
  // A search through an automatic index names its fields in full.
  view.AutoAddIndexes = true;
  view.SortByFields("ID", 0);
  EXPECT_TRUE(view.Locate("STREET", Variant("S17"), 0));
  EXPECT_EQ(view.FieldByName("ADDR.ZIP")->AsInteger(), 17);
  EXPECT_GE(view.IndexDefs().IndexOf("__MT__AUTO_ADDR.STREET"), 0);
}

TEST_F(ObjectFieldsTest, LoadFromDataSetBringsIndexesInLineWithTheirDefinitions) {
  TvyrMemTable target;
  DefineTable(target);
  target.Open();
  // A definition the table has no index for yet: the load creates and sorts it.
  target.IndexDefs().Add("BYSTREET", "ADDR.STREET", 0);
  target.LoadFromDataSet(&t_, 0);
  target.SetIndexName("BYSTREET");
  EXPECT_EQ(target.IndexName(), "BYSTREET");
  // Streets Ash, Elm, Oak give ids 2, 1, 3.
  EXPECT_EQ(Ids(target), (std::vector<int>{2, 1, 3}));
}

}  // namespace
