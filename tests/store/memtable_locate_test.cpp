// Locate, Lookup and master/detail links of the memory table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/DataSource.h"
#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

template <typename F>
std::string ErrorOf(F f) {
  // Returns the message of an EDatabaseError thrown by f, or an empty string when f returns
  // normally. Other exception types propagate to the test.
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "";
}

class LocateTest : public ::testing::Test {
 protected:
  // NAME, CITY, N; Rows beyond the fixed five make the table large enough
  // for the indexes to bisect.
  void Make(int extra = 0) {
    // "bert" is lowercase for the case tests, and "Carl" is a prefix of "Carla" for the
    // partial-key tests. Bern and Chur each occur twice. Extra rows are named Z1000 onward in Zug
    // with N from 100, after the fixed five.
    t_.FieldDefs().Add("NAME", ftString, 20);
    t_.FieldDefs().Add("CITY", ftString, 20);
    t_.FieldDefs().Add("N", ftInteger);
    t_.CreateTable();
    t_.Open();
    Add("Anna", "Bern", 1);
    Add("bert", "Chur", 2);
    Add("Carl", "Bern", 3);
    Add("Carla", "Aarau", 4);
    Add("Dora", "Chur", 5);
    for (int i = 0; i < extra; ++i) Add("Z" + std::to_string(1000 + i), "Zug", 100 + i);
  }
  void Add(const std::string& name, const std::string& city, int n) {
    t_.Append();
    t_.FieldByName("NAME")->SetAsString(name);
    t_.FieldByName("CITY")->SetAsString(city);
    t_.FieldByName("N")->SetAsInteger(n);
    t_.Post();
  }
  // N identifies the current record: 1..5 for the fixed rows.
  int64_t N() { return t_.FieldByName("N")->AsInteger(); }

  TvyrMemTable t_;
};

struct LocateCase {
  const char* fields;
  std::vector<Variant> values;  // one: a plain value; several: an array
  TLocateOptions options;
  // Expected N of the found record. The cursor is on bert, so a failed search leaves N at 2.
  int found_n;                  // 0: not found
};

// The second tuple element is the number of extra rows passed to Make.
class LocateCases : public LocateTest, public ::testing::WithParamInterface<std::tuple<LocateCase, int>> {};

TEST_P(LocateCases, FindsOrLeavesTheCursor) {
  const LocateCase& c = std::get<0>(GetParam());
  Make(std::get<1>(GetParam()));
  t_.First();
  t_.Next();  // on bert
  Variant key = c.values.size() == 1 ? c.values[0] : Variant(c.values);
  bool found = t_.Locate(c.fields, key, c.options);
  EXPECT_EQ(found, c.found_n != 0);
  EXPECT_EQ(t_.Found(), found);
  EXPECT_EQ(N(), c.found_n != 0 ? c.found_n : 2);
}

// Each case runs with 0 and with 30 extra rows. "Car" as a partial key finds Carl (N 3) before
// Carla. "car" needs both loPartialKey and loCaseInsensitive. Bern and Dora both exist but never
// in the same record, so that pair is not found. "CITY;N" mixes a string and an integer key.
INSTANTIATE_TEST_SUITE_P(
    SmallAndLarge, LocateCases,
    ::testing::Combine(
        ::testing::Values(LocateCase{"NAME", {"Carl"}, 0, 3}, LocateCase{"NAME", {"carl"}, 0, 0},
                          LocateCase{"NAME", {"carl"}, loCaseInsensitive, 3},
                          LocateCase{"NAME", {"Car"}, 0, 0}, LocateCase{"NAME", {"Car"}, loPartialKey, 3},
                          LocateCase{"NAME", {"car"}, loPartialKey, 0},
                          LocateCase{"NAME", {"car"}, loPartialKey | loCaseInsensitive, 3},
                          LocateCase{"NAME", {"Nobody"}, 0, 0}, LocateCase{"N", {5}, 0, 5},
                          LocateCase{"CITY;NAME", {"Chur", "Dora"}, 0, 5},
                          LocateCase{"CITY;NAME", {"Bern", "Dora"}, 0, 0},
                          LocateCase{"CITY;NAME", {"chur", "DORA"}, loCaseInsensitive, 5},
                          LocateCase{"CITY;N", {"Bern", 3}, 0, 3}),
        ::testing::Values(0, 30)));

