// The journal's record filter, the due flags and the verse category filter,
// run through the memory table as the windows use them.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "app/data/DataModule.h"
#include "app_test_support.h"

namespace orisonary {
namespace {

using apptest::AppendItem;
using apptest::Column;
using apptest::TItem;
using Ids = std::vector<std::string>;

class JournalTablesTest : public apptest::ProgramFolderTest {};

// Id, user, archived, category, due, marked for printing.
const TItem kItems[] = {
    {"a", "ann", false, 1, true, true},  {"b", "ann", false, 2, false, false}, {"c", "ann", true, 1, false, true},
    {"d", "ann", true, 3, true, false},  {"e", "bob", false, 1, true, true},   {"f", "", false, 1, true, true},
    {"g", "Ann", false, 1, true, true},
};

// One run of the journal filter. The fields are copied one by one into the module's filter inputs
// before the table is filtered, and Expected lists the REQUST_TXT values that pass, in table
// order.
struct TFilterCase {
  const char* Name;
  const char* User;
  bool ShowArchived;
  const char* CategoryFilter;
  int CurrentCategory;
  const char* FrequencyFilter;
  bool Reporting;
  bool IncludeArchived;
  int IncludeItems;  // 0 "Print Selected", 1 "Print All"
  bool PrintSelectedOnly;
  Ids Expected;
};

// Traced on kItems: "category filter" leaves only a, because b is category 2, c and d are
// archived, and g belongs to "Ann". "switches compare exactly" shows that "true" and "TRUE" act as
// off. The report cases show that IncludeItems 0 with PrintSelectedOnly keeps the items marked for
// printing (a, c). With IncludeItems 1 the flag changes nothing.
const TFilterCase kFilterCases[] = {
    {"both filters off: the user's active items", "ann", false, "False", 1, "False", false, false, 0, false, {"a", "b"}},
    {"both filters off: the user's archived items", "ann", true, "False", 1, "False", false, false, 0, false, {"c", "d"}},
    {"filter settings still empty", "ann", false, "", 0, "", false, false, 0, false, {"a", "b"}},
    {"category filter", "ann", false, "True", 1, "False", false, false, 0, false, {"a"}},
    {"category filter, archived", "ann", true, "True", 3, "False", false, false, 0, false, {"d"}},
    {"frequency filter", "ann", false, "False", 1, "True", false, false, 0, false, {"a"}},
    {"both filters", "ann", false, "True", 2, "True", false, false, 0, false, {}},
    {"switches compare exactly", "ann", false, "true", 2, "TRUE", false, false, 0, false, {"a", "b"}},
    {"category out of range", "ann", false, "True", 0, "False", false, false, 0, false, {}},
    {"user names compare with case", "Ann", false, "False", 1, "False", false, false, 0, false, {"g"}},
    {"no user signed in", "", false, "False", 1, "False", false, false, 0, false, {"f"}},
    {"report, archives included, print all", "ann", false, "True", 2, "True", true, true, 1, false,
     {"a", "b", "c", "d"}},
    {"report, active only", "ann", false, "True", 3, "True", true, false, 1, false, {"a", "b"}},
    {"report, archived view", "ann", true, "True", 1, "True", true, false, 1, false, {"c", "d"}},
    {"report prints the selected items", "ann", false, "True", 2, "True", true, true, 0, true, {"a", "c"}},
    {"report prints all although the flag is on", "ann", false, "False", 1, "False", true, true, 1, true,
     {"a", "b", "c", "d"}},
    {"selection chosen but no print running", "ann", false, "False", 1, "False", true, true, 0, false,
     {"a", "b", "c", "d"}},
    {"print flag outside the report set-up", "ann", false, "False", 1, "False", false, false, 0, true, {"a", "b"}},
    {"report keeps the user rule", "bob", false, "False", 1, "False", true, true, 1, false, {"e"}},
};

class JournalFilterTest : public apptest::ProgramFolderTest,
                          public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(JournalFilterTest, ShowsTheItemsTheRulesPass) {
  const TFilterCase& c = GetParam();
  TDataModule1 module;
  module.DataModule1Create();
  for (const TItem& item : kItems) AppendItem(module.TablePrayers, item);

  module.CurrentUser = c.User;
  module.ShowArchived = c.ShowArchived;
  module.CategoryFilter = c.CategoryFilter;
  module.CurrentCategory = c.CurrentCategory;
  module.FrequencyFilter = c.FrequencyFilter;
  module.FormSetupReportVisible = c.Reporting;
  module.CheckIncludeArchivesChecked = c.IncludeArchived;
  module.RadioGroupIncludeItemsIndex = c.IncludeItems;
  module.PrintSelectedOnly = c.PrintSelectedOnly;
  // The filter goes on and the table refreshes only after every input is set, so each record is
  // judged by this case's settings alone.
  module.TablePrayers.SetFiltered(true);
  module.TablePrayers.Refresh();

  EXPECT_EQ(Column(module.TablePrayers, "REQUST_TXT"), c.Expected);
  // RecordCount is checked besides the rows read, so both must agree with the filtered set.
  EXPECT_EQ(module.TablePrayers.RecordCount(), static_cast<int>(c.Expected.size()));
}

// Google Test names may hold only letters, digits and underscores, so every other character of the
// case's Name becomes '_': "category filter, archived" gives "category_filter__archived". The cast
// to unsigned char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Cases, JournalFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<TFilterCase>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// ---- due flags ----

struct TDueCase {
  const char* Frequency;
  // The test and the stored-item test turn a missing value into a never-prayed item in different
  // ways: a last date of 0, or a DATE_LAST left unset.
  std::optional<int> DaysAgo;  // none: never prayed (DATE_LAST empty)
  bool Due;
};

// Unknown texts act as 30 days, matching PrayerFrequencyDays: "daily" is not due at 1 day but is
// due at 30, like "" and "Fortnight". A last date one day ahead of today (-1) is not due even for
// "Always".
const TDueCase kDueCases[] = {
    {"Always", 0, true},       {"Always", 5000, true},   {"Always", -1, false},     {"Always", std::nullopt, true},
    {"Daily", 0, false},       {"Daily", 1, true},       {"Daily", std::nullopt, true},
    {"Weekly", 6, false},      {"Weekly", 7, true},      {"Weekly", std::nullopt, true},
    {"Monthly", 29, false},    {"Monthly", 30, true},    {"Monthly", std::nullopt, true},
    {"Yearly", 364, false},    {"Yearly", 365, true},    {"Yearly", std::nullopt, true},
    {"daily", 1, false},       {"daily", 30, true},      {"", 29, false},           {"", 30, true},
    {"Fortnight", 29, false},  {"Fortnight", 30, true},  {"Daily ", 1, false},
};

class DueFlagTest : public apptest::ProgramFolderTest, public ::testing::WithParamInterface<TDueCase> {};

TEST_P(DueFlagTest, FollowsTheFrequency) {
  const TDueCase& c = GetParam();
  const TDateTime today = EncodeDate(2024, 3, 1);
  // Today is a fixed date, so the days-ago arithmetic does not depend on the clock. A missing
  // DaysAgo passes 0 as the last date.
  EXPECT_EQ(IsDueForPrayer(today, c.DaysAgo ? today - *c.DaysAgo : 0, c.Frequency), c.Due);
}

// The same case on a stored item: the flag is set in the edit buffer and a
// post stores it.
TEST_P(DueFlagTest, IsSetOnTheCurrentItem) {
  const TDueCase& c = GetParam();
  TDataModule1 module;
  module.DataModule1Create();
  TvyrMemTable& t = module.TablePrayers;
  t.Append();
  t.FieldByName("FREQUENCY")->SetAsString(c.Frequency);
  if (c.DaysAgo) t.FieldByName("DATE_LAST")->SetAsDateTime(Date() - *c.DaysAgo);
  // The stored flag starts opposite to the expected one, so a pass shows CalculateDaysSincePrayed
  // wrote the flag rather than left it.
  t.FieldByName("DUETOPRAY")->SetAsBoolean(!c.Due);
  t.Post();

  module.CalculateDaysSincePrayed();
  // The recalculation leaves the current record in edit state without posting it. The caller's
  // Post is what stores the flag.
  EXPECT_EQ(t.State(), dsEdit);
  t.Post();
  EXPECT_EQ(t.FieldByName("DUETOPRAY")->AsBoolean(), c.Due);
}

INSTANTIATE_TEST_SUITE_P(Cases, DueFlagTest, ::testing::ValuesIn(kDueCases));

// Only the exact texts map to their days. A different case, as in "YEARLY", falls to the 30-day
// default.
TEST(PrayerFrequencyDaysTest, KnownTextsAndTheRest) {
  EXPECT_EQ(PrayerFrequencyDays("Always"), 0);
  EXPECT_EQ(PrayerFrequencyDays("Daily"), 1);
  EXPECT_EQ(PrayerFrequencyDays("Weekly"), 7);
  EXPECT_EQ(PrayerFrequencyDays("Monthly"), 30);
  EXPECT_EQ(PrayerFrequencyDays("Yearly"), 365);
  EXPECT_EQ(PrayerFrequencyDays("YEARLY"), 30);
}

// Due flags feed the frequency filter: the walk the main window makes at
// activation, then the filter on.
TEST_F(JournalTablesTest, RecomputedFlagsDriveTheFrequencyFilter) {
  TDataModule1 module;
  module.DataModule1Create();
  TvyrMemTable& t = module.TablePrayers;
  struct {
    const char* Id;
    const char* Frequency;
    int DaysAgo;
  } items[] = {{"today-daily", "Daily", 0}, {"yesterday-daily", "Daily", 1}, {"week-weekly", "Weekly", 7},
               {"month-monthly", "Monthly", 10}};
  for (const auto& i : items) {
    t.Append();
    t.FieldByName("REQUST_TXT")->SetAsString(i.Id);
    t.FieldByName("USER_NAME")->SetAsString("ann");
    t.FieldByName("ARCHIVE")->SetAsBoolean(false);
    t.FieldByName("FREQUENCY")->SetAsString(i.Frequency);
    t.FieldByName("DATE_LAST")->SetAsDateTime(Date() - i.DaysAgo);
    t.Post();
  }
  module.CurrentUser = "ann";
  module.CategoryFilter = "False";
  module.FrequencyFilter = "False";
  // The frequency filter is still "False" during the walk, so every one of ann's active items is
  // visited and gets its flag.
  t.SetFiltered(true);
  t.First();
  // The walk recomputes one flag per record. Traced: 0 days on Daily is not due, 1 day on Daily is
  // due, 7 days on Weekly is due, and 10 days on Monthly is not due. Turning the filter on then
  // leaves the middle two.
  while (!t.Eof()) {
    module.CalculateDaysSincePrayed();
    t.Next();
  }
  module.FrequencyFilter = "True";
  t.Refresh();
  EXPECT_EQ(Column(t, "REQUST_TXT"), (Ids{"yesterday-daily", "week-weekly"}));
}

// ---- verse category filter ----

TEST_F(JournalTablesTest, VerseFilterMatchesAnyOfTheThreeCategories) {
  TDataModule1 module;
  module.DataModule1Create();
  TvyrMemTable& t = module.TableVerseCategory;
  struct {
    const char* Ref;
    const char* C1;
    const char* C2;
    const char* C3;
  } verses[] = {{"John 3:16", "Love", "Faith", ""},
                {"Heb 11:1", "Hope", "", "Faith"},
                {"Ps 23:1", "Comfort", "", ""},
                {"Rom 5:5", "faith", "Hope", ""}};
  for (const auto& v : verses) {
    t.Append();
    t.FieldByName("REFERENCE")->SetAsString(v.Ref);
    t.FieldByName("CATEGORY")->SetAsString(v.C1);
    t.FieldByName("CATEGORY2")->SetAsString(v.C2);
    t.FieldByName("CATEGORY3")->SetAsString(v.C3);
    t.Post();
  }
  // An empty index name keeps entry order, so the expected lists follow the order the verses were
  // appended.
  t.SetIndexName("");  // entry order
  t.SetFiltered(true);

  t.Refresh();
  EXPECT_EQ(Column(t, "REFERENCE").size(), 4u) << "nothing selected: every verse";
  module.ListBoxVerseCatSelection = "Faith";
  t.Refresh();
  // "Faith" matches the second category of John 3:16 and the third of Heb 11:1, but not "faith" on
  // Rom 5:5: the category comparison keeps letter case.
  EXPECT_EQ(Column(t, "REFERENCE"), (Ids{"John 3:16", "Heb 11:1"}));
  module.ListBoxVerseCatSelection = "Hope";
  t.Refresh();
  EXPECT_EQ(Column(t, "REFERENCE"), (Ids{"Heb 11:1", "Rom 5:5"}));
  module.ListBoxVerseCatSelection = "Grace";
  t.Refresh();
  // A category that no verse carries leaves the filtered table empty rather than showing every
  // verse.
  EXPECT_TRUE(Column(t, "REFERENCE").empty());
}

}  // namespace
}  // namespace orisonary
