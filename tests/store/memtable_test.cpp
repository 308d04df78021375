// Memory table behaviour at its edges: record numbers under filters, AutoInc
// values, versions, bookmarks, field data paths, and the faults the table
// must not have (stale bookmarks, posts over deleted records, validation
// that changes values, oversized decompressed values, 64-bit integers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DataSource.h"
#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

class MemTableTest : public ::testing::Test {
 protected:
  void Make(TvyrPerformance performance = mtpfFast) {
    t_.FieldDefs().Add("N", ftInteger);
    t_.FieldDefs().Add("S", ftString, 20);
    t_.SetPerformance(performance);
    t_.CreateTable();
    t_.Open();
  }
  void Add(int n, const std::string& s = "") {
    t_.Append();
    t_.FieldByName("N")->SetAsInteger(n);
    if (!s.empty()) t_.FieldByName("S")->SetAsString(s);
    t_.Post();
  }
  int N() { return static_cast<int>(t_.FieldByName("N")->AsInteger()); }
  std::vector<int> Walk() {
    std::vector<int> v;
    for (t_.First(); !t_.Eof(); t_.Next()) v.push_back(N());
    return v;
  }
  void HideAtMost(int n) {
    t_.OnFilterRecord = [n](TDataSet& ds, bool& accept) { accept = ds.FieldByName("N")->AsInteger() > n; };
    t_.SetFiltered(true);
  }

  TvyrMemTable t_;
};

TEST_F(MemTableTest, InsertGoesBeforeTheCurrentRowAndAppendLast) {
  Make();
  for (int i = 1; i <= 4; ++i) Add(i);
  t_.First();
  t_.MoveBy(2);
  t_.Insert();
  t_.FieldByName("N")->SetAsInteger(99);
  t_.Post();
  EXPECT_EQ(N(), 99);
  EXPECT_EQ(t_.RecNo(), 3);
  Add(100);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 99, 3, 4, 100}));
}

TEST_F(MemTableTest, FilteredRecordNumbersCountHiddenRows) {
  Make();
  for (int i = 1; i <= 5; ++i) Add(i);
  HideAtMost(2);
  t_.First();
  EXPECT_EQ(N(), 3);
  EXPECT_EQ(t_.RecNo(), 3);
  EXPECT_EQ(t_.RecordCount(), 3);
  EXPECT_FALSE(t_.IsSequenced());
}

TEST_F(MemTableTest, SettingRecNoOutsideTheIndexDoesNothing) {
  Make();
  for (int i = 1; i <= 5; ++i) Add(i);
  t_.First();
  t_.SetRecNo(6);
  EXPECT_EQ(t_.RecNo(), 1);
  t_.SetRecNo(0);
  EXPECT_EQ(t_.RecNo(), 1);
  t_.SetRecNo(5);
  EXPECT_EQ(N(), 5);
}

// Fault mended: writing RecNo moved by a count of visible records while
// reading it counts index positions, so with hidden rows between, the two
// disagreed (RecNo := 4 from row 1 landed on row 6).
TEST_F(MemTableTest, SettingRecNoAgreesWithReadingItWhenRowsAreHidden) {
  Make();
  for (int i = 1; i <= 6; ++i) Add(i);
  t_.OnFilterRecord = [](TDataSet& ds, bool& accept) {
    int64_t n = ds.FieldByName("N")->AsInteger();
    accept = n != 2 && n != 3;
  };
  t_.SetFiltered(true);
  t_.First();
  ASSERT_EQ(t_.RecNo(), 1);
  t_.SetRecNo(4);
  EXPECT_EQ(t_.RecNo(), 4);
  EXPECT_EQ(N(), 4);
  t_.SetRecNo(2);  // hidden: stays
  EXPECT_EQ(t_.RecNo(), 4);
  t_.SetRecNo(1);
  EXPECT_EQ(N(), 1);
}

