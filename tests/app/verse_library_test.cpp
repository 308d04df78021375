// The verse library dialog: verses added, edited and deleted through its
// controls, the category list and its filter, the translation setting, the
// verse attached to a prayer item, and what reaches the files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCheckBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataModule.h"
#include "app/forms/FormAddVerse.h"
#include "app_test_support.h"
#include "controls/DbEdits.h"
#include "controls/DbLookupCombo.h"
#include "controls/DbNavigator.h"
#include "controls/DbRichEdit.h"
#include "controls/HelpViewer.h"
#include "controls/MessageBoxes.h"
#include "controls/RadioGroup.h"
#include "controls/RtfPlainText.h"
#include "platform/Exceptions.h"
#include "platform/MyUnit.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"

namespace orisonary {
namespace {

using apptest::Column;
using Texts = std::vector<std::string>;
using testsupport::TScriptedBoxes;

// Implements the dialog's hooks by recording what it asks of the main window: the verse editor
// text comes from VerseText, each button switch is kept in order, and the editor handed over for
// spell checking is remembered.
class TFakeMainWindow : public TAddVerseHooks {
 public:
  // The cancel test sets this to "" and then "Jesus wept." and expects the buttons switched off
  // and then on, so the dialog decides from this text.
  QString VerseEditorText() override { return VerseText; }
  // Every call is appended, so an empty vector means the dialog never touched the buttons, and
  // {false, true} means two calls in that order.
  void EnableVerseButtons(bool enabled) override { ButtonsEnabled.push_back(enabled); }
  // Only the last editor is kept; the activation test expects it to be the dialog's DBRichVerse.
  void AttachSpellChecker(QTextEdit& editor) override { SpellChecked = &editor; }
  QString VerseText;
  std::vector<bool> ButtonsEnabled;
  QTextEdit* SpellChecked = nullptr;
};

// One seeded verse; SeedLibrary writes Cat1, Cat2 and Cat3 to CATEGORY, CATEGORY2 and CATEGORY3,
// and an empty string leaves that slot blank.
struct TVerse {
  const char* Reference;
  const char* Cat1;
  const char* Cat2;
  const char* Cat3;
  const char* Kjv;
  const char* Niv;
};

// Four verses whose categories sit in different slots: Peace is CATEGORY of Phil 4:6 but CATEGORY2
// of Ps 46:1, and Salvation appears only in CATEGORY3. "1 Thess 5:17" sorts first by reference, so
// its texts are the ones the dialog shows at the start.
const TVerse kVerses[] = {
    {"John 3:16", "Love", "", "Salvation", "For God so loved the world", "For God so loved the world (NIV)"},
    {"Phil 4:6", "Peace", "Prayer", "", "Be careful for nothing", "Do not be anxious about anything"},
    {"Ps 46:1", "", "Peace", "", "God is our refuge and strength", "God is our refuge and strength (NIV)"},
    {"1 Thess 5:17", "Prayer", "", "", "Pray without ceasing", "pray continually"},
};

// Each test gets its own program folder, a Qt application, and message boxes and help requests
// routed to this fixture.
class VerseLibraryTest : public apptest::ProgramFolderTest {
 protected:
  // The boxes and help log are installed before any dialog exists, so every message or help call
  // the dialog makes is captured.
  VerseLibraryTest() {
    qttest::EnsureQtApplication();
    SetMessageBoxes(&boxes_);
    SetHelpViewer(&help_);
  }
  // The form, built from *dm_, is destroyed before the module; the global hooks are cleared so no
  // later test reaches this fixture's members.
  ~VerseLibraryTest() override {
    form_.reset();
    dm_.reset();
    SetMessageBoxes(nullptr);
    SetHelpViewer(nullptr);
  }