TEST_F(LocateTest, HiddenRecordsAreNotFound) {
  Make(30);
  // The filter hides Carl (N 3). Locate must skip him even though his name is in the table.
  t_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("N")->AsInteger() != 3; };
  t_.SetFiltered(true);
  EXPECT_FALSE(t_.Locate("NAME", "Carl", 0));
  EXPECT_TRUE(t_.Locate("CITY", "Bern", 0));
  // Bern is in both N 1 and the hidden N 3; the first visible one is found.
  EXPECT_EQ(N(), 1);
  t_.Locate("NAME", "Dora", 0);
  // Deleting Dora removes her from the table, so a second search for her fails.
  t_.Delete();
  EXPECT_FALSE(t_.Locate("NAME", "Dora", 0));
}

TEST_F(LocateTest, KeyValueErrors) {
  Make();
  // A single value for two fields is refused, whether plain or as a one-element array. So are a
  // nested array, an empty field list and an unknown field name.
  EXPECT_EQ(ErrorOf([&] { t_.Locate("CITY;NAME", "Chur", 0); }), "More fields than values");
  EXPECT_EQ(ErrorOf([&] { t_.Locate("CITY;NAME", Variant(std::vector<Variant>{"Chur"}), 0); }),
            "More fields than values");
  EXPECT_EQ(ErrorOf([&] { t_.Locate("NAME", Variant(std::vector<Variant>{Variant(std::vector<Variant>{"x"})}), 0); }),
            "Values variant array has invalid dimension count");
  EXPECT_EQ(ErrorOf([&] { t_.Locate("", "x", 0); }), "There must be at least one field");
  EXPECT_EQ(ErrorOf([&] { t_.Locate("NOPE", "x", 0); }), "Field 'NOPE' not found");
}

TEST_F(LocateTest, LocatePostsAPendingEditAndCancelsAnEmptyInsert) {
  Make();
  t_.First();
  t_.Edit();
  t_.FieldByName("CITY")->SetAsString("Genf");
  // Locate posts the pending edit first, which is why Genf is then found on record N 1.
  EXPECT_TRUE(t_.Locate("NAME", "Dora", 0));
  EXPECT_TRUE(t_.Locate("CITY", "Genf", 0));
  EXPECT_EQ(N(), 1);
  // The insert sets no field. Locate cancels it instead of posting, so the count stays 5.
  t_.Insert();
  EXPECT_TRUE(t_.Locate("NAME", "Dora", 0));
  EXPECT_EQ(t_.RecordCount(), 5);
  // Lookup follows the same rule.
  t_.Edit();
  t_.FieldByName("CITY")->SetAsString("Genf");
  // Lookup also posts the pending edit before searching and leaves the table in browse state.
  EXPECT_EQ(t_.Lookup("CITY", "Genf", "N").AsInt64(), 1);
  EXPECT_EQ(t_.State(), dsBrowse);
  EXPECT_EQ(t_.Lookup("NAME", "Dora", "CITY").AsString(), "Genf");
}

TEST_F(LocateTest, LookupNeitherMovesNorScrolls) {
  Make(30);
  t_.First();
  int scrolls = 0;
  // Both scroll events are counted to show that Lookup moves the cursor neither for real nor
  // visibly.
  t_.BeforeScroll = [&](TDataSet&) { ++scrolls; };
  t_.AfterScroll = [&](TDataSet&) { ++scrolls; };
  EXPECT_EQ(t_.Lookup("NAME", "Dora", "CITY").AsString(), "Chur");
  // With two result fields Lookup returns an array in field-list order.
  Variant both = t_.Lookup("N", 3, "NAME;CITY");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.Items()[0].AsString(), "Carl");
  EXPECT_EQ(both.Items()[1].AsString(), "Bern");
  EXPECT_TRUE(t_.Lookup("NAME", "Nobody", "CITY").IsEmpty());
  EXPECT_FALSE(t_.Found());
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(N(), 1);
}