TEST_F(MemTableTest, FindFirstHonoursTheFilterWhenFilteredIsOff) {
  Make();
  for (int i = 1; i <= 5; ++i) Add(i);
  t_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("N")->AsInteger() >= 4; };
  ASSERT_FALSE(t_.Filtered());
  EXPECT_TRUE(t_.FindFirst());
  EXPECT_EQ(N(), 4);
  EXPECT_TRUE(t_.FindNext());
  EXPECT_EQ(N(), 5);
  EXPECT_FALSE(t_.FindNext());
  EXPECT_TRUE(t_.FindPrior());
  EXPECT_EQ(N(), 4);
  EXPECT_TRUE(t_.FindLast());
  EXPECT_EQ(N(), 5);
  t_.Prior();  // unfiltered navigation still sees every row
  EXPECT_EQ(N(), 4);
  t_.Prior();
  EXPECT_EQ(N(), 3);
  EXPECT_EQ(t_.RecordCount(), 5);
}

TEST_F(MemTableTest, AutoIncProposesMaxPlusOneAndTakesPostedValues) {
  t_.FieldDefs().Add("ID", ftAutoInc);
  t_.FieldDefs().Add("S", ftString, 10);
  t_.SetAutoIncMinValue(5);
  t_.CreateTable();
  t_.Open();
  TField* id = t_.FieldByName("ID");
  t_.Append();
  EXPECT_EQ(id->AsInteger(), 5);
  t_.Cancel();
  t_.Append();
  EXPECT_EQ(id->AsInteger(), 5);  // the cancel left the maximum alone
  t_.Post();
  t_.Append();
  EXPECT_EQ(id->AsInteger(), 6);
  id->SetAsInteger(100);
  t_.Post();
  t_.Append();
  EXPECT_EQ(id->AsInteger(), 101);
  t_.Cancel();
}

TEST_F(MemTableTest, DefaultExpressionsAndOnNewRecordFillNewRecords) {
  t_.FieldDefs().Add("S", ftString, 10);
  t_.FieldDefs().Add("B", ftBoolean);
  t_.CreateTable();
  t_.FieldByName("S")->DefaultExpression = "dflt";
  t_.OnNewRecord = [](TDataSet& ds) { ds.FieldByName("B")->SetAsBoolean(true); };
  t_.Open();
  t_.Append();
  EXPECT_EQ(t_.FieldByName("S")->AsString(), "dflt");
  EXPECT_TRUE(t_.FieldByName("B")->AsBoolean());
  t_.Post();
}

TEST_F(MemTableTest, VersionsKeepUpdateStatusAndOldValues) {
  t_.SetEnableVersioning(true);
  t_.SetVersioningMode(mtvmAllSinceCheckPoint);
  Make(mtpfBalanced);
  Add(1, "first");
  Add(2, "two");
  EXPECT_EQ(t_.UpdateStatus(), usInserted);
  t_.First();
  t_.Edit();
  t_.FieldByName("S")->SetAsString("second");
  t_.Post();
  EXPECT_EQ(t_.UpdateStatus(), usModified);
  t_.Edit();
  t_.FieldByName("S")->SetAsString("third");
  EXPECT_EQ(t_.FieldByName("S")->OldValue().AsString(), "first");
  t_.Post();
  EXPECT_EQ(t_.FieldByName("S")->AsString(), "third");
  EXPECT_EQ(t_.FieldByName("S")->OldValue().AsString(), "first");
  // A posted edit without changes saves nothing.
  t_.Edit();
  t_.Post();
  EXPECT_EQ(t_.FieldByName("S")->OldValue().AsString(), "first");

  t_.Delete();
  EXPECT_EQ(t_.RecordCount(), 1);  // stays in the store with status deleted
  EXPECT_EQ(t_.Store().DeletedCount(), 1);
  EXPECT_EQ(Walk(), std::vector<int>{2});
  t_.SetUpdateStatusFilter(1u << usDeleted);
  t_.Refresh();
  t_.Store().Lock();
  EXPECT_TRUE(t_.IsFiltered());
  t_.Store().Unlock();
}

TEST_F(MemTableTest, OneVersionSinceCheckPointSavesOnlyTheFirstEdit) {
  t_.SetEnableVersioning(true);
  Make();
  Add(1, "a");
  TvyrRecord* stored = t_.Store().RecordAt(0);
  stored->UpdateStatus = usUnmodified;  // as after a check point
  t_.Refresh();
  t_.Edit();
  t_.FieldByName("S")->SetAsString("b");
  t_.Post();
  ASSERT_NE(stored->PrevVersion, nullptr);
  EXPECT_EQ(stored->PrevVersion->PrevVersion, nullptr);
  t_.Edit();
  t_.FieldByName("S")->SetAsString("c");
  t_.Post();
  EXPECT_EQ(stored->PrevVersion->PrevVersion, nullptr);
  EXPECT_EQ(t_.FieldByName("S")->OldValue().AsString(), "a");
}