  // A data module on the files in the program folder, and a prayer item.
  void StartModule() {
    // DataModule1Create loads the tables from the files in the program folder, so a module made
    // after DataModuleDestroy sees what was saved.
    dm_ = std::make_unique<TDataModule1>();
    dm_->DataModule1Create();
  }
  // Categories are appended in the order given, then the four verses, then one prayer item, all in
  // memory only until the module is destroyed.
  void SeedLibrary(const std::vector<std::string>& categories) {
    StartModule();
    TvyrMemTable& cats = dm_->TableCategoriesForVerses;
    for (const std::string& c : categories) {
      cats.Append();
      cats.FieldByName("VERSECAT")->SetAsString(c);
      cats.Post();
    }
    TvyrMemTable& verses = dm_->TableVerseCategory;
    for (const TVerse& v : kVerses) {
      verses.Append();
      verses.FieldByName("REFERENCE")->SetAsString(v.Reference);
      verses.FieldByName("CATEGORY")->SetAsString(v.Cat1);
      verses.FieldByName("CATEGORY2")->SetAsString(v.Cat2);
      verses.FieldByName("CATEGORY3")->SetAsString(v.Cat3);
      verses.FieldByName("KJV")->SetAsString(v.Kjv);
      verses.FieldByName("NIV")->SetAsString(v.Niv);
      verses.Post();
    }
    // Moves back to the first verse after the appends, so the dialog does not start on the last
    // one appended.
    verses.First();
    TvyrMemTable& journal = dm_->TablePrayers;
    // The item's VERSES starts as "An old verse", so a test can tell whether attaching replaced it
    // or left it alone.
    journal.Append();
    journal.FieldByName("REQUST_TXT")->SetAsString("Healing for Mum");
    journal.FieldByName("REQUEST")->SetAsString("Healing for Mum");
    journal.FieldByName("VERSES")->SetAsString("An old verse");
    journal.Post();
  }
  // Saves the tables and loads them into a new module.
  void RestartModule() {
    // The dialog goes before the module saves its tables; StartModule then reads the saved files
    // into a new module.
    form_.reset();
    dm_->DataModuleDestroy();
    StartModule();
  }
  // Each call replaces any earlier dialog, and FormActivate is called directly, so activation runs
  // without showing the window or needing an event loop.
  TFormAddVerse& OpenDialog() {
    form_ = std::make_unique<TFormAddVerse>(*dm_, main_);
    form_->FormActivate();
    return *form_;
  }
  // Returns the list box rows in display order; seeding "Peace", "Love", "Prayer" reads back
  // sorted as "Love", "Peace", "Prayer".
  Texts ListedCategories() const {
    Texts names;
    for (int i = 0; i < form_->ListBoxVerseCat->count(); ++i)
      names.push_back(form_->ListBoxVerseCat->item(i)->text().toStdString());
    return names;
  }
  // An exact match that must be unique; the ASSERT returns only from this helper, so the calling
  // test goes on after reporting the failure.
  void SelectCategory(const char* name) {
    const auto items = form_->ListBoxVerseCat->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name;
    form_->ListBoxVerseCat->setCurrentItem(items.first());
  }
  // Qt's click() does nothing on a disabled button, so the add takes place only if the text in the
  // edit has enabled ButtonAddCategory.
  void AddCategory(const char* name) {
    form_->EditNewCategory->setText(name);
    form_->ButtonAddCategory->click();
  }
  // Depends on the order findChildren returns; the tests treat index 2 as "NIV Bible" and index 3
  // as the translation stored in USERCHOICE.
  static QRadioButton* Translation(TFormAddVerse& form, int index) {
    return form.RadioGroup1->findChildren<QRadioButton*>().at(index);
  }
  // As the user picks an entry of the drop-down.
  static void ChooseCategory(TDBLookupComboBox& combo, const char* name) {
    const int index = combo.findText(name);
    ASSERT_GE(index, 0) << name;
    combo.setCurrentIndex(index);
    emit combo.activated(index);
  }
  // Follows the table's filter: with the category filter on, only the matching references come
  // back.
  Texts ListedVerses() { return Column(dm_->TableVerseCategory, "REFERENCE"); }
  // The category names in CatForVerses.bin, read by a table of its own.
  Texts CategoryFile() {
    TvyrMemTable table;
    TvyrBinaryStreamFormat format;
    table.LoadFromFileWithFormat(VerseCats(), &format);
    return Column(table, "VERSECAT");
  }
  // Reads the field from the current prayer record, which is the single seeded item in these
  // tests.
  std::string Verses(const char* field) { return dm_->TablePrayers.FieldByName(field)->AsString(); }

