/*
 * Tests the data-aware lookup combo box and the navigator bar against the shared database fixture.
 * Each lookup test binds the box to the CAT field of the main table and fills its list from the
 * category table, keyed by MY_ORDER and showing CAT_TEXT. The box's current item then follows the
 * record's key, and a choice writes a key back through the data set. The navigator tests bind the
 * bar to the same source and log every button reported through OnClick, so they can check both the
 * table's state and the order of clicks. Message boxes take their answers from the fixture's
 * queued Answers and are logged in Shown.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QToolButton>

#include "controls/DbLookupCombo.h"
#include "controls/DbNavigator.h"
#include "db_fixture.h"

namespace orisonary::dbtest {
namespace {

class DbLookupTest : public DbControlsTest {
 protected:
  void SetUp() override {
    DbControlsTest::SetUp();
    box_.DataLink().SetDataSource(&source_);
    box_.DataLink().SetFieldName("CAT");
    box_.SetListSource(&cat_source_);
    box_.SetKeyField("MY_ORDER");
    box_.SetListField("CAT_TEXT");
  }
  TDBLookupComboBox box_;
};

// The first three records carry keys 1, 2 and 3, so each Next moves the shown text from One to Two
// to Three. Filling the items must not move the category table off its first row.
TEST_F(DbLookupTest, ShowsDisplayValuesAndFollowsTheRecord) {
  ASSERT_EQ(box_.count(), 3);
  EXPECT_EQ(box_.itemText(0), "One");
  EXPECT_EQ(box_.currentText(), "One");
  table_.Next();
  EXPECT_EQ(box_.currentText(), "Two");
  table_.Next();
  EXPECT_EQ(box_.currentText(), "Three");
  EXPECT_EQ(cats_.FieldByName("MY_ORDER")->AsInteger(), 1) << "reading the list leaves its table where it was";
}

TEST_F(DbLookupTest, ChoosingStoresTheKeyThroughTheDataSet) {
  // Activating index 1 picks the second category, whose key is 2. The box must put the table into
  // edit itself and write that key. Cancel then brings back key 1 and its text.
  emit box_.activated(1);
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_EQ(Field("CAT")->AsInteger(), 2);
  EXPECT_EQ(box_.currentText(), "Two");
  table_.Cancel();
  EXPECT_EQ(box_.currentText(), "One");
  // Index 2 holds key 3, which the post stores.
  emit box_.activated(2);
  table_.Post();
  EXPECT_EQ(Field("CAT")->AsInteger(), 3);
}

TEST_F(DbLookupTest, AKeyMissingFromTheListShowsNothing) {
  table_.Edit();
  // Key 9 has no row in the list, and a cleared field has no key at all. Both leave the box with
  // no current item, index -1.
  Field("CAT")->SetAsInteger(9);
  EXPECT_EQ(box_.currentIndex(), -1);
  Field("CAT")->Clear();
  EXPECT_EQ(box_.currentIndex(), -1);
  table_.Cancel();
}

TEST_F(DbLookupTest, DisplayColumnAndListChangesAreFollowed) {
  // A fourth category appended to the list table must show up without rebinding the box. Switching
  // the list field to MY_ORDER then shows each key as text, so item 3 reads "4".
  cats_.Append();
  cats_.FieldByName("MY_ORDER")->SetAsInteger(4);
  cats_.FieldByName("CAT_TEXT")->SetAsString("Four");
  cats_.Post();
  EXPECT_EQ(box_.count(), 4);
  box_.SetListField("MY_ORDER");
  EXPECT_EQ(box_.itemText(3), "4");
}

TEST_F(DbLookupTest, TheEmptyItemClearsTheField) {
  // With the empty item on, every item shifts down by one. Index 0 is the empty entry with a
  // yellow background, and key 1 still shows as One. Activating 0 nulls the field, and activating
  // 3 now picks the third category, key 3.
  box_.SetShowEmptyItem(true, clYellow);
  ASSERT_EQ(box_.count(), 4);
  EXPECT_EQ(box_.itemData(0, Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 0));
  EXPECT_EQ(box_.currentText(), "One");
  emit box_.activated(0);
  EXPECT_TRUE(Field("CAT")->IsNull());
  EXPECT_EQ(box_.currentIndex(), 0);
  emit box_.activated(3);
  EXPECT_EQ(Field("CAT")->AsInteger(), 3);
  table_.Cancel();
}

TEST_F(DbLookupTest, DisableControlsStopsTheBoxFollowing) {
  // While controls are disabled the box ignores the two moves. EnableControls brings it to the
  // current record, the third.
  table_.DisableControls();
  table_.Next();
  table_.Next();
  EXPECT_EQ(box_.currentText(), "One");
  table_.EnableControls();
  EXPECT_EQ(box_.currentText(), "Three");
}

TEST_F(DbLookupTest, FixedItemsStoreTheirText) {
  // With no list source the box lists fixed strings and writes the chosen text itself into the
  // field. The first record's USER value matches no item, so nothing is selected until index 2,
  // "Weekly", is activated.
  TDBLookupComboBox freq;
  freq.SetItems({"Always", "Daily", "Weekly", "Monthly", "Yearly"});
  freq.DataLink().SetDataSource(&source_);
  freq.DataLink().SetFieldName("USER");
  EXPECT_EQ(freq.currentIndex(), -1);  // "ann" is not an item
  emit freq.activated(2);
  table_.Post();
  EXPECT_EQ(Field("USER")->AsString(), "Weekly");
  EXPECT_EQ(freq.currentText(), "Weekly");
}

class DbNavigatorTest : public DbControlsTest {
 protected:
  void SetUp() override {
    DbControlsTest::SetUp();
    nav_.SetDataSource(&source_);
    // Each button reported by the navigator is appended, so tests can compare the whole sequence.
    nav_.OnClick = [this](TDBNavigator&, TNavigateBtn b) { clicks_.push_back(b); };
  }
  bool Enabled(TNavigateBtn b) { return nav_.Button(b)->isEnabled(); }

  TDBNavigator nav_;
  std::vector<TNavigateBtn> clicks_;
};

// On the first record First and Prior are off, and Post is off while browsing. After Last, Next
// turns off. Edit turns Post and Cancel on and Edit off. Each click through the button is reported
// once, in order.
TEST_F(DbNavigatorTest, MovesAndEnablesItsButtons) {
  EXPECT_FALSE(Enabled(nbFirst));
  EXPECT_FALSE(Enabled(nbPrior));
  EXPECT_TRUE(Enabled(nbNext));
  EXPECT_FALSE(Enabled(nbPost));
  nav_.Button(nbNext)->click();
  EXPECT_EQ(Name(), "Bela");
  EXPECT_TRUE(Enabled(nbPrior));
  nav_.Button(nbLast)->click();
  EXPECT_EQ(Name(), "Emil");
  EXPECT_FALSE(Enabled(nbNext));
  nav_.Button(nbEdit)->click();
  EXPECT_TRUE(Enabled(nbPost));
  EXPECT_TRUE(Enabled(nbCancel));
  EXPECT_FALSE(Enabled(nbEdit));
  nav_.Button(nbPost)->click();
  EXPECT_EQ(clicks_, (std::vector<TNavigateBtn>{nbNext, nbLast, nbEdit, nbPost}));
}

TEST_F(DbNavigatorTest, DeleteAndCancelAskWithTheirTexts) {
  nav_.DeleteQuestion = "Are you sure you want to Delete the Record(s) ?";
  nav_.ConfirmCancel = true;
  nav_.CancelQuestion = "Are you sure you want to cancel the Changes to the Record ?";

  // Each question takes the next queued answer. No keeps all five records. Yes deletes the first
  // record and leaves the cursor on the next one, Bela.
  boxes_.Answers = {mrNo};
  nav_.BtnClick(nbDelete);
  EXPECT_EQ(table_.RecordCount(), 5);
  boxes_.Answers = {mrYes};
  nav_.BtnClick(nbDelete);
  EXPECT_EQ(table_.RecordCount(), 4);
  EXPECT_EQ(Name(), "Bela");

  table_.Edit();
  Field("NAME")->SetAsString("Zed");
  // With ConfirmCancel on, a No keeps the edit and its unposted name. A Yes cancels it and
  // restores Bela.
  boxes_.Answers = {mrNo};
  nav_.BtnClick(nbCancel);
  EXPECT_EQ(table_.State(), dsEdit);
  boxes_.Answers = {mrYes};
  nav_.BtnClick(nbCancel);
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(Name(), "Bela");

  // Four questions were shown in all, and the first and the last carry the delete and cancel
  // texts. All four clicks are reported, including those answered No.
  ASSERT_EQ(boxes_.Shown.size(), 4u);
  EXPECT_EQ(boxes_.Shown[0].Text, nav_.DeleteQuestion.toStdString());
  EXPECT_EQ(boxes_.Shown[3].Text, nav_.CancelQuestion.toStdString());
  EXPECT_EQ(clicks_.size(), 4u);
}

TEST_F(DbNavigatorTest, ErrorsAreShownAndTheClickStillReported) {
  // After Refresh a read-only table disables Insert, yet BtnClick still runs the action. Its error
  // is shown in one message box answered OK. The table stays in browse and the click is still
  // reported.
  table_.ReadOnly = true;
  table_.Refresh();
  EXPECT_FALSE(Enabled(nbInsert));
  boxes_.Answers = {mrOk};
  nav_.BtnClick(nbInsert);
  EXPECT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(clicks_, std::vector<TNavigateBtn>{nbInsert});
}

TEST_F(DbNavigatorTest, DisableControlsHoldsTheButtonsTillEnabled) {
  // The move to Last happens while controls are disabled, so the buttons keep their first-record
  // states until EnableControls updates them.
  table_.DisableControls();
  table_.Last();
  EXPECT_TRUE(Enabled(nbNext));
  table_.EnableControls();
  EXPECT_FALSE(Enabled(nbNext));
  EXPECT_TRUE(Enabled(nbFirst));
}

TEST_F(DbNavigatorTest, VisibleButtons) {
  // Only the buttons in the set are shown. The navigator itself must be shown for isVisible to
  // report true.
  nav_.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbPost, nbCancel}));
  nav_.show();
  EXPECT_TRUE(nav_.Button(nbDelete)->isVisible());
  EXPECT_FALSE(nav_.Button(nbInsert)->isVisible());
  EXPECT_FALSE(nav_.Button(nbRefresh)->isVisible());
}

}  // namespace
}  // namespace orisonary::dbtest