TEST_F(MemTableTest, BookmarksAfterEmptyTableAreInvalid) {
  Make();
  Add(1);
  TBookmark b = t_.GetBookmark();
  EXPECT_TRUE(t_.BookmarkValid(b));
  t_.EmptyTable();
  EXPECT_FALSE(t_.BookmarkValid(b));
  EXPECT_EQ(t_.RecordCount(), 0);
  Add(1);  // same slot and unique number as before the clear
  EXPECT_FALSE(t_.BookmarkValid(b));
}

TEST_F(MemTableTest, CompareBookmarksFollowsTheCurrentIndex) {
  Make();
  for (int i = 1; i <= 3; ++i) Add(i, std::string(1, static_cast<char>('d' - i)));  // S: c b a
  t_.First();
  t_.Delete();  // frees slot 0
  Add(4, "z");  // appended last, into slot 0
  TBookmark newest = t_.GetBookmark();
  t_.First();
  TBookmark older = t_.GetBookmark();
  EXPECT_EQ(N(), 2);
  // Row order: the record appended last comes last, whatever its slot.
  EXPECT_EQ(t_.CompareBookmarks(newest, older), 1);
  EXPECT_EQ(t_.CompareBookmarks(older, newest), -1);
  EXPECT_EQ(t_.CompareBookmarks(older, older), 0);
  EXPECT_EQ(t_.CompareBookmarks(older, TBookmark()), 0);
  // A sorted index: by its keys (N 2 is "b", N 3 is "a").
  t_.Next();
  TBookmark third = t_.GetBookmark();
  EXPECT_EQ(N(), 3);
  t_.AddIndex("BYS", "S", 0);
  t_.SetIndexName("BYS");
  EXPECT_EQ(t_.CompareBookmarks(older, third), 1);
  EXPECT_EQ(t_.CompareBookmarks(third, older), -1);
  EXPECT_EQ(t_.CompareBookmarks(newest, older), 1);
  t_.AddIndex("BYSD", "S:D", 0);
  t_.SetIndexName("BYSD");
  EXPECT_EQ(t_.CompareBookmarks(older, third), -1);
  EXPECT_EQ(t_.CompareBookmarks(newest, older), -1);
}

// Row order is the order records were placed in: rebuilding the indexes
// (transactions, loads) and reusing freed slots keep it.
TEST_F(MemTableTest, RowOrderSurvivesIndexRebuildsAndSlotReuse) {
  Make();
  Add(1);
  Add(9);
  t_.Last();
  t_.Insert();
  t_.FieldByName("N")->SetAsInteger(2);
  t_.Post();
  ASSERT_EQ(Walk(), (std::vector<int>{1, 2, 9}));
  t_.RebuildTableIndexes();
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 9}));
  t_.First();
  t_.Delete();  // frees slot 0
  Add(5);       // placed last, stored in slot 0
  t_.RebuildTableIndexes();
  EXPECT_EQ(Walk(), (std::vector<int>{2, 9, 5}));
  t_.SetEnableVersioning(true);
  t_.SetVersioningMode(mtvmAllSinceCheckPoint);
  t_.StartTransaction();
  t_.Commit();
  EXPECT_EQ(Walk(), (std::vector<int>{2, 9, 5}));
  t_.StartTransaction();
  t_.First();
  t_.Next();
  t_.Insert();
  t_.FieldByName("N")->SetAsInteger(7);
  t_.Post();
  t_.First();
  t_.Edit();
  t_.FieldByName("N")->SetAsInteger(3);
  t_.Post();
  EXPECT_EQ(Walk(), (std::vector<int>{3, 7, 9, 5}));
  t_.Rollback();
  EXPECT_EQ(Walk(), (std::vector<int>{2, 9, 5}));
}

// A table whose protected entry points the tests can call.
class OpenMemTable : public TvyrMemTable {
 public:
  using TvyrMemTable::InternalAddRecord;
  using TvyrMemTable::InternalGotoBookmark;
};