  // Tests put answers into Answers before any action expected to show a box; Shown and Texts()
  // keep what appeared, in order.
  TScriptedBoxes boxes_{TScriptedBoxes::TUnscripted::Fail};
  THelpTopicLog help_;
  TFakeMainWindow main_;
  std::unique_ptr<TDataModule1> dm_;
  std::unique_ptr<TFormAddVerse> form_;
};

// ---- activation ----

TEST_F(VerseLibraryTest, ShowsTheTablesAndItsControlsAsTheyStart) {
  SeedLibrary({"Peace", "Love", "Prayer"});
  TFormAddVerse& form = OpenDialog();
  EXPECT_EQ(form.windowTitle(), "Attach Verse To Prayer Item");
  // Fixed at 640 x 480, or larger where its controls need more.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_TRUE(form.size().width() >= 640 && form.size().height() >= 480);
  EXPECT_TRUE(form.size().width() >= form.minimumSizeHint().width() &&
              form.size().height() >= form.minimumSizeHint().height());
  // Seeded as "Peace", "Love", "Prayer"; the list box shows them sorted.
  EXPECT_EQ(ListedCategories(), (Texts{"Love", "Peace", "Prayer"}));
  // With the new-category edit empty and no category selected, adding, deleting and filtering all
  // start disabled.
  EXPECT_FALSE(form.ButtonAddCategory->isEnabled());
  EXPECT_FALSE(form.ButtonDeleteCategory->isEnabled());
  EXPECT_FALSE(form.CheckBoxFilterOnCategory->isEnabled());
  // The categories table stays read-only while the dialog is open and after each add or delete.
  EXPECT_TRUE(dm_->TableCategoriesForVerses.ReadOnly);
  EXPECT_EQ(form.DBRichPrayerItem->toPlainText(), "Healing for Mum");
  EXPECT_EQ(form.DBRichVerse->toPlainText(), "Pray without ceasing") << "KJV, sorted by reference";
  EXPECT_TRUE(form.ButtonAttachVerse->isEnabled());
  EXPECT_EQ(main_.SpellChecked, form.DBRichVerse);
  // The current verse is 1 Thess 5:17, whose CATEGORY is "Prayer" and whose CATEGORY2 is empty.
  EXPECT_EQ(form.RxDBLookupCat1->currentText(), "Prayer");
  EXPECT_EQ(form.RxDBLookupCat2->currentText(), "");
  // One entry for each of the three seeded categories.
  EXPECT_EQ(form.RxDBLookupCat2->Entries().size(), 3u);
}

// Tab must move the focus instead of typing into the rich editor: the text is unchanged and the
// table never leaves browse state.
TEST_F(VerseLibraryTest, TabLeavesTheVerseEditorWithoutTypingATab) {
  SeedLibrary({"Peace"});
  TFormAddVerse& form = OpenDialog();
  form.DBRichVerse->setFocus();
  ASSERT_EQ(form.focusWidget(), form.DBRichVerse);
  QTest::keyClick(form.DBRichVerse, Qt::Key_Tab);
  EXPECT_EQ(form.DBRichVerse->toPlainText(), "Pray without ceasing");
  EXPECT_NE(form.focusWidget(), form.DBRichVerse);
  EXPECT_EQ(dm_->TableVerseCategory.State(), dsBrowse);
}

// OpenDialog already activated once, so this makes three activations; each category still appears
// once, so the list is rebuilt, not added to.
TEST_F(VerseLibraryTest, ReactivationListsEachCategoryOnce) {
  SeedLibrary({"Peace", "Love"});
  TFormAddVerse& form = OpenDialog();
  form.FormActivate();
  form.FormActivate();
  EXPECT_EQ(ListedCategories(), (Texts{"Love", "Peace"}));
}

// Destroying a module that was never seeded writes empty files, which the next module loads.
TEST_F(VerseLibraryTest, AnEmptyCategoryFileGivesAnEmptyList) {
  StartModule();
  dm_->DataModuleDestroy();  // writes empty files
  StartModule();
  OpenDialog();
  EXPECT_TRUE(ListedCategories().empty());
}

// ---- translation ----

struct TTranslationCase {
  // nullptr means the Translation key is not written before the library is seeded.
  const char* Stored;
  int Index;
  const char* WrittenBack;  // nullptr: nothing written (the key stays missing)
};

// The fixture is reused with one TTranslationCase for each instance.
class TranslationTest : public VerseLibraryTest, public ::testing::WithParamInterface<TTranslationCase> {};

TEST_P(TranslationTest, StoredIndexSelectsTheRadioAndIsWrittenBack) {
  const TTranslationCase& c = GetParam();
  // Written before SeedLibrary, so the module and then the dialog read it.
  if (c.Stored) WriteIniString("VERSES", "Translation", c.Stored);
  SeedLibrary({});
  TFormAddVerse& form = OpenDialog();
  EXPECT_EQ(form.RadioGroup1->ItemIndex(), c.Index);
  EXPECT_EQ(ReadIniString("VERSES", "Translation", "missing"), c.WrittenBack);
}

// A missing key gives index 0 and writes "0"; 1 to 3 stay as they are; 7 is clamped to 3 and
// written back as "3"; -1 is kept, leaving no radio chosen.
INSTANTIATE_TEST_SUITE_P(Settings, TranslationTest,
                         ::testing::Values(TTranslationCase{nullptr, 0, "0"}, TTranslationCase{"1", 1, "1"},
                                           TTranslationCase{"2", 2, "2"}, TTranslationCase{"3", 3, "3"},
                                           TTranslationCase{"7", 3, "3"}, TTranslationCase{"-1", -1, "-1"}));

// Clicking the third radio stores "2" at once and shows the NIV text of the current verse.
TEST_F(VerseLibraryTest, ChoosingNivStoresItAndShowsTheNivText) {
  SeedLibrary({});
  TFormAddVerse& form = OpenDialog();
  QRadioButton* niv = Translation(form, 2);
  EXPECT_EQ(niv->text(), "NIV Bible");
  niv->click();
  EXPECT_EQ(ReadIniString("VERSES", "Translation", ""), "2");
  EXPECT_EQ(form.DBRichVerse->toPlainText(), "pray continually");
  // The next opening starts on it.
  TFormAddVerse& next = OpenDialog();
  // The new dialog reads the stored "2" back on activation.
  EXPECT_EQ(next.RadioGroup1->ItemIndex(), 2);
  EXPECT_EQ(next.DBRichVerse->toPlainText(), "pray continually");
}

// After an insert, text typed under index 0 goes to KJV; switching to index 3 and typing again
// fills USERCHOICE, and a single post saves both.
TEST_F(VerseLibraryTest, SwitchingTranslationKeepsWhatWasTypedForTheOther) {
  SeedLibrary({});
  TFormAddVerse& form = OpenDialog();
  form.DBNavigatorVerse->BtnClick(nbInsert);
  QTest::keyClicks(form.DBEditReference, "Gen 1:1");
  QTest::keyClicks(form.DBRichVerse, "In the beginning");
  Translation(form, 3)->click();
  QTest::keyClicks(form.DBRichVerse, "At first");
  form.DBNavigatorVerse->BtnClick(nbPost);
  TvyrMemTable& verses = dm_->TableVerseCategory;
  ASSERT_TRUE(verses.Locate("REFERENCE", "Gen 1:1", 0));
  // Both fields hold the rich editor's RTF, so they are compared as plain text.
  EXPECT_EQ(RtfToPlainText(verses.FieldByName("KJV")->AsString()), "In the beginning");
  EXPECT_EQ(RtfToPlainText(verses.FieldByName("USERCHOICE")->AsString()), "At first");
}

// Showing and activating the window runs activation from the event loop; the bad setting must end
// in a message box, not an exception leaving the loop.
TEST_F(VerseLibraryTest, AnActivationErrorIsShownNotThrownThroughTheEventLoop) {
  WriteIniString("VERSES", "Translation", "NIV");
  SeedLibrary({});
  form_ = std::make_unique<TFormAddVerse>(*dm_, main_);
  boxes_.Answers = {mrOk, mrOk, mrOk};
  form_->show();
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  ASSERT_FALSE(boxes_.Shown.empty());
  EXPECT_EQ(boxes_.Shown[0].Text, "'NIV' is not a valid integer value");
  boxes_.Answers.clear();
}

// Called directly, activation throws EConvertError; the parser also rejects "2x" and the empty
// string.
TEST_F(VerseLibraryTest, ATranslationThatIsNoNumberRaisesAConversionError) {
  WriteIniString("VERSES", "Translation", "NIV");
  SeedLibrary({});
  form_ = std::make_unique<TFormAddVerse>(*dm_, main_);
  EXPECT_THROW(form_->FormActivate(), EConvertError);
  EXPECT_THROW(TranslationIndexFromSetting("2x"), EConvertError);
  EXPECT_THROW(TranslationIndexFromSetting(""), EConvertError);
}

// ---- categories ----

// The category drop-downs list the categories in the order they were added.
TEST_F(VerseLibraryTest, CategoryBoxesListCategoriesInTheOrderTheyWereAdded) {
  // The drop-down keeps the table's insertion order, unlike the sorted list box; its blank entries
  // are skipped.
  SeedLibrary({"Peace"});
  TFormAddVerse& form = OpenDialog();
  for (const char* name : {"Zeal", "Hope", "Joy"}) AddCategory(name);
  Texts listed;
  for (int i = 0; i < form.RxDBLookupCat1->count(); ++i)
    if (!form.RxDBLookupCat1->itemText(i).isEmpty()) listed.push_back(form.RxDBLookupCat1->itemText(i).toStdString());
  EXPECT_EQ(listed, (Texts{"Peace", "Zeal", "Hope", "Joy"}));
}

// Adding "Hope" after "Peace" puts it first in the sorted list.
TEST_F(VerseLibraryTest, AddedCategoryGoesIntoTableAndList) {
  SeedLibrary({"Peace"});
  TFormAddVerse& form = OpenDialog();
  form.EditNewCategory->setText("Hope");
  // Typing text enables the add button, which is why AddCategory can rely on click().
  EXPECT_TRUE(form.ButtonAddCategory->isEnabled());
  form.ButtonAddCategory->click();
  EXPECT_TRUE(boxes_.Shown.empty());
  EXPECT_EQ(ListedCategories(), (Texts{"Hope", "Peace"}));
  // The table holds rows in insertion order, so it is sorted before comparing.
  Texts stored = Column(dm_->TableCategoriesForVerses, "VERSECAT");
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (Texts{"Hope", "Peace"}));
  EXPECT_TRUE(dm_->TableCategoriesForVerses.ReadOnly);
  // After a successful add the edit is emptied, which disables the add button again.
  EXPECT_EQ(form.EditNewCategory->text(), "");
  EXPECT_FALSE(form.ButtonAddCategory->isEnabled());
  // The file is written with the tables at shut-down.
  RestartModule();
  OpenDialog();
  EXPECT_EQ(ListedCategories(), (Texts{"Hope", "Peace"}));
}

// The enter handler is called by hand as the focus change would call it; it lets Return in the
// edit trigger the add, and after the exit handler the add button is no longer the default.
TEST_F(VerseLibraryTest, EnterInTheNewCategoryEditAdds) {
  SeedLibrary({});
  OpenDialog().show();
  form_->EditNewCategoryEnter();  // the edit got the focus
  QTest::keyClicks(form_->EditNewCategory, "Grace");
  QTest::keyClick(form_->EditNewCategory, Qt::Key_Return);
  EXPECT_EQ(ListedCategories(), (Texts{"Grace"}));
  form_->EditNewCategoryExit();
  EXPECT_FALSE(form_->ButtonAddCategory->isDefault());
}

// Names are compared without regard to case; the refused text is still cleared from the edit.
TEST_F(VerseLibraryTest, ACategoryDifferingOnlyInCaseIsRefused) {
  SeedLibrary({"Peace"});
  OpenDialog();
  boxes_.Answers = {mrOk};
  AddCategory("pEACE");
  EXPECT_EQ(boxes_.Texts(), (Texts{"That category already exists."}));
  EXPECT_EQ(form_->EditNewCategory->text(), "");
  EXPECT_EQ(ListedCategories(), (Texts{"Peace"}));
  EXPECT_EQ(Column(dm_->TableCategoriesForVerses, "VERSECAT"), (Texts{"Peace"}));
}

// The name is cut to 20 characters: "Faithfulness and Mer".
TEST_F(VerseLibraryTest, ACategoryNameIsNoLongerThanItsField) {
  SeedLibrary({});
  OpenDialog();
  AddCategory("Faithfulness and Mercy of God");
  EXPECT_EQ(ListedCategories(), (Texts{"Faithfulness and Mer"}));
  EXPECT_EQ(Column(dm_->TableCategoriesForVerses, "VERSECAT"), (Texts{"Faithfulness and Mer"}));
}

// The restart first saves both categories, so the file exists; answering No must leave its bytes
// unchanged.
TEST_F(VerseLibraryTest, DeletingACategoryAnsweredNoChangesNothing) {
  SeedLibrary({"Love", "Peace"});
  RestartModule();
  const std::string before = apptest::ReadFileBytes(VerseCats());
  OpenDialog();
  SelectCategory("Peace");
  EXPECT_TRUE(form_->ButtonDeleteCategory->isEnabled());
  boxes_.Answers = {mrNo};
  form_->ButtonDeleteCategory->click();
  EXPECT_EQ(boxes_.Texts(), (Texts{"Do you want to delte category Peace?"}));
  EXPECT_EQ(ListedCategories(), (Texts{"Love", "Peace"}));
  EXPECT_EQ(Column(dm_->TableCategoriesForVerses, "VERSECAT"), (Texts{"Love", "Peace"}));
  EXPECT_EQ(apptest::ReadFileBytes(VerseCats()), before);
}

// Deleting writes CatForVerses.bin right away, with no restart: CategoryFile reads the disk and
// already lacks "Peace".
TEST_F(VerseLibraryTest, DeletingACategoryAnsweredYesRewritesTheFileAtOnce) {
  SeedLibrary({"Love", "Peace", "Prayer"});
  RestartModule();
  OpenDialog();
  SelectCategory("Peace");
  boxes_.Answers = {mrYes};
  form_->ButtonDeleteCategory->click();
  EXPECT_EQ(ListedCategories(), (Texts{"Love", "Prayer"}));
  EXPECT_EQ(CategoryFile(), (Texts{"Love", "Prayer"}));
  EXPECT_TRUE(dm_->TableCategoriesForVerses.ReadOnly);
  EXPECT_FALSE(form_->ButtonDeleteCategory->isEnabled());
  EXPECT_FALSE(form_->CheckBoxFilterOnCategory->isEnabled());
  // The module's remembered selection is cleared along with the list box selection.
  EXPECT_FALSE(dm_->ListBoxVerseCatSelection.has_value());
  // Verses that carry the category keep it.
  dm_->TableVerseCategory.Locate("REFERENCE", "Phil 4:6", 0);
  EXPECT_EQ(dm_->TableVerseCategory.FieldByName("CATEGORY")->AsString(), "Peace");
}

// ---- category filter ----

TEST_F(VerseLibraryTest, FilterListsTheVersesHavingTheCategoryInAnyField) {
  // With the filter on and no category chosen, all four verses stay listed.
  SeedLibrary({"Love", "Peace", "Prayer", "Salvation"});
  TFormAddVerse& form = OpenDialog();
  form.CheckBoxFilterOnCategory->setChecked(true);  // no category selected yet
  EXPECT_EQ(ListedVerses(), (Texts{"1 Thess 5:17", "John 3:16", "Phil 4:6", "Ps 46:1"}));
  struct {
    const char* Category;
    Texts Verses;
  } cases[] = {{"Peace", {"Phil 4:6", "Ps 46:1"}},
               {"Salvation", {"John 3:16"}},
               {"Prayer", {"1 Thess 5:17", "Phil 4:6"}},
               {"Love", {"John 3:16"}}};
  // Each category matches in whichever of the three fields it sits: "Peace" finds Phil 4:6 by
  // CATEGORY and Ps 46:1 by CATEGORY2.
  for (const auto& c : cases) {
    SelectCategory(c.Category);
    EXPECT_TRUE(form.CheckBoxFilterOnCategory->isEnabled());
    EXPECT_EQ(ListedVerses(), c.Verses) << c.Category;
  }
  // Unchecking shows all four again; choosing "Peace" before checking filters at the moment of
  // checking.
  form.CheckBoxFilterOnCategory->setChecked(false);
  EXPECT_EQ(ListedVerses().size(), 4u);
  SelectCategory("Peace");
  form.CheckBoxFilterOnCategory->setChecked(true);
  EXPECT_EQ(ListedVerses(), (Texts{"Phil 4:6", "Ps 46:1"}));
}

// Destroying the dialog leaves the table filtered; the next activation unchecks and disables the
// filter and lists every verse again.
TEST_F(VerseLibraryTest, ANewDialogListsEveryVerseUntilACategoryIsChosen) {
  SeedLibrary({"Peace", "Love"});
  OpenDialog();
  SelectCategory("Love");
  form_->CheckBoxFilterOnCategory->setChecked(true);
  ASSERT_EQ(ListedVerses(), (Texts{"John 3:16"}));
  form_.reset();
  EXPECT_TRUE(dm_->TableVerseCategory.Filtered()) << "the table keeps its filter state";
  TFormAddVerse& next = OpenDialog();
  EXPECT_FALSE(next.CheckBoxFilterOnCategory->isChecked());
  EXPECT_FALSE(next.CheckBoxFilterOnCategory->isEnabled());
  EXPECT_TRUE(next.ListBoxVerseCat->selectedItems().isEmpty());
  EXPECT_EQ(ListedVerses().size(), 4u);
}

// ---- verses ----

TEST_F(VerseLibraryTest, VersesAreAddedEditedAndDeletedThroughTheControls) {
  // Translation 2 is NIV, so typed verse text goes to NIV and KJV stays empty.
  WriteIniString("VERSES", "Translation", "2");
  SeedLibrary({"Hope", "Peace", "Love"});
  TFormAddVerse& form = OpenDialog();
  TDBNavigator& nav = *form.DBNavigatorVerse;

  nav.BtnClick(nbInsert);
  QTest::keyClicks(form.DBEditReference, "Rom 15:13");
  QTest::keyClicks(form.DBRichVerse, "May the God of hope fill you");
  // Only the first and third boxes are chosen, so CATEGORY2 stays empty.
  ChooseCategory(*form.RxDBLookupCat1, "Hope");
  ChooseCategory(*form.RxDBLookupCat3, "Peace");
  nav.BtnClick(nbPost);
  ASSERT_TRUE(boxes_.Shown.empty());
  TvyrMemTable& verses = dm_->TableVerseCategory;
  ASSERT_TRUE(verses.Locate("REFERENCE", "Rom 15:13", 0));
  EXPECT_EQ(verses.FieldByName("CATEGORY")->AsString(), "Hope");
  EXPECT_EQ(verses.FieldByName("CATEGORY2")->AsString(), "");
  EXPECT_EQ(verses.FieldByName("CATEGORY3")->AsString(), "Peace");
  // NIV holds the rich editor's RTF around the typed words, so only containment is checked.
  EXPECT_NE(verses.FieldByName("NIV")->AsString().find("May the God of hope fill you"), std::string::npos)
      << "typed into the chosen translation";
  EXPECT_EQ(verses.FieldByName("KJV")->AsString(), "");

  // Edit: another reference for the verse that is shown.
  ASSERT_TRUE(verses.Locate("REFERENCE", "Ps 46:1", 0));
  // End puts the cursor after the existing text, so "-3" is appended to give "Ps 46:1-3".
  QTest::keyClick(form.DBEditReference, Qt::Key_End);
  QTest::keyClicks(form.DBEditReference, "-3");
  nav.BtnClick(nbPost);
  EXPECT_EQ(ListedVerses(), (Texts{"1 Thess 5:17", "John 3:16", "Phil 4:6", "Ps 46:1-3", "Rom 15:13"}));

  // Delete, after the navigator's question.
  ASSERT_TRUE(verses.Locate("REFERENCE", "John 3:16", 0));
  // The navigator asks "Delete record?" and deletes only on Yes.
  boxes_.Answers = {mrYes};
  nav.BtnClick(nbDelete);
  EXPECT_EQ(boxes_.Texts(), (Texts{"Delete record?"}));
  EXPECT_EQ(ListedVerses(), (Texts{"1 Thess 5:17", "Phil 4:6", "Ps 46:1-3", "Rom 15:13"}));

  // The library survives the data module's destruction and creation.
  RestartModule();
  EXPECT_EQ(ListedVerses(), (Texts{"1 Thess 5:17", "Phil 4:6", "Ps 46:1-3", "Rom 15:13"}));
  ASSERT_TRUE(dm_->TableVerseCategory.Locate("REFERENCE", "Rom 15:13", 0));
  EXPECT_EQ(dm_->TableVerseCategory.FieldByName("CATEGORY3")->AsString(), "Peace");
  // The categories come back in insertion order, not sorted.
  EXPECT_EQ(Column(dm_->TableCategoriesForVerses, "VERSECAT"), (Texts{"Hope", "Peace", "Love"}));
}

// ---- attach, cancel, help ----

TEST_F(VerseLibraryTest, AttachReplacesTheItemsVerseWithThePlainTextShown) {
  SeedLibrary({});
  TFormAddVerse& form = OpenDialog();
  ASSERT_TRUE(dm_->TableVerseCategory.Locate("REFERENCE", "John 3:16", 0));
  dm_->TableVerseCategory.Edit();
  dm_->TableVerseCategory.FieldByName("KJV")->SetAsString("{\\rtf1\\ansi For God so \\b loved\\b0\\par the world}");
  dm_->TableVerseCategory.Post();
  // Shown first, so the check that the dialog is hidden after attaching means something.
  form.show();
  form.ButtonAttachVerse->click();
  EXPECT_EQ(dm_->TablePrayers.State(), dsBrowse);
  EXPECT_EQ(Verses("VERSES"), "For God so loved\r\nthe world");
  EXPECT_EQ(main_.ButtonsEnabled, std::vector<bool>{true});
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.isVisible());
  // In memory only until shut-down; then in journal.bin.
  RestartModule();
  dm_->TablePrayers.First();
  EXPECT_EQ(Verses("VERSES"), "For God so loved\r\nthe world");
  EXPECT_EQ(Verses("REQUST_TXT"), "Healing for Mum");
}

