// Copies between a memory table and another data set of the framework (a
// plain row data set, so that nothing of the memory table is taken for
// granted on the other side): structure, records with maps and limits,
// loads that fail, saves, and key-matched updates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "row_dataset.h"
#include "store/vyrMemTable.h"

using namespace orisonary;
using orisonary::testing::RowDataSet;

namespace {

// Defines the same five fields, in the same order, on any data set. Copy tests call it for both
// source and destination so that field names match on each side. It only adds definitions and does
// not open the data set.
void DefineSource(TDataSet& ds) {
  ds.FieldDefs().Add("ID", ftInteger);
  ds.FieldDefs().Add("NAME", ftString, 20);
  ds.FieldDefs().Add("PRICE", ftFloat);
  ds.FieldDefs().Add("WHEN", ftDateTime);
  ds.FieldDefs().Add("BIG", ftLargeint);
}

// Appends and posts one record with all five fields set. Price, date-time and big value default to
// zero. It takes any TDataSet, so it also adds records to the memory table itself.
void AddRow(TDataSet& ds, int id, const std::string& name, double price = 0, TDateTime when = 0,
            int64_t big = 0) {
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(id);
  ds.FieldByName("NAME")->SetAsString(name);
  ds.FieldByName("PRICE")->SetAsFloat(price);
  ds.FieldByName("WHEN")->SetAsDateTime(when);
  ds.FieldByName("BIG")->SetAsInteger(big);
  ds.Post();
}

std::vector<std::string> Names(TDataSet& ds) {
  std::vector<std::string> v;
  // Walks from First to Eof, so the cursor ends past the last record. Under an active filter it
  // yields only the visible records.
  for (ds.First(); !ds.Eof(); ds.Next()) v.push_back(ds.FieldByName("NAME")->AsString());
  return v;
}

// src_ is the plain row data set on the far side of each copy, and t_ is the memory table under
// test. Each test gets fresh instances of both.
class CopyTest : public ::testing::Test {
 protected:
  void FillSource(int count) {
    DefineSource(src_);
    src_.Open();
    // IDs run 1..count with names "n1".."n<count>". With count 0 the source is open but empty.
    for (int i = 1; i <= count; ++i) AddRow(src_, i, "n" + std::to_string(i));
  }
  RowDataSet src_;
  TvyrMemTable t_;
};

TEST_F(CopyTest, StructureAndRecordsFromAnotherDataSet) {
  DefineSource(src_);
  src_.Open();
  // Values a text round trip would not keep exactly.
  double price = 0.1 + 0.2;
  TDateTime when = 45000.123456789012;
  // 2^62 + 1 needs more bits than a double's 53-bit mantissa holds. It comes back equal only if
  // the large integer is kept as an integer all the way through.
  int64_t big = (int64_t{1} << 62) + 1;
  AddRow(src_, 1, "one", price, when, big);
  // mtcfStructure takes the field definitions from the source and opens the table, so no
  // CreateTable is needed first.
  t_.LoadFromDataSet(&src_, mtcfStructure);
  ASSERT_TRUE(t_.Active());
  EXPECT_EQ(t_.FieldDefs().Count(), 5);
  EXPECT_EQ(t_.LoadCount(), 1);
  EXPECT_EQ(t_.FieldByName("NAME")->AsString(), "one");
  EXPECT_EQ(t_.FieldByName("PRICE")->AsFloat(), price);
  EXPECT_EQ(t_.FieldByName("BIG")->AsInteger(), big);
  // Date-times are kept to the millisecond the store holds.
  EXPECT_NEAR(t_.FieldByName("WHEN")->AsDateTime(), when, 1.0 / 86400000);
  // Without a LoadLimit the load reads up to the source's end.
  EXPECT_TRUE(t_.LoadedCompletely());
}

// source_rows is how many rows the source holds, and limit is what goes into LoadLimit. posted and
// complete are the expected LoadCount/RecordCount and LoadedCompletely.
struct LimitCase {
  int source_rows;
  int limit;
  int posted;
  bool complete;
};

class CopyLimitTest : public CopyTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CopyLimitTest, LimitAndCompleteness) {
  const LimitCase& c = GetParam();
  FillSource(c.source_rows);
  t_.LoadLimit = c.limit;
  t_.LoadFromDataSet(&src_, mtcfStructure);
  EXPECT_EQ(t_.LoadCount(), c.posted);
  EXPECT_EQ(t_.RecordCount(), c.posted);
  EXPECT_EQ(t_.LoadedCompletely(), c.complete);
}