// Fault mended: bookmarks named a record by its address, so a bookmark of a
// deleted record could lead to whatever record reused the memory or slot.
TEST_F(MemTableTest, BookmarkOfADeletedRecordDoesNotLeadToItsSuccessorInTheSlot) {
  Make();
  Add(1);
  Add(2);
  Add(3);
  t_.First();
  t_.Next();
  TBookmark two = t_.GetBookmark();
  t_.Delete();
  Add(4);  // takes the freed slot of 2
  ASSERT_EQ(t_.Store().RecordAt(1)->UniqueRecordID, 3);
  EXPECT_FALSE(t_.BookmarkValid(two));
  t_.First();
  t_.GotoBookmark(two);
  EXPECT_EQ(N(), 1);  // stays; never the record now in slot 1
}

TEST(MemTableBookmarks, MissingBookmarkIsAnError) {
  OpenMemTable t;
  t.FieldDefs().Add("N", ftInteger);
  t.CreateTable();
  t.Open();
  try {
    t.InternalGotoBookmark(TBookmark());
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_STREQ(e.what(), "Bookmark -200 not found.");
  }
}

// Fault mended: posting an edit wrote into "the record at the cursor"; when
// another table of the store had deleted the record, the cursor's entry was
// another record, which the post then overwrote.
TEST_F(MemTableTest, PostingAnEditOfARecordDeletedBehindTheTableFails) {
  Make(mtpfBalanced);
  Add(1, "one");
  Add(2, "two");
  t_.First();
  t_.Edit();
  t_.FieldByName("S")->SetAsString("changed");
  // Another table of the store deletes record 1 and adds one into its slot.
  TvyrCommon& store = t_.Store();
  TvyrRecord* victim = store.RecordAt(0);
  store.UpdateTableIndexes(nullptr, 2, -1, nullptr, victim);
  store.DeleteRecord(victim);
  TvyrRecord* other = store.AllocRecord();
  t_.SetFieldValue(other, t_.FieldByName("N"), Variant(7));
  t_.SetFieldValue(other, t_.FieldByName("S"), Variant("seven"));
  store.AppendRecord(other);
  store.UpdateTableIndexes(nullptr, 0, -1, other, nullptr);
  ASSERT_EQ(other->RecordID, 0);

  EXPECT_THROW(t_.Post(), EMemTableInvalidRecord);
  EXPECT_EQ(t_.State(), dsEdit);
  t_.Cancel();
  std::vector<std::string> seen;
  for (t_.First(); !t_.Eof(); t_.Next())
    seen.push_back(t_.FieldByName("N")->AsString() + t_.FieldByName("S")->AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"2two", "7seven"}));
}

// Fault mended: the null flag was set before OnValidate ran, so a handler
// that refused a value left a null field marked present (with stale bytes).
class ValidateTest : public MemTableTest, public ::testing::WithParamInterface<TvyrPerformance> {};