TEST_F(LocateTest, LookupComputesCalculatedFieldsOutsideTheStoredRecord) {
  t_.FieldDefs().Add("N", ftInteger);
  t_.CreateTable();
  auto calc = CreateFieldForType("TWICE", ftInteger, 0);
  calc->SetFieldKind(fkCalculated);
  t_.Fields().Add(std::move(calc));
  int factor = 2;
  // TWICE is computed by the handler from the captured factor. Changing factor later changes only
  // values computed from then on.
  t_.OnCalcFields = [&factor](TDataSet& ds) {
    ds.FieldByName("TWICE")->SetAsInteger(ds.FieldByName("N")->AsInteger() * factor);
  };
  t_.Open();
  for (int n : {1, 2, 3}) {
    t_.Append();
    t_.FieldByName("N")->SetAsInteger(n);
    t_.Post();
  }
  t_.First();
  // The bytes of the calculated area of store record 2 are saved, to show that Lookup does not
  // write its result there.
  TvyrRecord* stored = t_.Store().RecordAt(2);
  const uint8_t* calcArea = stored->Data + t_.Store().CalcAreaStart();
  std::vector<uint8_t> before(calcArea, calcArea + t_.Store().CalcAreaSize());
  factor = 10;
  // With factor 10, Lookup computes 3 * 10 = 30 for the record it finds, while the stored
  // calculated area stays as it was.
  EXPECT_EQ(t_.Lookup("N", 3, "TWICE").AsInt64(), 30);
  EXPECT_EQ(std::vector<uint8_t>(calcArea, calcArea + t_.Store().CalcAreaSize()), before);
  // The current record, N 1, still shows 1 * 2 = 2 from when factor was 2.
  EXPECT_EQ(t_.FieldByName("TWICE")->AsInteger(), 2);  // the current row keeps its own
}

TEST_F(LocateTest, AutoAddIndexesLeavesAReusableIndex) {
  Make(30);
  // With AutoAddIndexes, a Locate on an unindexed field adds an index named after that field.
  t_.AutoAddIndexes = true;
  EXPECT_TRUE(t_.Locate("CITY", "Aarau", 0));
  EXPECT_GE(t_.IndexDefs().IndexOf("__MT__AUTO_CITY"), 0);
  int defs = t_.IndexDefs().Count();
  EXPECT_TRUE(t_.Locate("CITY", "Chur", 0));
  EXPECT_EQ(t_.FieldByName("CITY")->AsString(), "Chur");
  // The second Locate on CITY reuses that index, so the number of definitions stays the same.
  EXPECT_EQ(t_.IndexDefs().Count(), defs);
}

// ---- master/detail ----

class MasterDetailTest : public ::testing::Test {
 protected:
  // The master holds IDs 1..3. The detail holds (1,a), (2,b), (1,c), (3,d), so ID 1 has two
  // details and the others one each. source_ is the data source that links the two tables.
  void SetUp() override {
    master_.FieldDefs().Add("ID", ftInteger);
    master_.CreateTable();
    master_.Open();
    for (int id : {1, 2, 3}) {
      master_.Append();
      master_.FieldByName("ID")->SetAsInteger(id);
      master_.Post();
    }
    detail_.FieldDefs().Add("MASTER", ftInteger);
    detail_.FieldDefs().Add("TEXT", ftString, 10);
    detail_.CreateTable();
    detail_.Open();
    for (auto [m, text] : std::vector<std::pair<int, std::string>>{{1, "a"}, {2, "b"}, {1, "c"}, {3, "d"}}) {
      detail_.Append();
      detail_.FieldByName("MASTER")->SetAsInteger(m);
      detail_.FieldByName("TEXT")->SetAsString(text);
      detail_.Post();
    }
    source_.SetDataSet(&master_);
  }
  std::string Texts() {
    std::string s;
    // Concatenates the TEXT values of the detail records visible under the current master.
    for (detail_.First(); !detail_.Eof(); detail_.Next()) s += detail_.FieldByName("TEXT")->AsString();
    return s;
  }
  void Link() {
    // The detail fields are set before the source and the master fields, so the link has both
    // sides when it takes effect.
    detail_.SetDetailFields("MASTER");
    detail_.SetMasterSource(&source_);
    detail_.SetMasterFields("ID");
  }

  TvyrMemTable master_, detail_;
  TDataSource source_;
};

TEST_F(MasterDetailTest, DetailFollowsTheMaster) {
  Link();
  master_.First();
  EXPECT_EQ(Texts(), "ac");
  EXPECT_EQ(detail_.RecordCount(), 2);
  master_.Next();
  EXPECT_EQ(Texts(), "b");
  master_.Last();
  EXPECT_EQ(Texts(), "d");
  // New detail records take the master's value.
  detail_.Append();
  detail_.FieldByName("TEXT")->SetAsString("e");
  detail_.Post();
  EXPECT_EQ(detail_.FieldByName("MASTER")->AsInteger(), 3);
  EXPECT_EQ(Texts(), "de");
  // Reopened, the detail takes the master's key again.
  detail_.Close();
  detail_.Open();
}