// {25,10} stops after 10 rows and is incomplete. A limit of 0 means no limit: all 25 rows,
// complete. {10,10} posts every row yet still reports incomplete, because the limit was reached.
// An empty source with a limit of 5 posts nothing and counts as complete.
INSTANTIATE_TEST_SUITE_P(Limits, CopyLimitTest,
                         ::testing::Values(LimitCase{25, 10, 10, false}, LimitCase{25, 0, 25, true},
                                           LimitCase{10, 10, 10, false}, LimitCase{0, 5, 0, true}));

// Without mtcfStructure the table keeps its own two fields. Only NAME exists on both sides, so ID,
// PRICE, WHEN and BIG of the source go nowhere. EXTRA has no source field and stays null.
TEST_F(CopyTest, FieldMapCopiesOnlyFieldsOfTheSameName) {
  FillSource(3);
  t_.FieldDefs().Add("NAME", ftString, 10);
  t_.FieldDefs().Add("EXTRA", ftInteger);
  // CreateTable makes the definitions into persistent fields, so the load maps into this layout
  // instead of building one.
  t_.CreateTable();
  t_.LoadFromDataSet(&src_, 0);
  EXPECT_EQ(Names(t_), (std::vector<std::string>{"n1", "n2", "n3"}));
  t_.First();
  EXPECT_TRUE(t_.FieldByName("EXTRA")->IsNull());
}

TEST_F(CopyTest, AppendKeepsTheRecordsAndRefusesStructure) {
  FillSource(2);
  t_.LoadFromDataSet(&src_, mtcfStructure);
  // mtcfAppend adds after the two records already held, giving four.
  t_.LoadFromDataSet(&src_, mtcfAppend);
  EXPECT_EQ(Names(t_), (std::vector<std::string>{"n1", "n2", "n1", "n2"}));
  // Appending together with a structure or property copy is expected to throw EMemTableError in
  // both combinations.
  EXPECT_THROW(t_.LoadFromDataSet(&src_, mtcfAppend | mtcfStructure), EMemTableError);
  EXPECT_THROW(t_.LoadFromDataSet(&src_, mtcfAppend | mtcfProperties), EMemTableError);
  // Flags without mtcfAppend empty the table first, so two records remain, not six.
  t_.LoadFromDataSet(&src_, 0);  // replaces
  EXPECT_EQ(Names(t_), (std::vector<std::string>{"n1", "n2"}));
}