TEST_P(ValidateTest, RefusedValueLeavesTheOldValueAndNullFlag) {
  Make(GetParam());
  Add(1);
  TField* s = t_.FieldByName("S");
  std::string seen;
  s->OnValidate = [&](TField& f) {
    seen = f.AsString();
    if (f.AsString() == "bad") throw EDatabaseError("refused");
  };
  t_.Edit();
  EXPECT_THROW(s->SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(seen, "bad");  // the handler saw the proposed value
  EXPECT_TRUE(s->IsNull());
  s->SetAsString("good");
  EXPECT_EQ(s->AsString(), "good");
  EXPECT_THROW(s->SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(s->AsString(), "good");
  t_.Post();
  EXPECT_EQ(s->AsString(), "good");
  t_.Edit();
  s->OnValidate = [](TField& f) {
    if (f.IsNull()) throw EDatabaseError("required");
  };
  EXPECT_THROW(s->Clear(), EDatabaseError);
  EXPECT_EQ(s->AsString(), "good");
  t_.Cancel();
}

INSTANTIATE_TEST_SUITE_P(InLineAndOutOfLine, ValidateTest, ::testing::Values(mtpfFast, mtpfBalanced));

// Fault mended: a decompression handler's result was copied whole into the
// field's buffer, whatever its length.
TEST_F(MemTableTest, OversizedDecompressedValueIsCutToTheFieldBuffer) {
  t_.OnCompressField = [](TvyrCustomMemTable&, TField&, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    out.assign(data, data + size);
    out.push_back('!');  // a marker the decompressor strips
  };
  bool oversized = false;
  t_.OnDecompressField = [&](TvyrCustomMemTable&, TField&, const uint8_t* data, size_t size,
                             std::vector<uint8_t>& out) {
    if (oversized) {
      out.assign(4096, 'x');
      return;
    }
    out.assign(data, data + size - 1);
  };
  Make(mtpfSmall);
  ASSERT_EQ(t_.Store().FieldFlags(2), kFieldOutOfLine | kFieldCompressed);
  Add(1, "compressed text");
  EXPECT_EQ(t_.FieldByName("S")->AsString(), "compressed text");
  oversized = true;
  EXPECT_EQ(t_.FieldByName("S")->AsString(), std::string(20, 'x'));
}

TEST_F(MemTableTest, OutOfLineStringsAreCompactedAndReadFromTheStoredRecord) {
  Make(mtpfBalanced);
  Add(1, "short");
  TvyrRecord* stored = t_.Store().RecordAt(0);
  TvyrValueBlock* block = TvyrCommon::SlotBlock(t_.Store().FieldSlot(stored, t_.FieldByName("S")));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ValueBlockSize(block), 6u);  // text and terminator only
  // The buffer holds no copy: the value is read from the stored record.
  TvyrRecord* buffer = t_.GetActiveRecord();
  EXPECT_EQ(TvyrCommon::SlotBlock(t_.Store().FieldSlot(buffer, t_.FieldByName("S"))), nullptr);
  EXPECT_EQ(t_.FieldByName("S")->AsString(), "short");
  // Clearing in an edit frees the stored value on post.
  t_.Edit();
  t_.FieldByName("S")->Clear();
  t_.Post();
  EXPECT_TRUE(t_.FieldByName("S")->IsNull());
  EXPECT_EQ(TvyrCommon::SlotBlock(t_.Store().FieldSlot(stored, t_.FieldByName("S"))), nullptr);
}

// Fault mended: 64-bit integers were rounded from a double on their way in.
TEST_F(MemTableTest, LargeIntegersKeepAllSixtyFourBits) {
  t_.FieldDefs().Add("L", ftLargeint);
  t_.CreateTable();
  t_.Open();
  const int64_t big = (int64_t{1} << 53) + 1;  // not representable as a double
  t_.Append();
  t_.SetFieldValue(t_.GetActiveRecord(), t_.FieldByName("L"), Variant(big));
  EXPECT_EQ(t_.FieldByName("L")->AsInteger(), big);
  t_.FieldByName("L")->SetAsVariant(Variant(INT64_MAX));
  t_.Post();
  EXPECT_EQ(t_.FieldByName("L")->AsInteger(), INT64_MAX);
  EXPECT_EQ(t_.FieldByName("L")->AsString(), "9223372036854775807");
}

TEST_F(MemTableTest, SetFieldValueCutsTextsAndConvertsDates) {
  t_.FieldDefs().Add("S", ftString, 5);
  t_.FieldDefs().Add("D", ftDate);
  t_.FieldDefs().Add("T", ftDateTime);
  t_.CreateTable();
  t_.Open();
  t_.Append();
  TvyrRecord* r = t_.GetActiveRecord();
  t_.SetFieldValue(r, t_.FieldByName("S"), Variant("abcdefgh"));
  t_.SetFieldValue(r, t_.FieldByName("D"), Variant("2024-02-29"));
  t_.SetFieldValue(r, t_.FieldByName("T"), Variant::FromDateTime(EncodeDate(1999, 12, 31) + 0.5));
  t_.Post();
  EXPECT_EQ(t_.FieldByName("S")->AsString(), "abcde");
  EXPECT_EQ(t_.FieldByName("D")->AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(t_.FieldByName("T")->AsString(), "1999-12-31 12:00:00");
  t_.Edit();
  t_.SetFieldValue(t_.GetActiveRecord(), t_.FieldByName("D"), Variant::Null());
  EXPECT_TRUE(t_.FieldByName("D")->IsNull());
  t_.Cancel();
}

TEST_F(MemTableTest, BcdValuesKeepTheirDigits) {
  t_.FieldDefs().Add("AMOUNT", ftBCD, 2);
  t_.CreateTable();
  t_.Open();
  auto* amount = dynamic_cast<TBCDField*>(t_.FieldByName("AMOUNT"));
  ASSERT_NE(amount, nullptr);
  t_.Append();
  amount->SetAsFloat(1234.5678);
  t_.Post();
  t_.Append();
  amount->SetAsString("-0.0001");
  t_.Post();
  t_.First();
  EXPECT_EQ(amount->AsString(), "1234.57");
  EXPECT_EQ(amount->AsCurrency(), 12345700);
  t_.Next();
  EXPECT_EQ(amount->AsCurrency(), -1);
  EXPECT_DOUBLE_EQ(amount->AsFloat(), -0.0001);
}

TEST_F(MemTableTest, WritesOutsideEditAndToReadOnlyFieldsAreRefused) {
  Make();
  Add(1);
  try {
    t_.FieldByName("N")->SetAsInteger(2);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset is not in edit mode.");
  }
  t_.FieldByName("N")->ReadOnly = true;
  t_.Edit();
  try {
    t_.FieldByName("N")->SetAsInteger(2);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field N is read only");
  }
  t_.Cancel();
  t_.ReadOnly = true;
  EXPECT_THROW(t_.Edit(), EDatabaseError);
  EXPECT_FALSE(t_.CanModify());
}

TEST_F(MemTableTest, CountOnAClosedTableIsAnError) {
  t_.FieldDefs().Add("N", ftInteger);
  try {
    t_.RecordCount();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
  }
  EXPECT_EQ(t_.Version(), "3.14");
}

TEST_F(MemTableTest, CreateTableTakesDefinitionsFromPersistentFields) {
  t_.Fields().Add(CreateFieldForType("NAME", ftString, 12));
  t_.Fields().Add(CreateFieldForType("QTY", ftSmallint, 0));
  t_.CreateTable();
  ASSERT_EQ(t_.FieldDefs().Count(), 2);
  EXPECT_EQ(t_.FieldDefs()[0].Name, "NAME");
  EXPECT_EQ(t_.FieldDefs()[0].Size, 12);
  EXPECT_EQ(t_.FieldDefs()[1].DataType, ftSmallint);
  t_.Open();
  t_.Append();
  t_.FieldByName("qty")->SetAsInteger(-3);
  t_.Post();
  EXPECT_EQ(t_.FieldByName("QTY")->AsInteger(), -3);
  t_.Close();
  EXPECT_EQ(t_.FieldCount(), 2);  // persistent fields survive a close
}

TEST_F(MemTableTest, ResetFieldsClosesAndForgetsTheFields) {
  Make();
  Add(1);
  t_.ResetFields();
  EXPECT_FALSE(t_.Active());
  EXPECT_EQ(t_.FieldCount(), 0);
  t_.FieldDefs().Clear();
  t_.FieldDefs().Add("OTHER", ftWord);
  t_.Open();  // default fields from the new definitions
  EXPECT_NE(t_.FindField("OTHER"), nullptr);
  EXPECT_EQ(t_.FindField("N"), nullptr);
}

TEST_F(MemTableTest, ClosingFreesTheRecordsAndReopeningStartsEmpty) {
  Make();
  for (int i = 0; i < 10; ++i) Add(i, "value " + std::to_string(i));
  t_.Close();
  EXPECT_EQ(t_.Store().RecordListCount(), 0);
  t_.Open();
  EXPECT_EQ(t_.RecordCount(), 0);
  EXPECT_TRUE(t_.Eof());
}

TEST_F(MemTableTest, CalculatedFieldsAreComputedOnFetch) {
  t_.FieldDefs().Add("N", ftInteger);
  t_.CreateTable();
  auto calc = CreateFieldForType("TWICE", ftInteger, 0);
  calc->SetFieldKind(fkCalculated);
  t_.Fields().Add(std::move(calc));
  int calls = 0;
  t_.OnCalcFields = [&](TDataSet& ds) {
    ++calls;
    ds.FieldByName("TWICE")->SetAsInteger(ds.FieldByName("N")->AsInteger() * 2);
  };
  t_.Open();
  for (int i = 1; i <= 3; ++i) {
    t_.Append();
    t_.FieldByName("N")->SetAsInteger(i);
    t_.Post();
  }
  std::vector<int64_t> twice;
  for (t_.First(); !t_.Eof(); t_.Next()) twice.push_back(t_.FieldByName("TWICE")->AsInteger());
  EXPECT_EQ(twice, (std::vector<int64_t>{2, 4, 6}));
  EXPECT_GT(calls, 0);
}

TEST(MemTableAddRecord, StoresACopyAtTheEndOrBeforeTheCurrentRow) {
  OpenMemTable t;
  t.FieldDefs().Add("N", ftInteger);
  t.FieldDefs().Add("S", ftString, 30);
  t.SetPerformance(mtpfBalanced);
  t.CreateTable();
  t.Open();
  for (int i = 1; i <= 3; ++i) {
    t.Append();
    t.FieldByName("N")->SetAsInteger(i);
    t.Post();
  }
  t.First();
  t.Next();  // on 2
  // A record of the layout, filled as a bulk copy would.
  TvyrRecord* r = t.Store().AllocRecord();
  t.SetFieldValue(r, t.FieldByName("N"), Variant(10));
  t.SetFieldValue(r, t.FieldByName("S"), Variant("copied value"));
  t.InternalAddRecord(reinterpret_cast<TRecordBuffer>(r), false);
  t.SetFieldValue(r, t.FieldByName("N"), Variant(20));
  t.InternalAddRecord(reinterpret_cast<TRecordBuffer>(r), true);
  t.Store().FreeRecord(r, true, false);  // the table stored copies
  t.Refresh();
  std::vector<std::string> seen;
  for (t.First(); !t.Eof(); t.Next())
    seen.push_back(t.FieldByName("N")->AsString() + "/" + t.FieldByName("S")->AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"1/", "10/copied value", "2/", "3/", "20/copied value"}));
}