TEST_F(MasterDetailTest, APendingDetailEditIsPostedWhenTheMasterMoves) {
  Link();
  master_.First();
  detail_.First();
  detail_.Edit();
  detail_.FieldByName("TEXT")->SetAsString("A");
  // Moving the master posts the detail's pending edit.
  master_.Next();
  EXPECT_EQ(detail_.State(), dsBrowse);
  master_.First();
  EXPECT_EQ(Texts(), "Ac");
}

TEST_F(MasterDetailTest, MasterFieldsTakeOptionLettersLikeEveryFieldList) {
  detail_.SetDetailFields("MASTER");
  detail_.SetMasterSource(&source_);
  // The ":D" option letter is kept in the MasterFields text as given. Matching still uses ID, so
  // the detail filters as it does without the letter.
  detail_.SetMasterFields("ID:D");
  EXPECT_EQ(detail_.MasterFields(), "ID:D");
  master_.First();
  EXPECT_EQ(Texts(), "ac");
  master_.Next();
  EXPECT_EQ(Texts(), "b");
  // The field name before the option letter is still checked.
  EXPECT_THROW(detail_.SetMasterFields("NOSUCH:D"), EDatabaseError);
}

TEST_F(MasterDetailTest, NoTargetFieldsLeaveTheDetailUnrestricted) {
  detail_.SetMasterSource(&source_);
  // Without DetailFields no detail field is matched, so every detail record stays visible whatever
  // the master row.
  detail_.SetMasterFields("ID");  // no DetailFields and a row-order index
  master_.Next();
  EXPECT_EQ(Texts(), "abcd");
}

TEST_F(MasterDetailTest, ChangedDetailFieldsTakeEffectAtOnce) {
  detail_.SetMasterSource(&source_);
  detail_.SetMasterFields("ID");
  master_.First();
  master_.Next();  // ID 2
  EXPECT_EQ(Texts(), "abcd");
  // Setting DetailFields restricts the detail to master ID 2 at once; clearing them lifts the
  // restriction.
  detail_.SetDetailFields("MASTER");
  EXPECT_EQ(Texts(), "b");
  detail_.SetDetailFields("");
  EXPECT_EQ(Texts(), "abcd");
}

TEST_F(MasterDetailTest, ALoadKeepsTheLinkAndTheFilter) {
  Link();
  master_.First();
  detail_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("TEXT")->AsString() != "c"; };
  detail_.SetFiltered(true);
  TvyrMemTable source;
  source.FieldDefs().Add("MASTER", ftInteger);
  source.FieldDefs().Add("TEXT", ftString, 10);
  source.CreateTable();
  source.Open();
  for (auto [m, text] : std::vector<std::pair<int, std::string>>{{1, "x"}, {1, "c"}, {2, "y"}}) {
    source.Append();
    source.FieldByName("MASTER")->SetAsInteger(m);
    source.FieldByName("TEXT")->SetAsString(text);
    source.Post();
  }
  // The load replaces the detail's four records with the source's three.
  detail_.LoadFromDataSet(&source, 0);
  // LoadCount is 3 because the master link and the filter restrict only what is visible, not which
  // records are stored.
  EXPECT_EQ(detail_.LoadCount(), 3);  // neither the filter nor the master hid a source record
  EXPECT_EQ(detail_.MasterSource(), &source_);
  EXPECT_TRUE(detail_.Filtered());
  // Under master 1 the visible records are x and c, and the filter drops c.
  EXPECT_EQ(Texts(), "x");
  master_.Next();
  EXPECT_EQ(Texts(), "y");
}

TEST_F(MasterDetailTest, SelfReferenceIsRefused) {
  TDataSource own;
  own.SetDataSet(&detail_);
  // A detail whose master source points at itself is refused.
  EXPECT_EQ(ErrorOf([&] { detail_.SetMasterSource(&own); }), "Selfreferencing master/detail relations not allowed.");
  Link();
  TDataSource detailSource;
  detailSource.SetDataSet(&detail_);
  // After Link, master_ follows detail_ through source_. Making master_ a detail of detail_ would
  // close a loop, and it is refused with the same message.
  EXPECT_EQ(ErrorOf([&] { master_.SetMasterSource(&detailSource); }),
            "Selfreferencing master/detail relations not allowed.");
}

}  // namespace