TEST_F(CopyTest, AFailedLoadGivesBackTheRecordsTheTableHeld) {
  FillSource(5);
  t_.LoadFromDataSet(&src_, mtcfStructure);
  // The current disable state is captured so that the test checks it is restored, without assuming
  // it starts at zero.
  bool controlsBefore = t_.ControlsDisabled();
  int seen = 0;
  t_.OnLoadRecord = [&](TvyrCustomMemTable&, bool&) {
    // Two records pass the hook, and the third throws in the middle of the copy.
    if (++seen == 3) throw EConvertError("bad value");
  };
  // The source is moved to its second record, so the bookmark check below shows the load puts the
  // source back where it was, not on its first record.
  src_.First();
  src_.Next();
  TBookmark sourcePlace = src_.GetBookmark();
  EXPECT_THROW(t_.LoadFromDataSet(&src_, 0), EConvertError);
  EXPECT_EQ(t_.State(), dsBrowse);
  EXPECT_EQ(Names(t_), (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5"}));
  EXPECT_EQ(t_.ControlsDisabled(), controlsBefore);
  EXPECT_FALSE(src_.ControlsDisabled());
  EXPECT_EQ(src_.GetBookmark(), sourcePlace);
  // The table still works: a good load replaces the records.
  t_.OnLoadRecord = nullptr;
  t_.LoadFromDataSet(&src_, 0);
  EXPECT_EQ(t_.RecordCount(), 5);
}

// Duplicates reach the table while its indexes wait for the end of the copy:
// the unique index refuses them then, and the load fails as a whole.
TEST_F(CopyTest, ALoadThatBreaksAUniqueIndexLeavesBothDataSetsAsTheyWere) {
  FillSource(3);
  t_.LoadFromDataSet(&src_, mtcfStructure);
  t_.AddIndex("UID", "ID", ixUnique);
  t_.FieldByName("NAME")->ReadOnly = true;
  t_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("ID")->AsInteger() != 2; };
  t_.SetFiltered(true);
  // The source now holds IDs 1, 2, 3, 1. A replacing load meets the duplicate inside the source
  // itself; an appending load also collides with the table's own records.
  AddRow(src_, 1, "again");
  // Both the replacing and the appending load must fail in the same way. Each round starts from
  // the state the previous round restored.
  for (TvyrCopyFlags flags : {TvyrCopyFlags{0}, TvyrCopyFlags{mtcfAppend}}) {
    SCOPED_TRACE(flags);
    EXPECT_THROW(t_.LoadFromDataSet(&src_, flags), EMemTableDupKey);
    EXPECT_FALSE(t_.ControlsDisabled());
    EXPECT_FALSE(src_.ControlsDisabled());
    EXPECT_TRUE(t_.Filtered());
    EXPECT_EQ(Names(t_), (std::vector<std::string>{"n1", "n3"}));
    // Clearing the filter shows that the hidden record n2 was given back as well. The filter is
    // set again for the next round.
    t_.SetFiltered(false);
    EXPECT_EQ(Names(t_), (std::vector<std::string>{"n1", "n2", "n3"}));
    t_.SetFiltered(true);
    // The read-only check is back, and the unique index holds.
    t_.First();
    t_.Edit();
    EXPECT_THROW(t_.FieldByName("NAME")->SetAsString("x"), EDatabaseError);
    // The first visible record is n1. Giving it ID 3 duplicates record n3, so Post throws only if
    // the unique index is still enforced after the failed load.
    t_.FieldByName("ID")->SetAsInteger(3);
    EXPECT_THROW(t_.Post(), EMemTableDupKey);
    // Cancel leaves edit state, so the next round starts in browse.
    t_.Cancel();
  }
}

TEST_F(CopyTest, RecordHooksMayRefuse) {
  FillSource(4);
  // The hook reads the field through the table, so the values are already in the table's record
  // buffer when it decides. A refused record is not posted, and LoadCount counts only accepted
  // records: IDs 1..4 leave 2 and 4.
  t_.OnLoadRecord = [](TvyrCustomMemTable& t, bool& accept) {
    accept = t.FieldByName("ID")->AsInteger() % 2 == 0;
  };
  t_.LoadFromDataSet(&src_, mtcfStructure);
  EXPECT_EQ(Names(t_), (std::vector<std::string>{"n2", "n4"}));
  EXPECT_EQ(t_.LoadCount(), 2);
  RowDataSet dest;
  DefineSource(dest);
  t_.OnSaveRecord = [](TvyrCustomMemTable& t, bool& accept) { accept = t.FieldByName("ID")->AsInteger() > 2; };
  // dest was never opened. SaveToDataSet opens it for the copy and closes it again afterwards.
  t_.SaveToDataSet(&dest);
  // Of the table's IDs 2 and 4, only 4 passes the "> 2" save hook.
  EXPECT_EQ(t_.SaveCount(), 1);
  EXPECT_FALSE(dest.Active());  // closed again as it was
  dest.Open();
  EXPECT_EQ(Names(dest), (std::vector<std::string>{"n4"}));
}

TEST_F(CopyTest, AutoIncValuesAreCopiedOnlyIntoAnEmptyTable) {
  src_.FieldDefs().Add("A", ftInteger);
  src_.FieldDefs().Add("NAME", ftString, 10);
  src_.Open();
  // The source keeps A as a plain integer, so the values 10 and 20 are explicit data.
  for (int a : {10, 20}) {
    src_.Append();
    src_.FieldByName("A")->SetAsInteger(a);
    src_.FieldByName("NAME")->SetAsString("x");
    src_.Post();
  }
  t_.FieldDefs().Add("A", ftAutoInc);
  t_.FieldDefs().Add("NAME", ftString, 10);
  t_.CreateTable();
  // The table is empty, so the source's 10 and 20 are kept in the auto-increment field.
  t_.LoadFromDataSet(&src_, 0);
  std::vector<int64_t> a;
  for (t_.First(); !t_.Eof(); t_.Next()) a.push_back(t_.FieldByName("A")->AsInteger());
  EXPECT_EQ(a, (std::vector<int64_t>{10, 20}));
  // Appending into a non-empty table makes the table generate values instead: they continue after
  // the highest, 20, as 21 and 22.
  t_.LoadFromDataSet(&src_, mtcfAppend);
  a.clear();
  for (t_.First(); !t_.Eof(); t_.Next()) a.push_back(t_.FieldByName("A")->AsInteger());
  EXPECT_EQ(a, (std::vector<int64_t>{10, 20, 21, 22}));
}

TEST_F(CopyTest, SaveLeavesControlsEnabledAfterAFailure) {
  FillSource(3);
  t_.LoadFromDataSet(&src_, mtcfStructure);
  RowDataSet dest;
  DefineSource(dest);
  // ID becomes a required field on the destination side.
  dest.FieldDefs()[0].Required = true;
  // The hook runs per field on save and throws only on the ID field of the second record, after
  // the first record has been posted to dest.
  t_.OnSaveField = [](TvyrCustomMemTable&, int, TField& f) {
    if (f.FieldName() == "ID" && f.AsInteger() == 2) throw EConvertError("cannot save");
  };
  EXPECT_THROW(t_.SaveToDataSet(&dest), EConvertError);
  EXPECT_FALSE(t_.ControlsDisabled());
  EXPECT_FALSE(dest.ControlsDisabled());
  EXPECT_FALSE(dest.Active());
  EXPECT_EQ(dest.rows.size(), 1u);  // posted before the failure stays posted
}

TEST_F(CopyTest, UpdateEditsMatchesAndAppendsTheOthers) {
  FillSource(3);
  t_.LoadFromDataSet(&src_, mtcfStructure);
  // The table now renames n2 and has a fourth record.
  t_.First();
  t_.Next();
  t_.Edit();
  t_.FieldByName("NAME")->SetAsString("two");
  t_.Post();
  AddRow(t_, 4, "n4");
  // flags are the update options; result is the destination's names in order afterwards.
  struct Case {
    TvyrUpdateFlags flags;
    std::vector<std::string> result;
  };
  for (const Case& c : {Case{mtudEditExisting | mtudAppendMissing, {"n1", "two", "n3", "n4"}},
                        Case{mtudEditExisting, {"n1", "two", "n3"}},
                        Case{mtudAppendMissing, {"n1", "n2", "n3", "n4"}}, Case{0, {"n1", "n2", "n3"}}}) {
    // A fresh destination for every case, so no case sees another case's updates.
    RowDataSet dest;
    DefineSource(dest);
    dest.Open();
    for (int i = 1; i <= 3; ++i) AddRow(dest, i, "n" + std::to_string(i));
    t_.UpdateToDataSet(&dest, "ID", c.flags);
    EXPECT_EQ(Names(dest), c.result) << "flags " << c.flags;
    EXPECT_FALSE(t_.ControlsDisabled());
  }
}

// The table's first record (1, "n1") gets price 2.5. The source's first record is renamed, so on
// the key pair ID;NAME no source record matches (1, "n1") any more.
TEST_F(CopyTest, UpdateByTwoKeyFields) {
  FillSource(2);
  t_.LoadFromDataSet(&src_, mtcfStructure);
  t_.First();
  t_.Edit();
  t_.FieldByName("PRICE")->SetAsFloat(2.5);
  t_.Post();
  src_.First();
  src_.Edit();
  src_.FieldByName("NAME")->SetAsString("renamed");  // no longer matches on ID;NAME
  src_.Post();
  // The expected order below shows that the default flags append the unmatched record at the end,
  // carrying its price.
  t_.UpdateToDataSetDefault(&src_, "ID;NAME");
  std::vector<std::string> v = Names(src_);
  EXPECT_EQ(v, (std::vector<std::string>{"renamed", "n2", "n1"}));
  src_.Last();
  EXPECT_EQ(src_.FieldByName("PRICE")->AsFloat(), 2.5);
}

// G and V are added after Open, so the source has definitions for them but no field objects.
TEST_F(CopyTest, CreateTableAsDropsWhatTheStoreCannotHold) {
  DefineSource(src_);
  src_.Open();
  // Definitions without field objects in the source.
  src_.FieldDefs().Add("G", ftGuid, 38);
  src_.FieldDefs().Add("V", ftVariant);
  // With flags 0 the copy works from definitions. Of the seven, the variant is dropped and the
  // guid becomes a 38-character string, which leaves six.
  t_.CreateTableAs(&src_, 0);
  ASSERT_EQ(t_.FieldDefs().Count(), 6);  // the variant dropped, the guid kept as text
  EXPECT_EQ(t_.FieldDefs()[5].DataType, ftString);
  EXPECT_EQ(t_.FieldDefs()[5].Size, 38);
  // mtcfOnlySourceFields limits the copy to the five fields that exist as field objects.
  t_.CreateTableAs(&src_, mtcfOnlySourceFields | mtcfProperties);
  EXPECT_EQ(t_.FieldDefs().Count(), 5);
  t_.Open();
  EXPECT_EQ(t_.FieldCount(), 5);
}

// A table of its own structure (a memo among it, so that records hold value
// blocks out of line) with three records.
void MakeNotesTable(TvyrMemTable& t, bool persistentFields) {
  // With persistentFields, CreateTable makes persistent fields before Open. Otherwise Open builds
  // default fields from the definitions. Each of the three records carries a memo value.
  t.FieldDefs().Add("TITLE", ftString, 10);
  t.FieldDefs().Add("NOTES", ftMemo);
  if (persistentFields) t.CreateTable();
  t.Open();
  for (const char* title : {"a", "b", "c"}) {
    t.Append();
    t.FieldByName("TITLE")->SetAsString(title);
    t.FieldByName("NOTES")->SetAsString(std::string("notes of ") + title);
    t.Post();
  }
}

TEST_F(CopyTest, AFailedStructureLoadGivesBackDefinitionsFieldsAndRecords) {
  FillSource(4);
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent fields" : "default fields");
    TvyrMemTable t;
    MakeNotesTable(t, persistent);
    // The pointer is kept to check below that persistent fields are the same objects after the
    // failed load.
    TField* title = t.FieldByName("TITLE");
    int seen = 0;
    t.OnLoadRecord = [&](TvyrCustomMemTable&, bool&) {
      // One source record is accepted and the second throws, midway through a load that had
      // already replaced the structure.
      if (++seen == 2) throw EConvertError("bad value");
    };
    EXPECT_THROW(t.LoadFromDataSet(&src_, mtcfStructure), EConvertError);
    ASSERT_TRUE(t.Active());
    ASSERT_EQ(t.FieldDefs().Count(), 2);
    EXPECT_EQ(t.FieldDefs()[1].Name, "NOTES");
    // ID belongs to the source's structure, so its absence shows the new layout was not kept.
    EXPECT_EQ(t.FindField("ID"), nullptr);
    if (persistent) {
      EXPECT_EQ(t.FieldByName("TITLE"), title);  // the same field objects
    }
    std::string seenRows;
    for (t.First(); !t.Eof(); t.Next())
      seenRows += t.FieldByName("TITLE")->AsString() + "=" + t.FieldByName("NOTES")->AsString() + ";";
    EXPECT_EQ(seenRows, "a=notes of a;b=notes of b;c=notes of c;");
    // The table keeps working on its old structure.
    t.Append();
    t.FieldByName("NOTES")->SetAsString("more");
    t.Post();
    // Three records given back plus the one just appended.
    EXPECT_EQ(t.RecordCount(), 4);
    // A load that works frees the old records under their own layout (the
    // leak checker sees memo blocks freed through the new one).
    t.OnLoadRecord = nullptr;
    // This load replaces both the structure and the records with the source's four rows.
    t.LoadFromDataSet(&src_, mtcfStructure);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"n1", "n2", "n3", "n4"}));
  }
}