// An appended verse with no text disables attaching; the click handler is called directly, past
// the disabled button, and only reports the problem.
TEST_F(VerseLibraryTest, AttachWithNoVerseShownWritesNothing) {
  SeedLibrary({});
  TFormAddVerse& form = OpenDialog();
  dm_->TableVerseCategory.Append();  // a new verse without text
  EXPECT_FALSE(form.ButtonAttachVerse->isEnabled());
  boxes_.Answers = {mrOk};
  form.ButtonAttachVerseClick();
  EXPECT_EQ(boxes_.Texts(), (Texts{"No verse is selected."}));
  EXPECT_EQ(Verses("VERSES"), "An old verse");
  EXPECT_TRUE(main_.ButtonsEnabled.empty());
}

// With no prayer item, attaching appends none and switches the main window's buttons off.
TEST_F(VerseLibraryTest, AttachWithNoPrayerItemAppendsNoItem) {
  StartModule();
  dm_->TableVerseCategory.Append();
  dm_->TableVerseCategory.FieldByName("KJV")->SetAsString("Jesus wept.");
  dm_->TableVerseCategory.Post();
  TFormAddVerse& form = OpenDialog();
  form.ButtonAttachVerseClick();
  EXPECT_EQ(dm_->TablePrayers.RecordCount(), 0);
  EXPECT_EQ(main_.ButtonsEnabled, std::vector<bool>{false});
}

