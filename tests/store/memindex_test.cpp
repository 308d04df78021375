// Indexes of the memory table: sorting and key search against a reference
// (std::stable_sort with the same comparison and tie-break), the bisection
// threshold, uniqueness, upkeep on insert, edit and delete, stale indexes,
// index choice and SortByFields.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

class IndexTest : public ::testing::Test {
 protected:
  void Make(bool open = true) {
    t_.FieldDefs().Add("NAME", ftString, 20);
    t_.FieldDefs().Add("N", ftInteger);
    t_.CreateTable();
    if (open) t_.Open();
  }
  void TearDown() override {
    for (TvyrRecord* r : keys_) t_.Store().FreeRecord(r, true, false);
  }
  void Add(const Variant& name, const Variant& n) {
    t_.Append();
    t_.FieldByName("NAME")->SetValue(name);
    t_.FieldByName("N")->SetValue(n);
    t_.Post();
  }
  void Add(const std::string& name, int n) { Add(Variant(name), Variant(static_cast<int64_t>(n))); }
  TvyrRecord* Key(const Variant& name, const Variant& n = Variant::Null()) {
    TvyrRecord* r = t_.Store().AllocRecord();
    t_.SetFieldValue(r, t_.FieldByName("NAME"), name);
    t_.SetFieldValue(r, t_.FieldByName("N"), n);
    keys_.push_back(r);
    return r;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> v;
    for (t_.First(); !t_.Eof(); t_.Next()) v.push_back(t_.FieldByName("NAME")->AsString());
    return v;
  }
  std::vector<int> Ns() {
    std::vector<int> v;
    for (t_.First(); !t_.Eof(); t_.Next()) v.push_back(static_cast<int>(t_.FieldByName("N")->AsInteger()));
    return v;
  }
  // Searches the table for Name on NAME (options of the searched field as given).
  bool Search(const std::string& fields, const std::string& name, int& position, bool autoAdd = false) {
    TvyrFieldList list;
    t_.ParseFieldList(list, fields);
    bool found;
    t_.Indexes().Search(list, Key(Variant(name)), true, autoAdd, position, found);
    return found;
  }

  TvyrMemTable t_;
  std::vector<TvyrRecord*> keys_;
};

// Random records with duplicate and null keys, sorted by the index and by
// std::stable_sort with the index's own comparison and tie-break; exact key
// searches agree with the first equal entry of the reference.
TEST_F(IndexTest, SortAndSearchAgreeWithTheReference) {
  Make();
  std::mt19937 random(7);
  const char* names[] = {"alpha", "Alpha", "beta", "BETA", "gamma", "delta", "", "zeta"};
  for (int i = 0; i < 600; ++i) {
    Variant name = random() % 10 == 0 ? Variant::Null() : Variant(std::string(names[random() % 8]));
    Variant n = random() % 7 == 0 ? Variant::Null() : Variant(static_cast<int64_t>(random() % 13));
    Add(name, n);
  }
  for (const char* fields : {"NAME;N", "N:D;NAME:C", "NAME:CL"}) {
    SCOPED_TRACE(fields);
    t_.SortByFields(fields, 0);
    TvyrIndex* index = t_.SortIndex();
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->Count(), 600);
    std::vector<TvyrRecord*> reference;
    for (int i = 0; i < t_.Indexes().RowOrderIndex()->Count(); ++i)
      reference.push_back(t_.Indexes().RowOrderIndex()->Entry(i));
    std::stable_sort(reference.begin(), reference.end(), [&](TvyrRecord* a, TvyrRecord* b) {
      return index->CompareRecords(nullptr, a, b, false, true) < 0;
    });
    for (int i = 0; i < 600; ++i)
      ASSERT_EQ(index->CompareRecords(nullptr, index->Entry(i), reference[static_cast<size_t>(i)], false, false), 0)
          << i;
    for (int k = 0; k < 200; ++k) {
      TvyrRecord* key = reference[random() % reference.size()];
      int position;
      bool found;
      index->Search(nullptr, key, false, false, position, found);
      auto first = std::find_if(reference.begin(), reference.end(), [&](TvyrRecord* r) {
        return index->CompareRecords(nullptr, key, r, false, false) == 0;
      });
      ASSERT_TRUE(found);
      EXPECT_EQ(position, first - reference.begin());
    }
  }
}

