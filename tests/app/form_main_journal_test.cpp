// The main window's journal: which items the list shows for the signed-in
// user under the filters and views, and what the category, archive,
// "Prayed Item (next)" and delete commands change in the journal.
#include <QAction>
#include <QFontMetrics>
#include <QPushButton>

#include <cstring>

#include "form_main_fixture.h"

namespace orisonary::mainwintest {
namespace {

using Ids = std::vector<std::string>;

// Five of ann's items and one of bob's. With the category filter on and no due filter, the list is
// a1 and a2: a3 is archived, a4 and a5 are in other categories, and b1 belongs to bob.
const TPrayer kPrayers[] = {
    {"a1", "ann", false, 1, "Daily", 0},   // prayed today: not due
    {"a2", "ann", false, 1, "Weekly", 8},  // due
    {"a3", "ann", true, 1, "Daily", -1},   // archived
    {"a4", "ann", false, 4, "Always", 0},  // always due
    {"a5", "ann", false, 11, "Daily", 3},
    {"b1", "bob", false, 1, "Daily", -1},
};

// Items are added after the base SetUp, so DataModule1Create has already set up the table they go
// into.
class FormMainJournalTest : public FormMainTest {
 protected:
  void SetUp() override {
    FormMainTest::SetUp();
    for (const TPrayer& p : kPrayers) Add(p);
  }
};

// The filter fields hold the strings as stored in the ini file, "True" or "False". Archived
// chooses the archive view.
struct TViewCase {
  const char* Name;
  const char* CategoryFilter;
  const char* FrequencyFilter;
  bool Archived;
  Ids Expected;
};

// Each case writes both filters to the ini file before SignIn, because the activation reads them
// from there. MenuShowActiveClick at the end puts the window back in the active view for the next
// case. For example, "all categories, due only" drops a1 (Daily, prayed today), a3 (archived) and
// b1 (bob's).
TEST_F(FormMainJournalTest, ListFollowsUserFiltersAndView) {
  const TViewCase cases[] = {
      {"category 1, all frequencies", "True", "False", false, {"a1", "a2"}},
      {"category 1, due only", "True", "True", false, {"a2"}},
      {"all categories", "False", "False", false, {"a1", "a2", "a4", "a5"}},
      {"all categories, due only", "False", "True", false, {"a2", "a4", "a5"}},
      {"archive, category 1", "True", "False", true, {"a3"}},
  };
  for (const TViewCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteIniString("Filters", "PrayerCategory", c.CategoryFilter);
    WriteIniString("Filters", "PrayerFrequency", c.FrequencyFilter);
    SignIn();
    if (c.Archived) form_->MenuShowArchivedClick();
    EXPECT_EQ(Listed(), c.Expected);
    // The check mark on the frequency menu must follow the stored frequency filter.
    EXPECT_EQ(form_->MenuPrayerFrequency->isChecked(), std::string(c.FrequencyFilter) == "True");
    form_->MenuShowActiveClick();
  }
}

// An empty user name lists nothing, so the grid is hidden and Button2 is disabled.
TEST_F(FormMainJournalTest, NoUserSignedInListsNothing) {
  SignIn("");
  EXPECT_TRUE(Listed().empty());
  EXPECT_FALSE(form_->ExRxDBGrid1->isVisibleTo(form_.get()));
  EXPECT_FALSE(form_->Button2->isEnabled());
}

TEST_F(FormMainJournalTest, ActivationRecomputesDueFlagsOfListedItems) {
  WriteIniString("Filters", "PrayerCategory", "False");
  SignIn();
  // The data module's frequency filter is set directly here, with no refresh, before GoTo walks
  // the list to read each flag.
  dm_->FrequencyFilter = "False";
  // a1 is Daily and was prayed today, so it is not due. a2 is Weekly and was last prayed 8 days
  // ago, a4 is Always, and a5 is Daily and was last prayed 3 days ago, so those three are due.
  const std::pair<const char*, bool> due[] = {{"a1", false}, {"a2", true}, {"a4", true}, {"a5", true}};
  for (auto [id, flag] : due) {
    GoTo(id);
    EXPECT_EQ(dm_->TablePrayers.FieldByName("DUETOPRAY")->AsBoolean(), flag) << id;
  }
}

// The activation's due pass reaches only category 1; the items of the other
// categories still carry the empty flag they were stored with, and must be
// listed when due all the same.
TEST_F(FormMainJournalTest, DueFilterWorksOutTheDueStateOfEveryItemItTests) {
  WriteIniString("Filters", "PrayerFrequency", "True");
  Add({"a6", "ann", false, 4, "Daily", -1});  // never prayed
  Add({"a7", "ann", false, 4, "Yearly", 2});   // not due
  SignIn();
  EXPECT_EQ(Listed(), Ids{"a2"});
  // Three clicks take the list from category 1 to 4. There a4 (Always) and a6 (never prayed) are
  // due, and a7 (Yearly, 2 days ago) is not.
  for (int i = 1; i < 4; ++i) form_->NextCatButtonClick();
  EXPECT_EQ(Listed(), (Ids{"a4", "a6"}));
  // Turning the category filter off lists every due item of ann's. a1 and a7 are not due, a3 is
  // archived, and b1 belongs to bob.
  form_->MenuPrayerCategoryClick();
  EXPECT_EQ(Listed(), (Ids{"a2", "a4", "a5", "a6"}));
}

// With nothing stored, the category filter starts checked. Each toggle writes the ini value and
// the data module's filter, and enables or disables both category buttons.
TEST_F(FormMainJournalTest, CategoryFilterMenuTogglesAndIsStored) {
  SignIn();
  ASSERT_TRUE(form_->MenuPrayerCategory->isChecked());
  form_->MenuPrayerCategoryClick();
  EXPECT_EQ(ReadIniString("Filters", "PrayerCategory", ""), "False");
  EXPECT_EQ(dm_->CategoryFilter, "False");
  EXPECT_EQ(form_->RxLabelPrayerCategory->Caption(), "All Categories");
  EXPECT_FALSE(form_->NextCatButton->isEnabled());
  EXPECT_FALSE(form_->LastCatButton->isEnabled());
  EXPECT_EQ(Listed(), (Ids{"a1", "a2", "a4", "a5"}));
  form_->MenuPrayerCategoryClick();
  EXPECT_EQ(ReadIniString("Filters", "PrayerCategory", ""), "True");
  EXPECT_TRUE(form_->NextCatButton->isEnabled());
  EXPECT_EQ(Listed(), (Ids{"a1", "a2"}));
}

// Ten clicks from category 1 reach category 11. Next is disabled only at 11 and Last only at 1.
// Category 11 holds just a5.
TEST_F(FormMainJournalTest, CategoryButtonsStopAtTheEnds) {
  SignIn();
  for (int i = 1; i < 11; ++i) form_->NextCatButtonClick();
  EXPECT_EQ(dm_->CurrentCategory, 11);
  EXPECT_FALSE(form_->NextCatButton->isEnabled());
  EXPECT_TRUE(form_->LastCatButton->isEnabled());
  EXPECT_EQ(Listed(), Ids{"a5"});
  for (int i = 11; i > 1; --i) form_->LastCatButtonClick();
  EXPECT_EQ(dm_->CurrentCategory, 1);
  EXPECT_FALSE(form_->LastCatButton->isEnabled());
  EXPECT_TRUE(form_->NextCatButton->isEnabled());
}

// Every activation goes back to category 1: the category buttons must say
// so, whatever category was shown before.
TEST_F(FormMainJournalTest, ActivationBackAtCategoryOneSetsTheCategoryButtons) {
  SignIn();
  for (int i = 1; i < 11; ++i) form_->NextCatButtonClick();
  ASSERT_TRUE(form_->LastCatButton->isEnabled());
  ASSERT_FALSE(form_->NextCatButton->isEnabled());
  form_->FormActivate();
  EXPECT_EQ(dm_->CurrentCategory, 1);
  EXPECT_FALSE(form_->LastCatButton->isEnabled());
  EXPECT_TRUE(form_->NextCatButton->isEnabled());
  // One step forward and one back returns to category 1 and disables Last again.
  form_->NextCatButtonClick();
  form_->LastCatButtonClick();
  EXPECT_EQ(dm_->CurrentCategory, 1);
  EXPECT_FALSE(form_->LastCatButton->isEnabled());
}

TEST_F(FormMainJournalTest, PrayedTodayMarksTheItemAndMovesOn) {
  WriteIniString("Filters", "PrayerCategory", "False");
  SignIn();
  // With the category filter off the list is a1, a2, a4, a5, so praying a2 moves the journal on to
  // a4.
  GoTo("a2");
  form_->PrayedTodayBtnClick();
  EXPECT_EQ(dm_->TablePrayers.FieldByName("REQUST_TXT")->AsString(), "a4");
  GoTo("a2");
  // The prayed item's last date becomes today and its due flag is cleared.
  EXPECT_EQ(dm_->TablePrayers.FieldByName("DATE_LAST")->AsDateTime(), Date());
  EXPECT_FALSE(dm_->TablePrayers.FieldByName("DUETOPRAY")->AsBoolean());
}

// An Always item stays due even after it has been prayed today.
TEST_F(FormMainJournalTest, PrayedTodayKeepsAnAlwaysItemDue) {
  WriteIniString("Filters", "PrayerCategory", "False");
  SignIn();
  GoTo("a4");
  form_->PrayedTodayBtnClick();
  GoTo("a4");
  EXPECT_TRUE(dm_->TablePrayers.FieldByName("DUETOPRAY")->AsBoolean());
}

// Category 4 holds a4 alone, so a4 is the last listed item. Praying it moves on to category 5, but
// only while the category filter is on.
TEST_F(FormMainJournalTest, PrayedTodayOnTheLastItemGoesToTheNextCategoryOnlyWithTheFilterOn) {
  SignIn();
  for (int i = 1; i < 4; ++i) form_->NextCatButtonClick();
  ASSERT_EQ(Listed(), Ids{"a4"});
  GoTo("a4");
  form_->PrayedTodayBtnClick();
  EXPECT_EQ(dm_->CurrentCategory, 5);

  form_->MenuPrayerCategoryClick();  // off
  // With the filter off, a5 is the last item of the whole list. Praying it leaves the category at
  // 5.
  GoTo("a5");
  form_->PrayedTodayBtnClick();
  EXPECT_EQ(dm_->CurrentCategory, 5);
}

// Category 11 is the last category, so praying its last item does not move past it.
TEST_F(FormMainJournalTest, PrayedTodayInTheLastCategoryStaysThere) {
  SignIn();
  for (int i = 1; i < 11; ++i) form_->NextCatButtonClick();
  GoTo("a5");
  form_->PrayedTodayBtnClick();
  EXPECT_EQ(dm_->CurrentCategory, 11);
}

TEST_F(FormMainJournalTest, ArchiveAndActivateMoveTheItemOutOfTheView) {
  SignIn();
  GoTo("a2");
  // Answering No to the question leaves the item where it is.
  boxes_.Answers = {mrNo};
  form_->ButtonMoveToArchivesClick();
  EXPECT_EQ(Listed(), (Ids{"a1", "a2"}));

  GoTo("a2");
  boxes_.Answers = {mrYes};
  form_->ButtonMoveToArchivesClick();
  EXPECT_EQ(boxes_.LastText(), "Move selected prayer item from active to archive?");
  EXPECT_EQ(Listed(), Ids{"a1"});

  // The archive view hides the New Prayer button and relabels the button and the menu as activate
  // commands. It lists the archived items of category 1: a2, archived just now, and a3.
  form_->MenuShowArchivedClick();
  EXPECT_FALSE(form_->ButtonNewRequest->isVisibleTo(form_.get()));
  EXPECT_EQ(form_->ButtonMoveToArchives->text(), "Active");
  EXPECT_EQ(form_->MenuArchiveCurrentPrayer->text(), "Activate Prayer Item");
  EXPECT_EQ(Listed(), (Ids{"a2", "a3"}));
  GoTo("a3");
  boxes_.Answers = {mrYes};
  form_->ButtonMoveToArchivesClick();
  EXPECT_EQ(boxes_.LastText(), "Move selected prayer item from archive to active?");
  EXPECT_EQ(Listed(), Ids{"a2"});

  // Back in the active view, a3, activated just now, is listed again with a1.
  form_->MenuShowActiveClick();
  EXPECT_EQ(form_->ButtonMoveToArchives->text(), "Archive");
  EXPECT_EQ(Listed(), (Ids{"a1", "a3"}));
}

// The delete command asks first. No keeps the item; only Yes removes it from the journal.
TEST_F(FormMainJournalTest, DeleteAsksAndDeletesOnYesOnly) {
  SignIn();
  GoTo("a1");
  boxes_.Answers = {mrNo};
  form_->DeletePrayerItem1Click();
  EXPECT_EQ(Listed(), (Ids{"a1", "a2"}));
  GoTo("a1");
  boxes_.Answers = {mrYes};
  form_->DeletePrayerItem1Click();
  EXPECT_EQ(boxes_.LastText(), "Are you sure you want to permanently delete the selected prayer item?");
  EXPECT_EQ(Listed(), Ids{"a2"});
}

// With nothing stored, the window sorts by category and uses the NIV column. An unknown
// translation key checks the trespasses menu and the Lord_TRES column, but LordsPrayerVersion
// keeps the raw stored string.
TEST_F(FormMainJournalTest, SortAndBibleVersionSettings) {
  SignIn();
  EXPECT_TRUE(form_->MenuByCategory->isChecked());
  EXPECT_TRUE(form_->MenuNewInternationalVersion->isChecked());
  EXPECT_EQ(form_->RxDbLookupComboLordsPrayer->ListField(), "Lord_NIV");

  WriteIniString("SortBy", "SortBy", "DATE_LAST_INDEX");
  WriteIniString("Translation", "Translation", "LORD_WEIRD");
  form_->FormActivate();
  EXPECT_TRUE(form_->MenuByDateLastPrayed->isChecked());
  EXPECT_TRUE(form_->MenuUseTrespases->isChecked());
  EXPECT_EQ(form_->RxDbLookupComboLordsPrayer->ListField(), "Lord_TRES");
  EXPECT_EQ(form_->LordsPrayerVersion, "LORD_WEIRD");

  // Choosing debts stores LORD_KJ and switches the column to Lord_KJ.
  form_->MenuUseDebtsClick();
  EXPECT_EQ(ReadIniString("Translation", "Translation", ""), "LORD_KJ");
  EXPECT_EQ(form_->RxDbLookupComboLordsPrayer->ListField(), "Lord_KJ");
  form_->MenuByCategoryClick();
  EXPECT_EQ(ReadIniString("SortBy", "SortBy", ""), "LORDS_ORD_INDEX");
  EXPECT_TRUE(form_->MenuByCategory->isChecked());
}

// A fixture with no items added, so the journal starts empty.
class FormMainEmptyJournalTest : public FormMainTest {};

TEST_F(FormMainEmptyJournalTest, EmptyListHidesTheGridAndRefusesCommands) {
  SignIn();
  EXPECT_FALSE(form_->ExRxDBGrid1->isVisibleTo(form_.get()));
  EXPECT_FALSE(form_->Button2->isEnabled());
  EXPECT_FALSE(form_->PracticeVerseBtn->isEnabled());
  EXPECT_FALSE(form_->ButtonRemoveVerse->isEnabled());

  // Neither command may leave an empty item behind.
  form_->PrayedTodayBtnClick();
  // No answer is scripted for this click or the one before, so neither command may show a message
  // box here.
  form_->ButtonMoveToArchivesClick();
  boxes_.Answers = {mrOk};
  form_->DeletePrayerItem1Click();
  EXPECT_EQ(boxes_.LastText(), "You must first selected the prayer item you wish to delete.");
  // With the filter off, a count of 0 shows that neither command appended a record, not even one
  // the filter would hide.
  dm_->TablePrayers.SetFiltered(false);
  EXPECT_EQ(dm_->TablePrayers.RecordCount(), 0);

  dm_->TablePrayers.SetFiltered(true);
  boxes_.Answers = {mrOk};
  form_->checkRecCount();
  EXPECT_EQ(boxes_.LastText(), "You must click the \"New Prayer\" button or push Ctrl-A\r\nto start a new prayer item.");

  // Typing into the empty list starts an insert: that item is no record
  // yet, and is cancelled.
  dm_->TablePrayers.Insert();
  boxes_.Answers = {mrOk};
  form_->checkRecCount();
  EXPECT_EQ(dm_->TablePrayers.State(), dsBrowse);
  dm_->TablePrayers.SetFiltered(false);
  EXPECT_EQ(dm_->TablePrayers.RecordCount(), 0);
}

// Every move of the journal tells the window whether the list holds any
// item; that question must not walk the journal, or a walk over n items
// costs n * n filter tests. Counted here as filter tests per item.
TEST_F(FormMainEmptyJournalTest, WalksOverTheJournalTestEachItemAFewTimesOnly) {
  // Every fifth item is bob's and every seventh is archived. Categories run 1 to 11 and days ago 0
  // to 2, and all items are Daily.
  constexpr int kItems = 400;
  for (int i = 0; i < kItems; ++i) {
    const std::string id = "item" + std::to_string(i);
    Add({id.c_str(), i % 5 == 0 ? "bob" : "ann", i % 7 == 0, 1 + i % 11, "Daily", i % 3});
  }
  WriteIniString("Filters", "PrayerCategory", "False");
  TvyrMemTable& t = dm_->TablePrayers;
  int tests = 0;
  // The table's filter callback is wrapped so that each filter test adds one to tests. The
  // original is put back at the end.
  auto filter = t.OnFilterRecord;
  t.OnFilterRecord = [&](TDataSet& d, bool& accept) {
    ++tests;
    filter(d, accept);
  };
  SignIn();  // the activation's due pass
  // At most 20 tests per item, which is 8000 here. One full scan per move over 400 items would
  // take about 160000.
  EXPECT_LT(tests, 20 * kItems);
  const int listed = static_cast<int>(Listed().size());
  // More than half of the items must be listed, so that the walk below is long enough to show the
  // cost.
  EXPECT_GT(listed, kItems / 2);
  tests = 0;
  form_->checkRecCount();  // an item is listed: no message
  t.First();
  // Clicking Next once per listed item, starting from the first, moves past the last item, which
  // is why Eof must then be true.
  for (int i = 0; i < listed; ++i) form_->KNGDBNavigator1->BtnClick(nbNext);
  EXPECT_TRUE(t.Eof());  // moved through every listed item
  EXPECT_LT(tests, 20 * kItems);
  tests = 0;
  // Turning the category filter off and on refilters the journal twice, and that must stay within
  // the same bound.
  form_->MenuPrayerCategoryClick();
  form_->MenuPrayerCategoryClick();
  EXPECT_LT(tests, 20 * kItems);
  t.OnFilterRecord = filter;
}

// An unposted edit is pending. Changing user must post it, leaving the table in browse state, and
// open the sign-in window once. New Prayer must open the add-request window once.
TEST_F(FormMainJournalTest, ChangeUserAndNewRequestPostFirst) {
  SignIn();
  GoTo("a1");
  dm_->TablePrayers.Edit();
  dm_->TablePrayers.FieldByName("REQUST_TXT")->SetAsString("a1 edited");
  form_->MenuChangeUserClick();
  EXPECT_EQ(dm_->TablePrayers.State(), dsBrowse);
  EXPECT_EQ(links_.SignIns, 1);
  form_->ButtonNewRequestClick();
  EXPECT_EQ(links_.AddRequests, 1);
}

}  // namespace
}  // namespace orisonary::mainwintest

