// Record acceptance of the memory table: when a table counts as filtered,
// deleted versions, ranges as boxes, master/detail keys, and filter texts
// evaluated over the table's fields with their error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

class AcceptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.FieldDefs().Add("NAME", ftString, 20);
    t_.FieldDefs().Add("A", ftInteger);
    t_.FieldDefs().Add("B", ftInteger);
    t_.FieldDefs().Add("BORN", ftDate);
    t_.CreateTable();
    t_.Open();
  }
  void Add(const Variant& name, const Variant& a, const Variant& b = Variant::Null(),
           const Variant& born = Variant::Null()) {
    t_.Append();
    t_.FieldByName("NAME")->SetValue(name);
    t_.FieldByName("A")->SetValue(a);
    t_.FieldByName("B")->SetValue(b);
    t_.FieldByName("BORN")->SetValue(born);
    t_.Post();
  }
  static Variant I(int v) { return Variant(static_cast<int64_t>(v)); }
  std::vector<std::string> Names() {
    std::vector<std::string> v;
    for (t_.First(); !t_.Eof(); t_.Next()) v.push_back(t_.FieldByName("NAME")->AsString());
    return v;
  }

  TvyrMemTable t_;
};

TEST_F(AcceptTest, WhenATableCountsAsFiltered) {
  Add(Variant("a"), I(1));
  t_.SetFiltered(true);
  EXPECT_FALSE(t_.IsFiltered());  // no text, no handler
  int calls = 0;
  t_.OnFilterRecord = [&](TDataSet&, bool&) { ++calls; };
  EXPECT_TRUE(t_.IsFiltered());
  EXPECT_EQ(t_.RecordCount(), 1);
  EXPECT_GT(calls, 0);
}

// Whether any record shows, asked without counting: the record at the
// cursor answers when it shows, else the first shown one does; a record
// being inserted is not one yet.
TEST_F(AcceptTest, HasRecordsTellsWhetherAnyRecordShowsWithoutCounting) {
  EXPECT_FALSE(t_.HasRecords());
  t_.Insert();
  EXPECT_FALSE(t_.HasRecords());  // as RecordCount() > 0 says
  t_.Cancel();
  for (int i = 1; i <= 5; ++i) Add(Variant("n" + std::to_string(i)), I(i));
  int minimum = 0, tests = 0;
  t_.OnFilterRecord = [&](TDataSet& d, bool& accept) {
    ++tests;
    accept = d.FieldByName("A")->AsInteger() >= minimum;
  };
  t_.SetFiltered(true);
  t_.Last();
  tests = 0;
  EXPECT_TRUE(t_.HasRecords());
  EXPECT_EQ(tests, 1);  // the record at the cursor shows: nothing else is read
  minimum = 3;  // the cursor's record (5) still shows; the first two do not
  EXPECT_TRUE(t_.HasRecords());
  t_.First();
  EXPECT_EQ(t_.FieldByName("NAME")->AsString(), "n3");
  minimum = 5;  // the cursor's record (3) is hidden now, a later one shows
  EXPECT_TRUE(t_.HasRecords());
  minimum = 6;  // none shows
  EXPECT_FALSE(t_.HasRecords());
  EXPECT_EQ(t_.RecordCount(), 0);
  t_.SetFiltered(false);
  EXPECT_TRUE(t_.HasRecords());
  t_.Close();
  EXPECT_FALSE(t_.HasRecords());
}