TEST_F(CopyTest, AStructureLoadIntoAnAttachedTableIsRefusedBeforeAnythingCloses) {
  FillSource(2);
  TvyrMemTable owner, attached;
  // The attached table shares the owner's records. It is attached before the owner is filled, and
  // it opens after, so it sees the three records.
  attached.SetAttachedTo(&owner);
  MakeNotesTable(owner, false);
  attached.Open();
  // The structure load is refused, and the checks below show the shared records and the owner stay
  // open and intact.
  EXPECT_THROW(attached.LoadFromDataSet(&src_, mtcfStructure), EMemTableError);
  EXPECT_TRUE(owner.Active());
  EXPECT_EQ(owner.RecordCount(), 3);
  EXPECT_EQ(attached.RecordCount(), 3);
}

// A source whose persistent fields mix data, calculated and lookup fields,
// with display properties set.
class StructureCopyTest : public ::testing::Test {
 protected:
  // cities_ maps IDs 1 and 2 to names. people_ gets three persistent data fields through
  // CreateTable and then a lookup field CITY that resolves CITYID against cities_. The field is
  // added and moved before Open, so it is part of the open field list. SALARY is left unset in
  // both rows.
  void SetUp() override {
    cities_.FieldDefs().Add("ID", ftInteger);
    cities_.FieldDefs().Add("NAME", ftString, 20);
    cities_.Open();
    for (auto [id, name] : std::vector<std::pair<int, const char*>>{{1, "Bern"}, {2, "Chur"}}) {
      cities_.Append();
      cities_.FieldByName("ID")->SetAsInteger(id);
      cities_.FieldByName("NAME")->SetAsString(name);
      cities_.Post();
    }
    people_.FieldDefs().Add("NAME", ftString, 20);
    people_.FieldDefs().Add("CITYID", ftInteger);
    people_.FieldDefs().Add("SALARY", ftFloat);
    people_.CreateTable();
    auto city = CreateFieldForType("CITY", ftString, 20);
    city->SetLookup(true);
    city->KeyFields = "CITYID";
    city->LookupDataSet = &cities_;
    city->LookupKeyFields = "ID";
    city->LookupResultField = "NAME";
    people_.Fields().Add(std::move(city));
    people_.Fields().SetIndex(people_.FieldByName("CITY"), 1);  // NAME, CITY, CITYID, SALARY
    people_.Open();
    for (auto [name, cityId] : std::vector<std::pair<const char*, int>>{{"Ann", 2}, {"Bob", 1}}) {
      people_.Append();
      people_.FieldByName("NAME")->SetAsString(name);
      people_.FieldByName("CITYID")->SetAsInteger(cityId);
      people_.Post();
    }
  }
  std::vector<std::string> FieldNames(TDataSet& ds) {
    std::vector<std::string> names;
    // Names in field-list order, including created fields, so that position can be compared.
    for (int i = 0; i < ds.Fields().Count(); ++i) names.push_back(ds.Fields()[i]->FieldName());
    return names;
  }
  // cities_ is declared before people_, so it is destroyed after the table whose lookup field
  // refers to it.
  TvyrMemTable cities_, people_, t_;
};