// A sort on a locale-compared string makes each record's collation key once
// and compares keys; the order must be the collator's. Texts in Windows-1252
// with accents, case pairs, ligatures, symbols, digits and spaces, as one key
// (ties left to the sort), with a unique second field (the whole order fixed)
// and case-insensitive and descending.
TEST_F(IndexTest, LocaleSortThroughCollationKeysIsTheCollatorsOrder) {
  Make();
  const char* pieces[] = {"a",    "A",    "\xE4", "\xC4", "ae", "\xE6", "o", "\xF6", "ss", "\xDF",
                          "-",    " ",    "1",    "10",   "9",  "\x80", "e", "\xE9", "\xC9", "z"};
  std::mt19937 random(3);
  for (int i = 0; i < 1500; ++i) {
    std::string name;
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) name += pieces[random() % std::size(pieces)];
    if (random() % 25 == 0) {
      Add(Variant::Null(), Variant(static_cast<int64_t>(i)));
    } else {
      Add(name, i);
    }
  }
  for (const char* fields : {"NAME", "NAME;N", "NAME:C;N", "NAME:D;N:D", "N:D;NAME"}) {
    SCOPED_TRACE(fields);
    t_.SortByFields(fields, 0);
    TvyrIndex* index = t_.SortIndex();
    ASSERT_EQ(index->Count(), 1500);
    std::vector<TvyrRecord*> reference;
    for (int i = 0; i < t_.Indexes().RowOrderIndex()->Count(); ++i)
      reference.push_back(t_.Indexes().RowOrderIndex()->Entry(i));
    std::stable_sort(reference.begin(), reference.end(), [&](TvyrRecord* a, TvyrRecord* b) {
      return index->CompareRecords(nullptr, a, b, false, true) < 0;
    });
    bool unique = std::string(fields).find('N', 1) != std::string::npos;
    for (int i = 0; i < 1500; ++i) {
      TvyrRecord* got = index->Entry(i);
      TvyrRecord* want = reference[static_cast<size_t>(i)];
      ASSERT_EQ(index->CompareRecords(nullptr, got, want, false, false), 0) << i;
      if (unique) {
        ASSERT_EQ(got, want) << i;
      }
    }
  }
}