namespace orisonary::mainwintest {
namespace {

// "Prayer Categories.DBF" as a dBase III file written byte by byte: the six
// character and numeric fields, one record per category 1 to 11.
std::string CategoryTable() {
  // Name, type letter and length are the three parts of a field descriptor that this writer fills
  // in.
  struct TField {
    const char* Name;
    char Type;
    uint8_t Length;
  };
  const TField fields[] = {{"LORD_TRES", 'C', 70}, {"LORD_KJ", 'C', 70},  {"LORD_NLT", 'C', 70},
                           {"LORD_NIV", 'C', 70},  {"PRAY_CAT", 'C', 35}, {"MY_ORDER", 'N', 2}};
  // The header is 32 + 6 * 32 + 1 = 225 bytes: the main header, six descriptors and the terminator
  // byte added below. A record is 1 + 280 + 35 + 2 = 318 bytes: a leading byte, four 70-wide
  // columns, PRAY_CAT and the two-digit MY_ORDER.
  const uint16_t header_size = 32 + 6 * 32 + 1, record_size = 1 + 4 * 70 + 35 + 2;
  const uint32_t records = 11;
  std::string file(32, '\0');
  file[0] = 0x03;
  file[1] = 124, file[2] = 1, file[3] = 1;
  // The record count is stored low byte first in bytes 4 to 7, so 11 is written as 0x0B, 0, 0, 0.
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<char>(records >> (8 * i));
  // The header and record sizes are stored low byte first: 225 as 0xE1 0x00 and 318 as 0x3E 0x01.
  file[8] = static_cast<char>(header_size & 0xFF), file[9] = static_cast<char>(header_size >> 8);
  file[10] = static_cast<char>(record_size & 0xFF), file[11] = static_cast<char>(record_size >> 8);
  for (const TField& f : fields) {
    std::string descriptor(32, '\0');
    // The name sits at offset 0 and the rest of the descriptor stays zero. The type goes at offset
    // 11 and the length at offset 16.
    descriptor.replace(0, std::strlen(f.Name), f.Name);
    descriptor[11] = f.Type;
    descriptor[16] = static_cast<char>(f.Length);
    file += descriptor;
  }
  // This terminator is the +1 in header_size.
  file += '\x0D';
  // padded fills with spaces up to the column width. Every text here is shorter than its width.
  auto padded = [](std::string text, size_t width) { return text.append(width - text.size(), ' '); };
  for (uint32_t n = 1; n <= records; ++n) {
    const std::string k = std::to_string(n);
    // This is the leading byte of each record, the 1 in record_size.
    file += ' ';
    file += padded("Tres " + k, 70) + padded("Kj " + k, 70) + padded("Nlt " + k, 70) + padded("Niv " + k, 70) +
            padded("Cat " + k, 35);
    // MY_ORDER is right-aligned in two characters: " 9", then "10".
    file += (n < 10 ? " " : "") + k;
  }
  // A single byte ends the file after the last record.
  file += '\x1A';
  return file;
}

// The table is written before the base SetUp, so the data module finds it when DataModule1Create
// runs.
class FormMainCategoryCaptionTest : public FormMainTest {
 protected:
  void SetUp() override {
    MakeDataFolder();
    apptest::WriteFileBytes(Categories(), CategoryTable());
    FormMainTest::SetUp();
  }
};

// The caption quotes the current category's row in the column of the chosen version. NIV is the
// default, debts gives the KJ column, and MenuByPrayerCategoriesClick gives PRAY_CAT.
TEST_F(FormMainCategoryCaptionTest, CaptionNamesTheCategoryInTheChosenVersion) {
  SignIn();
  EXPECT_EQ(form_->RxLabelPrayerCategory->Caption(), "\"Niv 1\"");
  for (int i = 1; i < 4; ++i) form_->NextCatButtonClick();
  EXPECT_EQ(form_->RxLabelPrayerCategory->Caption(), "\"Niv 4\"");
  form_->MenuUseDebtsClick();
  EXPECT_EQ(form_->RxLabelPrayerCategory->Caption(), "\"Kj 4\"");
  form_->MenuByPrayerCategoriesClick();
  EXPECT_EQ(form_->RxLabelPrayerCategory->Caption(), "\"Cat 4\"");
  form_->MenuPrayerCategoryClick();  // off
  EXPECT_EQ(form_->RxLabelPrayerCategory->Caption(), "All Categories");
}

// The caption is one line high and drawn with word breaks: one that does
// not fit its label is shortened within its quotes, so that it never breaks
// onto a second line cut in half, and the label's hint holds it whole.
TEST_F(FormMainCategoryCaptionTest, ACaptionWiderThanItsLabelIsShortenedOnOneLineAndWholeInTheHint) {
  SignIn();
  TEZLabel& label = *form_->RxLabelPrayerCategory;
  const QFontMetrics fm(label.font());
  const int full = fm.horizontalAdvance("\"Niv 1\"");
  struct TCase {
    int Width;
    bool Whole;
  };
  // The label goes wide, then narrow, then wide again. The last step checks that widening brings
  // back the whole caption and clears the hint.
  for (const TCase c : {TCase{full + 40, true}, TCase{full - 4, false}, TCase{full + 40, true}}) {
    SCOPED_TRACE(c.Width);
    label.setFixedWidth(c.Width);
    form_->FormResize();
    EXPECT_EQ(form_->CategoryCaption(), "\"Niv 1\"");
    const QString shown = label.Caption();
    // One line, with the shade, inside the label.
    EXPECT_LE(fm.horizontalAdvance(shown) + label.AHShadeOffSet(), label.width()) << shown.toStdString();
    if (c.Whole) {
      EXPECT_EQ(shown, "\"Niv 1\"");
      EXPECT_TRUE(label.toolTip().isEmpty());
    } else {
      EXPECT_TRUE(shown.startsWith("\"") && shown.endsWith("\"")) << shown.toStdString();
      EXPECT_NE(shown, "\"Niv 1\"");
      EXPECT_EQ(label.toolTip(), "\"Niv 1\"");
    }
  }
  // The next caption is fitted as it comes.
  label.setFixedWidth(full - 4);
  form_->FormResize();
  form_->MenuPrayerCategoryClick();  // off
  EXPECT_EQ(form_->CategoryCaption(), "All Categories");
  EXPECT_TRUE(label.Caption().endsWith(QChar(0x2026))) << label.Caption().toStdString();
  EXPECT_EQ(label.toolTip(), "All Categories");
}

// Two clicks reach category 3, the activation goes back to 1, and Last goes on to 0. No row has
// category 0, and no item is in it.
TEST_F(FormMainCategoryCaptionTest, CategoryWithoutRowShowsTheRowTheTableWasOn) {
  SignIn();
  for (int i = 1; i < 3; ++i) form_->NextCatButtonClick();
  // The activation puts the category back to 1 but leaves "Last Category"
  // enabled, so it can go below 1.
  form_->FormActivate();
  form_->LastCatButtonClick();
  EXPECT_EQ(dm_->CurrentCategory, 0);
  const QString caption = form_->RxLabelPrayerCategory->Caption();
  EXPECT_TRUE(caption.startsWith("\"Niv ") && caption.endsWith("\"")) << caption.toStdString();
  EXPECT_TRUE(Listed().empty());
}

}  // namespace
}  // namespace orisonary::mainwintest