TEST_F(StructureCopyTest, LookupFieldsAreComputedAndCopiedWithTheirPosition) {
  people_.First();
  // Ann's CITYID is 2, which cities_ resolves to Chur.
  EXPECT_EQ(people_.FieldByName("CITY")->AsString(), "Chur");
  // mtcfLookupFields recreates CITY as a lookup field in the copy, and mtcfFieldIndex keeps it at
  // position 1.
  t_.LoadFromDataSet(&people_, mtcfStructure | mtcfLookupFields | mtcfFieldIndex);
  EXPECT_EQ(FieldNames(t_), FieldNames(people_));
  TField* city = t_.FieldByName("CITY");
  EXPECT_TRUE(city->Lookup());
  EXPECT_EQ(city->LookupDataSet, &cities_);
  t_.First();
  // The copy resolves the value per record against the same cities_: Ann to Chur, then Bob with ID
  // 1 to Bern.
  EXPECT_EQ(city->AsString(), "Chur");
  t_.Next();
  EXPECT_EQ(city->AsString(), "Bern");
  // Without the position option the created field comes after the data fields.
  TvyrMemTable appended;
  appended.LoadFromDataSet(&people_, mtcfStructure | mtcfLookupFields);
  EXPECT_EQ(FieldNames(appended), (std::vector<std::string>{"NAME", "CITYID", "SALARY", "CITY"}));
}