TEST_F(MemTableTest, DeletingARecordDeletedBehindTheTableFails) {
  Make();
  Add(1);
  Add(2);
  t_.First();
  TvyrCommon& store = t_.Store();
  TvyrRecord* victim = store.RecordAt(0);
  store.UpdateTableIndexes(nullptr, 2, -1, nullptr, victim);
  store.DeleteRecord(victim);
  EXPECT_THROW(t_.Delete(), EMemTableInvalidRecord);
  t_.Refresh();
  EXPECT_EQ(Walk(), std::vector<int>{2});
}

TEST_F(MemTableTest, LockedStoreHoldsBackDataEvents) {
  Make();
  Add(1);
  Add(2);
  TDataSource source;
  source.SetDataSet(&t_);
  int changes = 0;
  source.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
  t_.LockStore();
  EXPECT_TRUE(t_.Store().Busy());
  t_.First();
  EXPECT_EQ(changes, 0);
  t_.UnlockStore();
  EXPECT_FALSE(t_.Store().Busy());
  t_.Last();
  EXPECT_GT(changes, 0);
  source.OnDataChange = nullptr;
}

TEST_F(MemTableTest, EmptyTableReportsProgressWhenAsked) {
  Make();
  Add(1);
  std::vector<int> seen;
  t_.OnProgress = [&](TvyrCustomMemTable&, int percent, TvyrProgressCode code) {
    if (code == mtpcEmpty) seen.push_back(percent);
  };
  t_.EmptyTable();
  EXPECT_TRUE(seen.empty());  // not among the default progress flags
  t_.ProgressFlags |= 1u << mtpcEmpty;
  t_.EmptyTable();
  EXPECT_EQ(seen, (std::vector<int>{0, 100}));
  t_.OnProgress = nullptr;
}

TEST_F(MemTableTest, AttachCountChangesOnlyWhileClosed) {
  Make();
  try {
    t_.Store().SetAttachMaxCount(2);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_STREQ(e.what(), "Table must be closed for this operation.");
  }
  t_.Close();
  t_.Store().SetAttachMaxCount(2);
  t_.Open();
  EXPECT_EQ(t_.Store().BookmarkAreaSize(), 2 * kBookmarkSlotSize);
  Add(5);
  EXPECT_EQ(N(), 5);
}

}  // namespace