TEST_F(AcceptTest, DeletedVersionsStayHiddenAndMakeTheTableFiltered) {
  t_.SetEnableVersioning(true);
  Add(Variant("a"), I(1));
  Add(Variant("b"), I(2));
  EXPECT_FALSE(t_.IsFiltered());
  t_.First();
  t_.Delete();
  EXPECT_TRUE(t_.IsFiltered());
  EXPECT_EQ(Names(), (std::vector<std::string>{"b"}));
  // A rebuild takes the deleted version back into the indexes; acceptance
  // still hides it unless the update-status filter names it.
  t_.Indexes().MarkAllUnordered();
  t_.SyncIndexesWithDefs();
  EXPECT_EQ(t_.CurrentIndex()->Count(), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b"}));
  t_.SetUpdateStatusFilter(1u << usDeleted);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a"}));
}

TEST_F(AcceptTest, RangeIsABoxOverTheIndexFields) {
  t_.AddIndex("AB", "A;B", 0);
  t_.SetIndexName("AB");
  Add(Variant("in"), I(2), I(6));
  Add(Variant("out"), I(2), I(3));
  Add(Variant("low"), I(0), I(7));
  Add(Variant("edge"), I(3), I(9));
  t_.SetRange({I(1), I(5)}, {I(3), I(9)});
  EXPECT_TRUE(t_.RangeActive());
  EXPECT_EQ(Names(), (std::vector<std::string>{"in", "edge"}));
  // A null bound does not restrict its field.
  t_.SetRange({I(1), Variant::Null()}, {I(3), Variant::Null()});
  EXPECT_EQ(Names(), (std::vector<std::string>{"out", "in", "edge"}));
  t_.CancelRange();
  EXPECT_EQ(Names().size(), 4u);
}

TEST_F(AcceptTest, MasterKeyRestrictsTheDetailFields) {
  Add(Variant("x"), I(1));
  Add(Variant("y"), I(2));
  Add(Variant("z"), I(1));
  t_.ParseFieldList(t_.DetailFieldList(), "A");
  TvyrRecord* key = t_.Store().AllocRecord();
  t_.SetFieldValue(key, t_.FieldByName("A"), I(1));
  t_.SetMasterKey(key, 1);
  EXPECT_TRUE(t_.IsFiltered());
  EXPECT_EQ(Names(), (std::vector<std::string>{"x", "z"}));
  t_.MasterDetail = false;
  EXPECT_EQ(Names().size(), 3u);
}

struct FilterCase {
  const char* filter;
  std::vector<std::string> accepted;
};

TEST_F(AcceptTest, FilterTexts) {
  Add(Variant("Anna"), I(1), I(10), Variant::FromDateTime(EncodeDate(1990, 5, 1)));
  Add(Variant("Bert"), I(2), Variant::Null());
  Add(Variant("Anderson"), I(3), I(30), Variant::FromDateTime(EncodeDate(2001, 1, 2)));
  Add(Variant::Null(), I(4), I(40));
  const FilterCase cases[] = {
      {"NAME LIKE 'A*'", {"Anna", "Anderson"}},
      {"B > 0", {"Anna", "Anderson", ""}},
      {"B <> 10", {"Anderson", ""}},  // a null B compares False either way
      {"NOT (A = 1)", {"Bert", "Anderson", ""}},
      {"SUBSTRING(NAME, 2, 3) = 'nde'", {"Anderson"}},
      {"SUBSTRING(NAME, 3) = 'derson'", {"Anderson"}},
      {"UPPER(NAME) = 'ANNA'", {"Anna"}},
      {"YEAR(BORN) = 1990", {"Anna"}},
      {"YEAR(BORN) <> 1990", {"Anderson"}},  // YEAR of a blank date is Null
      {"B IS NULL", {"Bert"}},
      {"NAME IS NOT NULL AND A IN (2, 3)", {"Bert", "Anderson"}},
      {"A * 10 = B OR NAME = 'Bert'", {"Anna", "Bert", "Anderson", ""}},
      {"[NAME] = 'Anna'", {"Anna"}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.filter);
    t_.SetFilterText(c.filter);
    t_.SetFiltered(true);
    EXPECT_EQ(Names(), c.accepted);
    t_.SetFiltered(false);
  }
}

TEST_F(AcceptTest, FilterErrors) {
  Add(Variant("Anna"), I(1));
  t_.SetFilterText("NOSUCHFUNC(NAME) = 1");
  try {
    t_.SetFiltered(true);
    FAIL();
  } catch (const EMemTableFilterError& e) {
    EXPECT_EQ(e.Message(), "Invalid function name NOSUCHFUNC");
  }
  EXPECT_EQ(t_.State(), dsBrowse);
  t_.SetFiltered(false);
  t_.SetFilterText("SUBSTRING() = 'x'");
  try {
    t_.SetFiltered(true);
    FAIL();
  } catch (const EMemTableFilterError& e) {
    EXPECT_EQ(e.Message(), "Invalid or missing parameter for function SUBSTRING");
  }
  t_.SetFiltered(false);
  // Parse errors belong to the parser and come when the text is set.
  EXPECT_THROW(t_.SetFilterText("NAME = "), EDatabaseError);
  EXPECT_THROW(t_.SetFilterText("NOSUCH = 1"), EDatabaseError);
}

// FindFirst and FindNext apply OnFilterRecord and the filter even while
// Filtered is off.
TEST_F(AcceptTest, FindRecordForcesTheFilter) {
  Add(Variant("Anna"), I(1));
  Add(Variant("Bert"), I(2));
  t_.SetFilterText("A = 2");
  EXPECT_EQ(Names().size(), 2u);
  ASSERT_TRUE(t_.FindFirst());
  EXPECT_EQ(t_.FieldByName("NAME")->AsString(), "Bert");
  EXPECT_FALSE(t_.FindNext());
}

}  // namespace