TEST_F(StructureCopyTest, PropertiesAreCopiedPerFieldClass) {
  TField* name = people_.FieldByName("NAME");
  name->DisplayLabel = "Full name";
  name->EditMask = ">L<llll";
  name->SetDisplayWidth(12);
  name->Alignment = taCenter;
  name->Transliterate = false;
  // The casts rely on SALARY and CITYID having been defined as float and integer fields.
  auto* salary = static_cast<TFloatField*>(people_.FieldByName("SALARY"));
  salary->DisplayFormat = "#,##0.00";
  salary->MaxValue = 1e6;
  salary->Currency = true;
  auto* cityId = static_cast<TIntegerField*>(people_.FieldByName("CITYID"));
  cityId->MinValue = 1;
  cityId->MaxValue = 99;
  int setups = 0;
  t_.OnSetupFieldProperties = [&](TvyrCustomMemTable&, TField&) { ++setups; };
  // mtcfProperties copies the general field properties and those of each field class. Float fields
  // carry DisplayFormat, MaxValue and Currency; integer fields carry the bounds.
  t_.LoadFromDataSet(&people_, mtcfStructure | mtcfProperties);
  TField* copiedName = t_.FieldByName("NAME");
  EXPECT_EQ(copiedName->DisplayLabel, "Full name");
  EXPECT_EQ(copiedName->EditMask, ">L<llll");
  EXPECT_EQ(copiedName->DisplayWidth(), 12);
  EXPECT_EQ(copiedName->Alignment, taCenter);
  EXPECT_FALSE(copiedName->Transliterate);
  auto* copiedSalary = static_cast<TFloatField*>(t_.FieldByName("SALARY"));
  EXPECT_EQ(copiedSalary->DisplayFormat, "#,##0.00");
  EXPECT_EQ(copiedSalary->MaxValue, 1e6);
  EXPECT_TRUE(copiedSalary->Currency);
  auto* copiedCityId = static_cast<TIntegerField*>(t_.FieldByName("CITYID"));
  EXPECT_EQ(copiedCityId->MaxValue, 99);
  // Without mtcfLookupFields only the three data fields are created, so at least three setup calls
  // are expected.
  EXPECT_GE(setups, 3);
  // The copied bounds hold in the copy.
  t_.Edit();
  // 100 is above the copied MaxValue of 99.
  EXPECT_THROW(copiedCityId->SetAsInteger(100), ERangeError);
  t_.Cancel();
}

TEST_F(StructureCopyTest, InternallyCalculatedFieldsKeepTheirKind) {
  TvyrMemTable source;
  source.FieldDefs().Add("N", ftInteger);
  // Marking the definition as internally calculated gives the field the fkInternalCalc kind when
  // the table opens.
  source.FieldDefs().Add("SQUARE", ftInteger).InternalCalcField = true;
  source.Open();
  EXPECT_EQ(source.FieldByName("SQUARE")->FieldKind(), fkInternalCalc);
  // CreateTableAs copies the flag onto the new definition, so the kind survives into the copy's
  // fields.
  t_.CreateTableAs(&source, 0);
  ASSERT_EQ(t_.FieldDefs().Count(), 2);
  EXPECT_TRUE(t_.FieldDefs()[1].InternalCalcField);
  t_.Open();
  EXPECT_EQ(t_.FieldByName("SQUARE")->FieldKind(), fkInternalCalc);
}

}  // namespace