// Exactly 20 entries are scanned, 21 bisected: counted through the number of
// field comparisons a search for the last key makes.
TEST_F(IndexTest, BisectionStartsAboveTwentyEntries) {
  Make();
  int compares = 0;
  t_.OnCompareFields = [&](TvyrCustomMemTable&, TField&, const uint8_t* a, const uint8_t* b, TFieldType type,
                           TvyrMemTableCompareOptions options, bool& full, int& result) {
    ++compares;
    result = CompareFieldValues(a, 4, b, 4, type, full, options, 1024);
  };
  for (int count : {20, 21}) {
    t_.EmptyTable();
    for (int i = 0; i < count; ++i) Add("x", i);
    t_.SortByFields("N", 0);
    compares = 0;
    int position;
    bool found;
    t_.SortIndex()->Search(nullptr, Key(Variant("x"), Variant(int64_t{count - 1})), false, false, position, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(position, count - 1);
    if (count == 20)
      EXPECT_EQ(compares, 20);
    else
      EXPECT_LE(compares, 6);
  }
}

// A comparison that cannot decide consistently must not take the sort out
// of its array (ASan watches).
TEST_F(IndexTest, InconsistentComparisonStaysInBounds) {
  Make();
  for (int i = 0; i < 500; ++i) Add("x", i);
  std::mt19937 random(3);
  t_.OnCompareFields = [&](TvyrCustomMemTable&, TField&, const uint8_t*, const uint8_t*, TFieldType,
                           TvyrMemTableCompareOptions, bool&, int& result) {
    result = static_cast<int>(random() % 3) - 1;
  };
  t_.SortByFields("N", 0);
  EXPECT_EQ(t_.SortIndex()->Count(), 500);
  int position;
  bool found;
  t_.SortIndex()->Search(nullptr, Key(Variant("x"), Variant(int64_t{3})), true, false, position, found);
  EXPECT_GE(position, 0);
  EXPECT_LE(position, 500);
}

TEST_F(IndexTest, UniqueIndexFailsToSortOverEqualKeys) {
  Make();
  Add("a", 1);
  Add("b", 1);
  try {
    t_.AddIndex("U", "N", ixUnique);
    FAIL();
  } catch (const EMemTableDupKey& e) {
    EXPECT_EQ(e.Message(), "Duplicate index value. Operation aborted.");
  }
  EXPECT_EQ(t_.IndexDefs().IndexOf("U"), -1);
  EXPECT_EQ(t_.Indexes().GetByName("U"), nullptr);
  try {
    t_.SortByFields("N", mtcoUnique);
    FAIL();
  } catch (const EMemTableDupKey&) {
  }
  EXPECT_EQ(t_.CurrentIndex(), t_.Indexes().RowOrderIndex());
}

// A unique sort that fails leaves no index behind to refuse later posts, and
// the table in row order whatever index was current before.
TEST_F(IndexTest, AFailedUniqueSortLeavesNoUniqueIndexBehind) {
  Make();
  t_.AddIndex("BYNAME", "NAME", 0);
  Add("b", 1);
  Add("a", 1);
  t_.SetIndexName("BYNAME");
  EXPECT_THROW(t_.SortByFields("N", mtcoUnique), EMemTableDupKey);
  EXPECT_EQ(t_.CurrentIndex(), t_.Indexes().RowOrderIndex());
  EXPECT_EQ(t_.SortIndex(), nullptr);
  EXPECT_EQ(t_.Indexes().GetByName(kSortIndexName), nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
  Add("c", 1);
  EXPECT_EQ(t_.RecordCount(), 3);
}

TEST_F(IndexTest, UniqueIndexRefusesADuplicatePost) {
  Make();
  t_.AddIndex("U", "N", ixUnique);
  Add("a", 1);
  Add("b", 2);
  t_.Append();
  t_.FieldByName("N")->SetAsInteger(1);
  EXPECT_THROW(t_.Post(), EMemTableDupKey);
  EXPECT_EQ(t_.State(), dsInsert);
  t_.Cancel();
  EXPECT_EQ(t_.RecordCount(), 2);
  // Editing a record without changing its key passes; taking another's fails.
  t_.First();
  t_.Edit();
  t_.FieldByName("NAME")->SetAsString("c");
  t_.Post();
  t_.Edit();
  t_.FieldByName("N")->SetAsInteger(2);
  EXPECT_THROW(t_.Post(), EMemTableDupKey);
  t_.Cancel();
  // Null keys are equal to each other.
  Add(Variant("n1"), Variant::Null());
  EXPECT_THROW(Add(Variant("n2"), Variant::Null()), EMemTableDupKey);
}

TEST_F(IndexTest, UpkeepOnInsertEditAndDelete) {
  Make();
  t_.AddIndex("BYN", "N", 0);
  t_.SetIndexName("BYN");
  EXPECT_EQ(t_.IndexName(), "BYN");
  EXPECT_EQ(t_.IndexFieldNames(), "N");
  for (int n : {5, 1, 3}) Add("old", n);
  EXPECT_EQ(Ns(), (std::vector<int>{1, 3, 5}));
  // A new record goes before the existing records with its key.
  Add("new", 3);
  t_.First();
  t_.Next();
  EXPECT_EQ(t_.FieldByName("NAME")->AsString(), "new");
  // An edit moves the record to the place of its new key.
  t_.Edit();
  t_.FieldByName("N")->SetAsInteger(9);
  t_.Post();
  EXPECT_EQ(Ns(), (std::vector<int>{1, 3, 5, 9}));
  t_.Last();
  EXPECT_EQ(t_.FieldByName("NAME")->AsString(), "new");
  t_.First();
  t_.Delete();
  EXPECT_EQ(Ns(), (std::vector<int>{3, 5, 9}));
  t_.SetIndexName("");
  EXPECT_EQ(Ns(), (std::vector<int>{5, 3, 9}));
}

// Edits made in row order reach an index that is not current: one that
// keeps its key leaves its entry where it is, one that changes it moves it,
// also among many equal keys (past the bisection threshold).
TEST_F(IndexTest, EditsInRowOrderKeepAnotherIndexInOrder) {
  Make();
  t_.AddIndex("BYN", "N", 0);
  for (int i = 0; i < 60; ++i) Add("r" + std::to_string(i), i % 3);
  t_.First();
  for (int i = 0; i < 60; ++i, t_.Next()) {
    t_.Edit();
    if (i % 10 == 0) t_.FieldByName("N")->SetAsInteger(7);  // moves
    else t_.FieldByName("NAME")->SetAsString("e" + std::to_string(i));  // keeps its key
    t_.Post();
  }
  t_.SetIndexName("BYN");
  const std::vector<int> ns = Ns();
  EXPECT_TRUE(std::is_sorted(ns.begin(), ns.end()));
  EXPECT_EQ(std::count(ns.begin(), ns.end(), 7), 6);
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(names.size(), 60u);
}

// With an index filter, an edit that keeps the key but lets the record
// pass the filter brings it into the index.
TEST_F(IndexTest, AnEditThatPassesTheIndexFilterEntersTheIndex) {
  Make();
  t_.OnFilterIndex = [](TvyrCustomMemTable& t, TvyrIndex& index, bool& accept) {
    accept = index.RowOrder() || t.FieldByName("NAME")->AsString() != "out";
  };
  t_.AddIndex("BYN", "N", 0);
  Add("in", 1);
  Add("out", 2);
  t_.Last();
  t_.Edit();
  t_.FieldByName("NAME")->SetAsString("back");
  t_.Post();
  t_.SetIndexName("BYN");
  EXPECT_EQ(Names(), (std::vector<std::string>{"in", "back"}));
}

TEST_F(IndexTest, IndexNameUnknownOrAppliedAtOpen) {
  Make(false);
  t_.IndexDefs().Add("BYNAME", "NAME", 0);
  t_.SetIndexName("BYNAME");
  t_.Open();
  Add("b", 1);
  Add("a", 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  t_.SetIndexName("NOSUCH");
  EXPECT_EQ(t_.CurrentIndex()->Name(), "BYNAME");
  t_.SetIndexFieldNames("name");
  EXPECT_EQ(t_.CurrentIndex()->Name(), "BYNAME");
  EXPECT_TRUE(t_.GetIsIndexField(t_.FieldByName("NAME")));
  EXPECT_FALSE(t_.GetIsIndexField(t_.FieldByName("N")));
  // Closing frees the index objects; the choice by name comes back at open.
  t_.Close();
  EXPECT_EQ(t_.IndexName(), "BYNAME");
  t_.Open();
  EXPECT_EQ(t_.CurrentIndex()->Name(), "BYNAME");
  t_.DeleteIndex("BYNAME");
  EXPECT_EQ(t_.CurrentIndex(), t_.Indexes().RowOrderIndex());
  EXPECT_EQ(t_.IndexName(), "");
}

TEST_F(IndexTest, MissingIndexFields) {
  Make();
  try {
    t_.AddIndex("X", "", 0);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "Missing Name or FieldNames in IndexDef!");
  }
}

TEST_F(IndexTest, SortByFieldsBlankOrBad) {
  Make();
  Add("b", 2);
  Add("a", 1);
  t_.SortByFields("NAME", 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t_.IndexName(), "");  // the sort index is internal
  t_.SortByFields("  ", 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(t_.SortIndex(), nullptr);
  t_.SortByFields("NAME:D", 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_THROW(t_.SortByFields("NOSUCH", 0), EDatabaseError);
  EXPECT_EQ(t_.CurrentIndex(), t_.Indexes().RowOrderIndex());
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
}

// Sorting equal keys: records with a RecordNo below 0 come first, in RecordID order.
TEST_F(IndexTest, TieBreakByHeaders) {
  Make();
  for (int i = 0; i < 3; ++i) Add("x", 1);
  TvyrIndex* row = t_.Indexes().RowOrderIndex();
  row->Entry(0)->RecordNo = 0;
  row->Entry(1)->RecordNo = -1;
  row->Entry(2)->RecordNo = -1;
  TvyrIndex index("T", &t_, "N", 0, true, false);
  EXPECT_EQ(index.CompareRecords(nullptr, row->Entry(1), row->Entry(0), false, true), -1);
  EXPECT_EQ(index.CompareRecords(nullptr, row->Entry(0), row->Entry(2), false, true), 1);
  EXPECT_LT(index.CompareRecords(nullptr, row->Entry(1), row->Entry(2), false, true), 0);
  EXPECT_EQ(index.CompareRecords(nullptr, row->Entry(1), row->Entry(2), false, false), 0);
  TvyrIndex descending("D", &t_, "N:D", 0, true, false);
  EXPECT_GT(descending.CompareRecords(nullptr, row->Entry(1), row->Entry(2), false, true), 0);
}

// A case-sensitive key search never matches another case, also through an
// index that ignores case.
TEST_F(IndexTest, CaseSensitiveSearchThroughCaseInsensitiveIndex) {
  Make();
  for (int i = 0; i < 30; ++i) Add("name" + std::to_string(i), i);
  Add("Abc", 100);
  Add("abc", 101);
  t_.AddIndex("CI", "NAME", ixCaseInsensitive);
  t_.SetIndexName("CI");
  int position;
  ASSERT_TRUE(Search("NAME", "abc", position));
  t_.SetRecNo(position + 1);
  EXPECT_EQ(t_.FieldByName("N")->AsInteger(), 101);
  ASSERT_TRUE(Search("NAME", "Abc", position));
  t_.SetRecNo(position + 1);
  EXPECT_EQ(t_.FieldByName("N")->AsInteger(), 100);
  EXPECT_FALSE(Search("NAME", "ABC", position));
  EXPECT_TRUE(Search("NAME:C", "ABC", position));
  // The sequential scan does not take case-insensitivity from the current index.
  t_.SortByFields("NAME:C", 0);
  t_.SetIndexName("");
  EXPECT_FALSE(Search("NAME", "ABC", position));
}

TEST_F(IndexTest, AutomaticSearchIndexIsAddedOnceAndReused) {
  Make();
  t_.AddIndex("BYN", "N", 0);
  t_.SetIndexName("BYN");
  for (int i = 0; i < 25; ++i) Add("k" + std::to_string(i), i);
  t_.AutoAddIndexes = true;
  int position;
  ASSERT_TRUE(Search("NAME", "k7", position, true));
  EXPECT_EQ(position, 7);  // the position in the current index
  EXPECT_GE(t_.IndexDefs().IndexOf("__MT__AUTO_NAME"), 0);
  int defs = t_.IndexDefs().Count();
  ASSERT_TRUE(Search("NAME", "k9", position, true));
  EXPECT_EQ(t_.IndexDefs().Count(), defs);
  EXPECT_EQ(t_.CurrentIndex()->Name(), "BYN");
}

// Changes made while indexes are off, and changes a non-maintained index
// does not follow, leave the index stale; it is rebuilt before a walk, and a
// later maintained change does not pass it off as complete.
TEST_F(IndexTest, StaleIndexIsRebuiltBeforeAWalk) {
  Make();
  t_.AddIndex("BYN", "N", 0);
  t_.SetIndexName("BYN");
  Add("a", 2);
  t_.EnableIndexes = false;
  Add("b", 1);
  t_.EnableIndexes = true;
  Add("c", 3);
  EXPECT_FALSE(t_.CurrentIndex()->Ordered());
  t_.RefreshCurrentIndex();
  EXPECT_TRUE(t_.CurrentIndex()->Ordered());
  EXPECT_EQ(Ns(), (std::vector<int>{1, 2, 3}));

  t_.AddIndex("NM", "NAME", ixNonMaintained);
  t_.SetIndexName("NM");
  Add("d", 4);
  EXPECT_EQ(t_.CurrentIndex()->Count(), 3);
  t_.RefreshCurrentIndex();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// An index that went stale while another was current shows every record
// in its order once it is chosen.
TEST_F(IndexTest, AStaleIndexIsRebuiltWhenItIsChosen) {
  Make();
  t_.AddIndex("NM", "NAME", ixNonMaintained);
  t_.AddIndex("BYN", "N", 0);
  Add("b", 2);
  Add("a", 1);
  t_.EnableIndexes = false;
  Add("c", 0);
  t_.EnableIndexes = true;
  t_.SetIndexName("NM");
  EXPECT_TRUE(t_.CurrentIndex()->Ordered());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  t_.SetIndexName("BYN");
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "a", "b"}));
}

// A deleted record leaves every index, maintained or not, so that no entry
// refers to freed memory (ASan watches the walk).
TEST_F(IndexTest, DeleteReachesNonMaintainedAndDisabledIndexes) {
  Make();
  t_.AddIndex("NM", "NAME", ixNonMaintained);
  for (int i = 0; i < 5; ++i) Add("r" + std::to_string(i), i);
  t_.SyncIndexesWithDefs();
  t_.EnableIndexes = false;
  t_.First();
  t_.Delete();
  t_.EnableIndexes = true;
  EXPECT_EQ(t_.Indexes().GetByName("NM")->Count(), 4);
  t_.SetIndexName("NM");
  EXPECT_EQ(Names().size(), 4u);
}

// A rebuild of every index (as after a load) sorts those that read only the
// records' bytes side by side; each index holds the entries, in the order,
// that rebuilding it alone gives: numbers and dates with many equal and null
// keys, descending, several fields, strings through collation keys or
// without the locale, and a unique index, whose sort stays on the table's
// thread.
TEST_F(IndexTest, RebuildingAllIndexesAtOnceGivesEachTheOrderItHasAlone) {
  t_.FieldDefs().Add("NAME", ftString, 20);
  t_.FieldDefs().Add("N", ftInteger);
  t_.FieldDefs().Add("F", ftFloat);
  t_.FieldDefs().Add("ID", ftInteger);
  t_.CreateTable();
  t_.Open();
  std::mt19937 random(11);
  const char* names[] = {"alpha", "Alpha", "beta", "BETA", "\xE9t\xE9", "delta", "", "zeta"};
  for (int i = 0; i < 3000; ++i) {
    t_.Append();
    if (random() % 10) t_.FieldByName("NAME")->SetAsString(names[random() % 8]);
    if (random() % 7) t_.FieldByName("N")->SetAsInteger(static_cast<int>(random() % 11));
    if (random() % 9) t_.FieldByName("F")->SetAsFloat(static_cast<double>(random() % 400) / 4);
    t_.FieldByName("ID")->SetAsInteger(i);
    t_.Post();
  }
  const struct {
    const char* name;
    const char* fields;
    TIndexOptions options;
  } indexes[] = {{"BYN", "N", 0},           {"BYF", "F", ixDescending}, {"BYNF", "N;F", 0},
                 {"BYNAME", "NAME", 0},     {"BYNAMEC", "NAME", ixCaseInsensitive},
                 {"UNIQUE", "ID", ixUnique}};
  for (const auto& i : indexes) t_.AddIndex(i.name, i.fields, i.options);
  t_.SortByFields("NAME:L;N", 0);  // without the locale
  auto entries = [&](const TvyrIndex& index) {
    std::vector<int32_t> ids;
    for (int k = 0; k < index.Count(); ++k) ids.push_back(index.Entry(k)->RecordID);
    return ids;
  };
  std::vector<std::vector<int32_t>> alone;
  for (int k = 0; k < t_.Indexes().Count(); ++k) {
    t_.Indexes()[k]->Rebuild();
    alone.push_back(entries(*t_.Indexes()[k]));
  }
  // Each index's entries in the store's order again, so that a sort that
  // did nothing would show.
  for (int k = 0; k < t_.Indexes().Count(); ++k) t_.Indexes()[k]->Load();
  t_.Indexes().RebuildAll();
  for (int k = 0; k < t_.Indexes().Count(); ++k) {
    const TvyrIndex& index = *t_.Indexes()[k];
    SCOPED_TRACE(index.Name());
    EXPECT_TRUE(index.Ordered());
    EXPECT_EQ(entries(index), alone[static_cast<size_t>(k)]);
  }
  t_.SetIndexName("BYN");
  std::vector<int> ns = Ns();
  EXPECT_TRUE(std::is_sorted(ns.begin(), ns.end()));
}

TEST_F(IndexTest, OnFilterIndexKeepsRecordsOut) {
  Make();
  t_.OnFilterIndex = [](TvyrCustomMemTable& t, TvyrIndex& index, bool& accept) {
    accept = index.RowOrder() || t.FieldByName("N")->AsInteger() % 2 == 0;
  };
  t_.AddIndex("EVEN", "N", 0);
  for (int i = 0; i < 6; ++i) Add("x", i);
  t_.SetIndexName("EVEN");
  EXPECT_EQ(Ns(), (std::vector<int>{0, 2, 4}));
}

}  // namespace