// Each pass opens a new dialog and cancels; the buttons follow whether the main window's verse
// editor has text: "" gives false, "Jesus wept." gives true.
TEST_F(VerseLibraryTest, CancelSetsTheVerseButtonsFromTheVerseEditor) {
  SeedLibrary({});
  for (const char* text : {"", "Jesus wept."}) {
    main_.VerseText = text;
    TFormAddVerse& form = OpenDialog();
    form.ButtonCancelAttachVerse->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
  EXPECT_EQ(main_.ButtonsEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(Verses("VERSES"), "An old verse");
}

// The window must be active for setFocus to make an editor the active one that the popup commands
// act on.
TEST_F(VerseLibraryTest, PopupCommandsGoToTheActiveEditorAndStartEditing) {
  SeedLibrary({});
  TFormAddVerse& form = OpenDialog();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

  form.DBEditReference->setFocus();
  form.DBEditReference->selectAll();
  QApplication::clipboard()->setText("1 Thess 5:16-18");
  // Pasting over the selected reference replaces it and puts the verse table into edit state.
  form.Paste1Click();
  EXPECT_EQ(dm_->TableVerseCategory.State(), dsEdit);
  EXPECT_EQ(form.DBEditReference->text(), "1 Thess 5:16-18");

  form.DBRichVerse->setFocus();
  form.DBRichVerse->selectAll();
  form.Copy1Click();
  EXPECT_EQ(QApplication::clipboard()->text(), "Pray without ceasing");
  // Cutting the whole verse empties the editor, which disables attaching.
  form.Cut1Click();
  EXPECT_EQ(form.DBRichVerse->toPlainText(), "");
  EXPECT_FALSE(form.ButtonAttachVerse->isEnabled());
  form.DBNavigatorVerse->BtnClick(nbPost);
  // The new reference "1 Thess 5:16-18" sorts first in place of "1 Thess 5:17".
  EXPECT_EQ(ListedVerses(), (Texts{"1 Thess 5:16-18", "John 3:16", "Phil 4:6", "Ps 46:1"}));
  ASSERT_TRUE(dm_->TableVerseCategory.Locate("REFERENCE", "1 Thess 5:16-18", 0));
  EXPECT_EQ(RtfToPlainText(dm_->TableVerseCategory.FieldByName("KJV")->AsString()), "");
  EXPECT_EQ(form.PopupMenu1->actions().size(), 3);
  EXPECT_EQ(form.Cut1->shortcut(), QKeySequence("Ctrl+X"));
}

// One help request, for topic 80, in a normal window.
TEST_F(VerseLibraryTest, HelpOpensItsTopic) {
  SeedLibrary({});
  OpenDialog().ButtonHelp->click();
  ASSERT_EQ(help_.Requests.size(), 1u);
  EXPECT_EQ(help_.Requests[0].Topic, 80);
  EXPECT_EQ(help_.Requests[0].Window, THelpWindow::Normal);
}

}  // namespace
}  // namespace orisonary
