// The to-do list: items of each user with their fields, the files they live
// in (rewritten after every change, never over a file that failed to load),
// the category list, printing, the memo panel's sizes, and the hand-over of
// an item to a new prayer request.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QStyle>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataModule.h"
#include "app/forms/FormGridReport.h"
#include "app/forms/Formtodo.h"
#include "app/program/WindowLinks.h"
#include "app/data/TodoTables.h"
#include "app_test_support.h"
#include "controls/DbEdits.h"
#include "controls/PanelPictures.h"
#include "controls/DbGrid.h"
#include "controls/FileDialogs.h"
#include "controls/HelpViewer.h"
#include "controls/MessageBoxes.h"
#include "platform/MyUnit.h"
#include "support/print_oracles.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"

namespace orisonary {
namespace {

using apptest::Column;
using apptest::Exists;
using apptest::ReadFileBytes;
using apptest::WriteFileBytes;
using testsupport::TScriptedBoxes;
using Texts = std::vector<std::string>;

class TRecordingRequestDialog : public TTodoRequestDialog {
 public:
  void ShowFromTodo(const std::string& text) override { Texts.push_back(text); }
  std::vector<std::string> Texts;
};

// Keeps the header and the rows of the visible columns each print saw.
class TRecordingPrinter : public TTodoPrinter {
 public:
  void PrintTodoGrid(TDBGrid& grid, const QString& headerText, const QString& exportFileName) override {
    Header = headerText.toStdString();
    ExportFile = exportFileName.toStdString();
    Titles.clear();
    Rows.clear();
    TDbGridModel& m = grid.Model();
    for (int c = 0; c < m.columnCount(); ++c)
      if (!grid.isColumnHidden(c)) Titles.push_back(m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    for (int r = 0; r < m.rowCount(); ++r) Rows.push_back(m.data(m.index(r, 2), Qt::DisplayRole).toString().toStdString());
    ++Prints;
  }
  std::string Header, ExportFile;
  Texts Titles, Rows;
  int Prints = 0;
};

// A save dialog that takes the offered name in the offered folder.
class TAcceptingSave : public TFileDialogs {
 public:
  QString OpenFileName(QWidget*, const TFileDialogRequest&) override { return {}; }
  QString SaveFileName(QWidget*, const TFileDialogRequest& request) override {
    const std::filesystem::path offered(request.FileName.toStdString());
    Chosen.push_back(offered.is_absolute() ? offered.string() : (request.InitialDir.toStdString() / offered).string());
    return QString::fromStdString(Chosen.back());
  }
  QString SelectDirectory(QWidget*, const QString&) override { return {}; }
  std::vector<std::string> Chosen;
};

struct TTodo {
  const char* Item;
  int Priority = 3;
  double Due = 0;  // 0: no date
  const char* Category = "";
  bool Done = false;
  bool Print = false;
  const char* Notes = "";
  const char* Progress = "";
};

class TodoTest : public apptest::ProgramFolderTest {
 protected:
  TodoTest() {
    qttest::EnsureQtApplication();
    MakeDataFolder();
    module_.CurrentUser = "ann";
  }

  std::unique_ptr<TFormtodo> Open(const std::string& user = "ann") {
    module_.CurrentUser = user;
    auto form = std::make_unique<TFormtodo>(module_, &request_, &printer_);
    form->FormActivate();
    return form;
  }

  // Shows Form at the size the grid tests lay out for, as the active window,
  // so that clicks and keys reach it as a user's do.
  static void ShowActive(TFormtodo& form) {
    form.resize(804, 556);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  // Enters an item through Insert Item and Post Item.
  static void Add(TFormtodo& form, const TTodo& todo) {
    form.BitBtnAddItemClick();
    TvyrMemTable& t = form.Tables().Table1;
    t.FieldByName("ITEM")->SetAsString(todo.Item);
    t.FieldByName("PRIORITY")->SetAsInteger(todo.Priority);
    if (todo.Due != 0) t.FieldByName("DATEDUE")->SetAsDateTime(todo.Due);
    t.FieldByName("CATEGORY")->SetAsString(todo.Category);
    t.FieldByName("DONE")->SetAsBoolean(todo.Done);
    t.FieldByName("PRINT")->SetAsBoolean(todo.Print);
    t.FieldByName("NOTES")->SetAsString(todo.Notes);
    t.FieldByName("PROGRESS")->SetAsString(todo.Progress);
    form.BitBtnPostClick();
  }

  static Texts Items(TFormtodo& form) { return Column(form.Tables().Table1, "ITEM"); }

  // Every record of todo.bin as "user:item", read by a table of its own.
  Texts FileItems() {
    TvyrMemTable t;
    t.LoadFromFile(TodoFile());
    Texts items;
    for (t.First(); !t.Eof(); t.Next())
      items.push_back(t.FieldByName("USER")->AsString() + ":" + t.FieldByName("ITEM")->AsString());
    return items;
  }

  std::string TodoFile() const { return Data() + "todo.bin"; }
  std::string CategoryFile() const { return Data() + "TodoCat.bin"; }

  TDataModule1 module_;
  TScriptedBoxes boxes_;
  testsupport::ScopedMessageBoxes installed_boxes_{boxes_};
  TRecordingRequestDialog request_;
  TRecordingPrinter printer_;
};

// ---- items and users ----

TEST_F(TodoTest, EachUserSeesOnlyTheirOwnItemsAndEverySaveKeepsBoth) {
  {
    auto ann = Open("ann");
    Add(*ann, {"Pay rent", 1});
    Add(*ann, {"Call Jim", 2});
    ann->FormClose();
  }
  {
    auto bob = Open("bob");
    EXPECT_EQ(Items(*bob), Texts{});
    Add(*bob, {"Mow lawn", 4});
    bob->FormClose();
  }
  auto ann = Open("ann");
  EXPECT_EQ(Items(*ann), (Texts{"Pay rent", "Call Jim"}));
  EXPECT_EQ(FileItems().size(), 3u);
  Add(*ann, {"Buy bread", 5});
  // The save after that post wrote bob's item too.
  EXPECT_EQ(FileItems(), (Texts{"ann:Pay rent", "ann:Call Jim", "bob:Mow lawn", "ann:Buy bread"}));
}

TEST_F(TodoTest, EveryFieldSurvivesCloseAndReopen) {
  const TDateTime due = EncodeDate(2025, 3, 7);
  {
    auto form = Open();
    Add(*form, {"Caf\xE9 visit", 2, due, "Church", true, true, "Bring cake", "Phoned twice"});
    form->FormClose();
  }
  auto form = Open();
  TvyrMemTable& t = form->Tables().Table1;
  ASSERT_EQ(t.RecordCount(), 1);
  t.First();
  EXPECT_EQ(t.FieldByName("ITEM")->AsString(), "Caf\xE9 visit");
  EXPECT_EQ(t.FieldByName("PRIORITY")->AsInteger(), 2);
  EXPECT_EQ(t.FieldByName("DATEDUE")->AsDateTime(), due);
  EXPECT_EQ(t.FieldByName("CATEGORY")->AsString(), "Church");
  EXPECT_TRUE(t.FieldByName("DONE")->AsBoolean());
  EXPECT_TRUE(t.FieldByName("PRINT")->AsBoolean());
  EXPECT_EQ(t.FieldByName("NOTES")->AsString(), "Bring cake");
  EXPECT_EQ(t.FieldByName("PROGRESS")->AsString(), "Phoned twice");
  EXPECT_EQ(t.FieldByName("USER")->AsString(), "ann");
}

TEST_F(TodoTest, AnEditIsInTheFileAsSoonAsItIsPosted) {
  auto form = Open();
  Add(*form, {"Pay rent"});
  TvyrMemTable& t = form->Tables().Table1;
  t.Edit();
  t.FieldByName("ITEM")->SetAsString("Pay rent today");
  EXPECT_TRUE(form->BitBtnPost->isEnabled());
  form->BitBtnPostClick();
  EXPECT_FALSE(form->BitBtnPost->isEnabled());
  EXPECT_FALSE(form->BitBtnCancelChanges->isEnabled());
  EXPECT_EQ(FileItems(), Texts{"ann:Pay rent today"});

  t.Edit();
  t.FieldByName("ITEM")->SetAsString("Never mind");
  form->BitBtnCancelChangesClick();
  EXPECT_EQ(Items(*form), Texts{"Pay rent today"});
}

// A record that came in by another path still belongs to whoever posts it.
TEST_F(TodoTest, PostStampsTheSignedInUser) {
  auto form = Open("ann");
  TvyrMemTable& t = form->Tables().Table1;
  t.Append();
  t.FieldByName("ITEM")->SetAsString("Foreign");
  t.FieldByName("USER")->SetAsString("mallory");
  t.Post();
  EXPECT_EQ(FileItems(), Texts{"ann:Foreign"});
}

TEST_F(TodoTest, DeleteItemAsksFirst) {
  auto form = Open();
  form->BitBtnDeleteClick();  // empty list: no question
  EXPECT_TRUE(boxes_.Shown.empty());
  Add(*form, {"Keep me"});
  boxes_.Answers = {mrNo};
  form->BitBtnDeleteClick();
  EXPECT_EQ(Items(*form), Texts{"Keep me"});
  EXPECT_EQ(boxes_.Texts(), Texts{"Are you sure you want to delete this item from your to do list?"});
  boxes_.Answers = {mrYes};
  form->BitBtnDeleteClick();
  EXPECT_EQ(Items(*form), Texts{});
  EXPECT_EQ(FileItems(), Texts{});
}

TEST_F(TodoTest, DeleteDoneItemsTakesConsecutiveDoneItemsAndNoOtherUsers) {
  {
    auto bob = Open("bob");
    Add(*bob, {"Bob done", 1, 0, "", true});
    bob->FormClose();
  }
  auto ann = Open("ann");
  Add(*ann, {"A", 1, 0, "", true});
  Add(*ann, {"B", 2, 0, "", true});
  Add(*ann, {"C", 3, 0, "", false});
  Add(*ann, {"D", 4, 0, "", true});
  Add(*ann, {"E", 5, 0, "", true});
  ann->BitBtnDeleteDoneClick();
  EXPECT_EQ(Items(*ann), Texts{"C"});
  EXPECT_EQ(FileItems(), (Texts{"bob:Bob done", "ann:C"}));
  EXPECT_TRUE(boxes_.Shown.empty());
}

// What user removal does with the list.
TEST_F(TodoTest, RemovingAUserDeletesAllTheirItemsOnly) {
  auto form = Open("ann");
  Add(*form, {"Ann 1"});
  module_.CurrentUser = "bob";
  Add(*form, {"Bob 1"});
  Add(*form, {"Bob 2"});
  EXPECT_EQ(form->Tables().DeleteItemsOfUser("bob"), 2);
  EXPECT_EQ(FileItems(), Texts{"ann:Ann 1"});
}

// ---- sorting ----

TEST_F(TodoTest, TitleClicksSortOnlyBySortingColumns) {
  auto form = Open();
  Add(*form, {"Beta", 1});
  Add(*form, {"Alpha", 3});
  Add(*form, {"Gamma", 2});
  form->DBGrid1TitleBtnClick(2);
  EXPECT_EQ(Items(*form), (Texts{"Alpha", "Beta", "Gamma"}));
  EXPECT_TRUE(form->DBGrid1->Model().Column(2).TitleBold);
  EXPECT_FALSE(form->DBGrid1->Model().Column(3).TitleBold);
  for (int column : {1, 6, 7}) {
    form->DBGrid1TitleBtnClick(column);
    EXPECT_EQ(Items(*form), (Texts{"Alpha", "Beta", "Gamma"})) << column;
    EXPECT_TRUE(form->DBGrid1->Model().Column(2).TitleBold) << column;
    EXPECT_FALSE(form->DBGrid1->Model().Column(column).TitleBold) << column;
  }
  form->DBGrid1TitleBtnClick(3);
  EXPECT_EQ(Items(*form), (Texts{"Beta", "Gamma", "Alpha"}));
}

// ---- damaged files ----

struct TDamage {
  const char* Name;
  std::string (*Damage)(const std::string& good);
};

const TDamage kDamages[] = {
    {"Garbage", [](const std::string&) { return std::string("not a table stream at all"); }},
    {"Empty", [](const std::string&) { return std::string(); }},
    {"Truncated", [](const std::string& g) { return g.substr(0, g.size() / 2); }},
    {"CutAtTheEnd", [](const std::string& g) { return g.substr(0, g.size() - 3); }},
};

class DamagedTodoTest : public TodoTest, public ::testing::WithParamInterface<TDamage> {};

TEST_P(DamagedTodoTest, ItemFileIsReportedAndNeverSavedOver) {
  {
    auto form = Open();
    Add(*form, {"Pay rent"});
    form->BitBtnTODOCATEGORIESClick();
    form->EditNewCategory->setText("Home");
    form->ButtonAddCategoryClick();
    form->FormClose();
  }
  const std::string damaged = GetParam().Damage(ReadFileBytes(TodoFile()));
  WriteFileBytes(TodoFile(), damaged);
  const std::string categories = ReadFileBytes(CategoryFile());
  {
    auto form = Open();
    ASSERT_EQ(boxes_.Shown.size(), 1u);
    EXPECT_FALSE(form->Tables().ItemsLoaded());
    EXPECT_FALSE(form->Tables().Table1.Active());
    EXPECT_FALSE(form->ToolBar1->isEnabled());
    form->Tables().SaveItems();
    form->BitBtnDeleteDone->click();
    form->BitBtnAddItem->click();
    form->FormClose();
  }
  EXPECT_EQ(ReadFileBytes(TodoFile()), damaged);
  EXPECT_EQ(ReadFileBytes(CategoryFile()), categories);
}

// User removal on a list that could not be read fails instead of writing
// a list without the other users' items.
TEST_F(TodoTest, RemovingAUserFromADamagedListChangesNothing) {
  WriteFileBytes(TodoFile(), "damaged");
  auto form = Open();
  EXPECT_THROW(form->Tables().DeleteItemsOfUser("bob"), Exception);
  form->FormClose();
  EXPECT_EQ(ReadFileBytes(TodoFile()), "damaged");
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedTodoTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<TDamage>& info) { return info.param.Name; });

TEST_F(TodoTest, DamagedCategoryFileIsKeptWhileItemsStillSave) {
  WriteFileBytes(CategoryFile(), "garbage");
  {
    auto form = Open();
    EXPECT_EQ(boxes_.Shown.size(), 1u);
    EXPECT_TRUE(form->Tables().ItemsLoaded());
    EXPECT_FALSE(form->Tables().CategoriesLoaded());
    EXPECT_FALSE(form->BitBtnTODOCATEGORIES->isEnabled());
    Add(*form, {"Still saved"});
    form->FormClose();
  }
  EXPECT_EQ(ReadFileBytes(CategoryFile()), "garbage");
  EXPECT_EQ(FileItems(), Texts{"ann:Still saved"});
}

// A table stream of some other table is no to-do list.
TEST_F(TodoTest, ItemFileWithoutTheListsFieldsIsNotSavedOver) {
  {
    TvyrMemTable other;
    other.FieldDefs().Add("NAME", ftString, 10);
    other.Open();
    other.Append();
    other.FieldByName("NAME")->SetAsString("x");
    other.Post();
    other.SaveToFile(TodoFile());
  }
  const std::string before = ReadFileBytes(TodoFile());
  {
    auto form = Open();
    EXPECT_FALSE(form->Tables().ItemsLoaded());
    form->FormClose();
  }
  EXPECT_EQ(ReadFileBytes(TodoFile()), before);
}

// ---- categories ----

TEST_F(TodoTest, CategoriesAreAddedOnceAndDeletedOnlyOnYes) {
  {
    auto form = Open();
    form->BitBtnTODOCATEGORIESClick();
    EXPECT_TRUE(form->PanelToDoCat->isVisibleTo(form.get()));
    EXPECT_FALSE(form->ToolBar1->isEnabled());
    for (const char* name : {"Work", "home", "WORK"}) {
      form->EditNewCategory->setText(name);
      EXPECT_TRUE(form->ButtonAddCategory->isEnabled());
      form->ButtonAddCategoryClick();
      EXPECT_TRUE(form->EditNewCategory->text().isEmpty());
    }
    EXPECT_EQ(boxes_.Texts(), Texts{"That category already exists."});
    EXPECT_EQ(form->Tables().Categories(), (Texts{"home", "Work"}));
    Add(*form, {"Report", 3, 0, "Work"});

    form->ListBoxToDoCategory->setCurrentRow(1);
    form->ListBoxToDoCategoryClick();
    ASSERT_TRUE(form->ButtonDeleteCategory->isEnabled());
    boxes_.Answers = {mrNo};
    form->ButtonDeleteCategoryClick();
    EXPECT_EQ(form->Tables().Categories(), (Texts{"home", "Work"}));
    EXPECT_EQ(boxes_.LastText(), "Do you want to delte category Work?");
    boxes_.Answers = {mrYes};
    form->ButtonDeleteCategoryClick();
    EXPECT_EQ(form->Tables().Categories(), Texts{"home"});
    EXPECT_EQ(form->ListBoxToDoCategory->count(), 1);
    EXPECT_EQ(Column(form->Tables().Table1, "CATEGORY"), Texts{"Work"}) << "items keep their category text";
    form->BitBtn3Click();
    EXPECT_TRUE(form->ToolBar1->isEnabled());
    form->FormClose();
  }
  auto form = Open();
  ASSERT_EQ(form->ListBoxToDoCategory->count(), 1);
  EXPECT_EQ(form->ListBoxToDoCategory->item(0)->text(), "home");
}

TEST_F(TodoTest, EmptyCategoryFileGivesAnEmptyList) {
  {
    auto form = Open();
    form->FormClose();
  }
  ASSERT_TRUE(Exists(CategoryFile()));
  auto form = Open();
  EXPECT_EQ(form->ListBoxToDoCategory->count(), 0);
  EXPECT_TRUE(boxes_.Shown.empty());
}

// ---- the priority list ----

// The texts a drop-down editor of the grid offers for Column of row 0.
Texts DropDownEntries(TFormtodo& form, int column) {
  QStyleOptionViewItem option;
  const QModelIndex index = form.DBGrid1->Model().index(0, column);
  std::unique_ptr<QWidget> editor(form.DBGrid1->itemDelegate()->createEditor(form.DBGrid1->viewport(), option, index));
  auto* box = qobject_cast<QComboBox*>(editor.get());
  Texts entries;
  if (box)
    for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
  return entries;
}

TEST_F(TodoTest, PriorityListHoldsFiveToOneOnceHoweverOftenActivated) {
  auto form = Open();
  Add(*form, {"Pay rent", 2});
  form->FormActivate();
  form->FormActivate();
  EXPECT_EQ(Column(form->Tables().Table3, "PRIORITY"), (Texts{"5", "4", "3", "2", "1"}));
  EXPECT_EQ(DropDownEntries(*form, 3), (Texts{"5", "4", "3", "2", "1"}));
}

// The close buttons of the two panels show the red cross picture, not a
// letter; every tool of the bar has its picture.
TEST_F(TodoTest, CloseButtonsAndToolsShowPictures) {
  auto form = Open();
  for (QPushButton* close : {form->BitBtn3, form->BitBtnClosePrintTodo}) {
    EXPECT_EQ(close->text(), "") << close->objectName().toStdString();
    EXPECT_EQ(close->icon().pixmap(16, 16).toImage(), ButtonPicture("CLOSE").toImage())
        << close->objectName().toStdString();
  }
  for (QAbstractButton* tool : {form->BitBtnAddItem, form->BitBtnDelete, form->BitBtnPost, form->BitBtnCancelChanges,
                            form->BitBtnMakePrayerItem, form->BitBtnDeleteDone, form->BitBtnTODOCATEGORIES,
                            form->BitBtnPrint})
    EXPECT_FALSE(tool->icon().isNull()) << tool->objectName().toStdString();
}

// The category cell keeps showing a category deleted from the list.
TEST_F(TodoTest, CategoryDropDownOffersTheListAndTheCellKeepsItsText) {
  auto form = Open();
  for (const char* name : {"Work", "Home"}) {
    form->EditNewCategory->setText(name);
    form->ButtonAddCategoryClick();
  }
  Add(*form, {"Report", 3, 0, "Gone"});
  EXPECT_EQ(DropDownEntries(*form, 5), (Texts{"Home", "Work"}));
  const QModelIndex cell = form->DBGrid1->Model().index(0, 5);
  EXPECT_EQ(form->DBGrid1->Model().data(cell, Qt::DisplayRole).toString(), "Gone");
  EXPECT_EQ(form->DBGrid1->Model().data(form->DBGrid1->Model().index(0, 3), Qt::DisplayRole).toString(), "3");
}

TEST_F(TodoTest, DueDateEditorIgnoresTheTodayKey) {
  auto form = Open();
  Add(*form, {"Pay rent"});
  QStyleOptionViewItem option;
  const QModelIndex index = form->DBGrid1->Model().index(0, 4);
  std::unique_ptr<QWidget> editor(form->DBGrid1->itemDelegate()->createEditor(form->DBGrid1->viewport(), option, index));
  auto* date = qobject_cast<TDateEdit*>(editor.get());
  ASSERT_NE(date, nullptr);
  for (char key : {'t', 'T'}) {
    QTest::keyClick(date, key);
    EXPECT_EQ(date->text(), "") << key;
  }
  QTest::keyClicks(date, "3/7/2025");
  EXPECT_EQ(date->text(), "3/7/2025");
}

// ---- memo panel sizes ----

struct TMemoCase {
  int Lines;
  int LineHeight;
  TTodoMemoPanelLayout Expected;
};

// In the form's font (13 pixels a line) and in larger ones, whose lines
// the memo must show as well.
TEST(TodoMemoPanelLayoutTest, FollowsTheLineCountAndTheLineHeight) {
  const TMemoCase cases[] = {
      {0, 13, {18, 18, false, false, 0}},    {1, 13, {18, 18, false, false, 0}},
      {2, 13, {50, 33, false, true, 32}},    {19, 13, {271, 254, false, true, 253}},
      {20, 13, {274, 257, true, true, 256}}, {30, 13, {274, 257, true, true, 256}},
      {1, 14, {18, 18, false, false, 0}},    {1, 17, {21, 21, false, false, 0}},
      {5, 17, {109, 92, false, true, 91}},   {14, 17, {262, 245, false, true, 244}},
      {15, 17, {274, 257, true, true, 256}},
  };
  for (const TMemoCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Lines) + " lines of " + std::to_string(c.LineHeight));
    const TTodoMemoPanelLayout got = TodoMemoPanelLayout(c.Lines, c.LineHeight);
    EXPECT_EQ(got.PanelHeight, c.Expected.PanelHeight) << c.Lines;
    EXPECT_EQ(got.MemoHeight, c.Expected.MemoHeight) << c.Lines;
    EXPECT_EQ(got.VerticalScrollBar, c.Expected.VerticalScrollBar) << c.Lines;
    EXPECT_EQ(got.ButtonsShown, c.Expected.ButtonsShown) << c.Lines;
    if (c.Expected.ButtonsShown) {
      EXPECT_EQ(got.ButtonTop, c.Expected.ButtonTop) << c.Lines;
    }
  }
}

TEST_F(TodoTest, MemoPanelOpensOverTextColumnsOnly) {
  auto form = Open();
  Add(*form, {"One line", 1, 0, "", false, false, "a\nb\nc"});
  form->DBGrid1DrawColumnCell(0, 3);
  EXPECT_FALSE(form->Panel1->isVisibleTo(form.get()));
  form->DBGrid1DrawColumnCell(0, 6);
  EXPECT_TRUE(form->Panel1->isVisibleTo(form.get()));
  const QFontMetrics metrics(form->DBTodoMemo->font());
  EXPECT_EQ(form->Panel1->height(), 3 * std::max(metrics.height(), metrics.lineSpacing()) + 24);
  form->Button2Click();
  EXPECT_EQ(form->Panel1->size(), QSize(230, 255));
  form->UpdateDbToDoMemo();
  EXPECT_EQ(form->Panel1->size(), QSize(230, 255)) << "the large panel keeps its size";
  form->Button1Click();
  EXPECT_FALSE(form->Panel1->isVisibleTo(form.get()));
  EXPECT_FALSE(form->LargeEditMode);
}

// Typing on a text cell goes into the memo panel over it, where it can be
// seen (the "Large" button never covers it); the first key puts the item in
// edit state, so the first Post Item posts; the panel goes with the post.
TEST_F(TodoTest, TypingOnATextCellShowsInTheMemoAndOnePostStoresIt) {
  auto form = Open();
  form->resize(804, 556);
  form->show();
  Add(*form, {"Pray", 2});
  TvyrMemTable& t = form->Tables().Table1;
  for (int column : {2, 6}) {
    SCOPED_TRACE(column);
    form->DBGrid1->setFocus();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->Model().index(0, column));
    ASSERT_TRUE(form->Panel1->isVisibleTo(form.get()));
    QTest::keyClicks(form->DBGrid1, " daily");
    EXPECT_EQ(form->DBGrid1->viewport()->findChild<QLineEdit*>(), nullptr) << "no editor under the panel";
    const QString expected = column == 2 ? "Pray daily" : " daily";
    EXPECT_EQ(form->DBTodoMemo->toPlainText(), expected);
    EXPECT_EQ(t.State(), dsEdit);
    EXPECT_TRUE(form->BitBtnPost->isEnabled());
    // Nothing of the panel lies over the memo's text.
    for (QPushButton* b : {form->Button1, form->Button2}) {
      if (b->isVisibleTo(form->Panel1)) {
        EXPECT_FALSE(b->geometry().intersects(form->DBTodoMemo->geometry())) << b->objectName().toStdString();
      }
    }
    form->BitBtnPost->click();
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_FALSE(form->Panel1->isVisibleTo(form.get()));
  }
  EXPECT_EQ(t.FieldByName("ITEM")->AsString(), "Pray daily");
  EXPECT_EQ(t.FieldByName("NOTES")->AsString(), " daily");
  EXPECT_EQ(FileItems(), Texts{"ann:Pray daily"});
}

// Over each text cell the memo is as wide as the panel over the cell less
// 2 pixels, one line or many, with "&Large" and "&Close" under a long
// text and beside a short one; its lines are counted at that width, not at
// the width of the column the panel was over before (a later recount keeps
// the panel's height), so a long note wraps as its column is wide.
TEST_F(TodoTest, MemoOverATextCellIsAsWideAsTheCell) {
  const char* kLong = "Ask the elders about the harvest supper and the hall keys before Sunday after the service";
  auto form = Open();
  form->resize(1000, 556);
  form->show();
  Add(*form, {kLong, 1, 0, "", false, false, kLong, kLong});
  Add(*form, {"Short", 2, 0, "", false, false, "Short", "Short"});
  TDBGrid& grid = *form->DBGrid1;
  for (int row : {0, 1}) {
    const bool longText = grid.Model().data(grid.Model().index(row, 2), Qt::DisplayRole).toString() == kLong;
    for (int column : {2, 6, 7}) {
      SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column));
      grid.setCurrentIndex(grid.Model().index(row, column));  // the panel leaves the column before
      ASSERT_TRUE(form->Panel1->isVisibleTo(form.get()));
      const QRect cell = grid.visualRect(grid.Model().index(row, column));
      EXPECT_EQ(form->DBTodoMemo->width(), cell.width() + 1);
      EXPECT_EQ(form->Button1->isVisibleTo(form->Panel1), longText);
      for (QPushButton* b : {form->Button1, form->Button2}) {
        if (!b->isVisibleTo(form->Panel1)) continue;
        const QRect memo = form->DBTodoMemo->geometry();
        // Under the text (the memo's last pixel row is its frame), or beside it.
        EXPECT_TRUE(longText ? b->y() >= memo.bottom() : b->x() > memo.right()) << b->objectName().toStdString();
      }
      const int height = form->Panel1->height();
      EXPECT_EQ(height > 18, longText);
      QApplication::processEvents();
      form->DBTodoMemoKeyUp();
      EXPECT_EQ(form->Panel1->height(), height) << "the lines were first counted at another width";
    }
  }
}

// One click on the text cell of a row that is not the current one: what is
// typed next shows in the memo over that cell and is stored in that row,
// wherever the focus was (the grid, or the memo of the row before).
TEST_F(TodoTest, TypingAfterOneClickOnAnotherRowsCellGoesIntoThatCell) {
  for (const bool fromMemo : {false, true}) {
    SCOPED_TRACE(fromMemo);
    std::filesystem::remove(TodoFile());
    auto form = Open();
    ASSERT_NO_FATAL_FAILURE(ShowActive(*form));
    Add(*form, {"First", 1});
    Add(*form, {"Second", 2});
    TDBGrid& grid = *form->DBGrid1;
    const QModelIndex second = grid.Model().index(1, 2);
    if (fromMemo) {
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(second).center());
      ASSERT_TRUE(form->Panel1->isVisible());
      QTest::mouseClick(form->DBTodoMemo->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
      ASSERT_EQ(QApplication::focusWidget(), form->DBTodoMemo);
    } else {
      grid.setFocus();
      grid.setCurrentIndex(second);
    }
    const QModelIndex first = grid.Model().index(0, 2);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(first).center());
    ASSERT_TRUE(form->Panel1->isVisible());
    EXPECT_EQ(form->DBTodoMemo->toPlainText(), "First");
    QTest::keyClicks(QApplication::focusWidget(), "ZZZ");
    EXPECT_EQ(form->DBTodoMemo->toPlainText(), "FirstZZZ");
    ASSERT_TRUE(form->BitBtnPost->isEnabled());
    form->BitBtnPost->click();
    EXPECT_EQ(Items(*form), (Texts{"FirstZZZ", "Second"}));
    EXPECT_EQ(FileItems(), (Texts{"ann:FirstZZZ", "ann:Second"}));
  }
}

// Post Item closes the panel over the cell it posted, which stays the
// current cell: one click on that cell, or a key typed on it, opens the
// panel again as on any other cell, and what is typed is stored.
TEST_F(TodoTest, TypingIntoTheCellJustPostedIsStored) {
  for (const bool click : {true, false}) {
    SCOPED_TRACE(click ? "one click, then typing" : "typing only");
    std::filesystem::remove(TodoFile());
    auto form = Open();
    ASSERT_NO_FATAL_FAILURE(ShowActive(*form));
    TDBGrid& grid = *form->DBGrid1;
    form->BitBtnAddItem->click();
    const QModelIndex item = grid.Model().index(0, 2);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(item).center());
    QTest::keyClicks(QApplication::focusWidget(), "Tea");
    form->BitBtnPost->click();
    ASSERT_FALSE(form->Panel1->isVisible());
    ASSERT_EQ(grid.currentIndex(), item);
    grid.setFocus();
    if (click) {
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(item).center());
      EXPECT_TRUE(form->Panel1->isVisible()) << "the click opened no panel";
    }
    QTest::keyClicks(QApplication::focusWidget(), "Jam");
    EXPECT_TRUE(form->Panel1->isVisible());
    EXPECT_EQ(form->DBTodoMemo->toPlainText(), "TeaJam");
    form->BitBtnPost->click();
    EXPECT_EQ(FileItems(), Texts{"ann:TeaJam"});
  }
}

// "&Large" turns the panel into a box 230 x 255 with "&Close" inside it,
// for a text of one line (whose panel over the cell has no buttons) as for
// a longer one; "&Close" closes the box.
TEST_F(TodoTest, TheLargeBoxHasItsCloseButtonInside) {
  auto form = Open();
  form->resize(804, 556);
  form->show();
  Add(*form, {"One line", 1, 0, "", false, false, "a\nb\nc"});
  for (const int column : {2, 6}) {
    SCOPED_TRACE(column);
    form->DBGrid1->setCurrentIndex(form->DBGrid1->Model().index(0, column));
    ASSERT_TRUE(form->Panel1->isVisible());
    EXPECT_EQ(form->Button1->isVisible(), column == 6) << "over the cell";
    form->Button2->click();
    ASSERT_EQ(form->Panel1->size(), QSize(230, 255));
    EXPECT_TRUE(form->Button1->isVisible());
    EXPECT_FALSE(form->Button2->isVisible());
    EXPECT_TRUE(form->Panel1->rect().contains(form->Button1->geometry()));
    EXPECT_FALSE(form->Button1->geometry().intersects(form->DBTodoMemo->geometry()));
    form->Button1->click();
    EXPECT_FALSE(form->Panel1->isVisible());
    EXPECT_FALSE(form->LargeEditMode);
    form->DBGrid1->setCurrentIndex(form->DBGrid1->Model().index(0, 3));
  }
}

// The memo over a cell is as high as its lines: typing at the end of a
// text that fits the panel keeps all of it in view, its first line too; a
// longer text scrolls, and typing keeps the caret's line in view wherever
// the caret is, at the start as in the middle or at the end.
TEST_F(TodoTest, TypingInTheMemoKeepsItsStartAndTheCaretsLineInView) {
  auto form = Open();
  ASSERT_NO_FATAL_FAILURE(ShowActive(*form));
  Add(*form, {"Notes", 1});
  TDBGrid& grid = *form->DBGrid1;
  TDBMemo& memo = *form->DBTodoMemo;
  const auto inView = [&memo](int position) {
    QTextCursor at(memo.document());
    at.setPosition(position);
    return memo.viewport()->rect().contains(memo.cursorRect(at));
  };
  for (const int count : {2, 5, 12, 19, 30}) {
    SCOPED_TRACE(std::to_string(count) + " lines");
    std::string notes = "Line 1";
    for (int line = 2; line <= count; ++line) notes += "\nLine " + std::to_string(line);
    form->Tables().Table1.Edit();
    form->Tables().Table1.FieldByName("NOTES")->SetAsString(notes);
    form->BitBtnPost->click();
    grid.setCurrentIndex(grid.Model().index(0, 3));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.Model().index(0, 6)).center());
    ASSERT_TRUE(form->Panel1->isVisible());
    // The first key typed on the cell goes to the end of its text.
    QTest::keyClicks(&grid, "x");
    ASSERT_EQ(QApplication::focusWidget(), &memo);
    QTest::keyClicks(&memo, "yz");
    QApplication::processEvents();
    EXPECT_TRUE(memo.toPlainText().endsWith("xyz"));
    EXPECT_TRUE(inView(memo.textCursor().position())) << "the caret's line is out of view";
    // Without a scroll bar the user could not bring the start back.
    if (memo.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOn) {
      EXPECT_TRUE(inView(0)) << "the first line is out of view";
    }
    for (const int line : {0, count / 2}) {
      QTextCursor cursor(memo.document()->findBlockByNumber(line));
      memo.setTextCursor(cursor);
      for (const char* typed : {"a", "b", "c"}) {
        QTest::keyClicks(&memo, typed);
        QApplication::processEvents();
        EXPECT_TRUE(inView(memo.textCursor().position())) << "line " << line << ", after \"" << typed << "\"";
      }
    }
    form->BitBtnPost->click();
  }
}

// A cell editor of the grid (priority, date, category) starts the edit as
// it opens: Post Item is there for the first click.
TEST_F(TodoTest, OpeningACellEditorEnablesPostItem) {
  auto form = Open();
  form->show();
  Add(*form, {"Pray", 2});
  ASSERT_FALSE(form->BitBtnPost->isEnabled());
  const QModelIndex date = form->DBGrid1->Model().index(0, 4);
  form->DBGrid1->setCurrentIndex(date);
  form->DBGrid1->edit(date);
  EXPECT_EQ(form->Tables().Table1.State(), dsEdit);
  EXPECT_TRUE(form->BitBtnPost->isEnabled());
}

TEST_F(TodoTest, DocumentPrintShowsTheVisibleColumnsEscaped) {
  auto form = Open();
  Add(*form, {"Fish & <chips>", 2, 0, "", false, true});
  form->BitBtnPrintClick();
  const QString html = TodoGridHtml(*form->DBGrid1, "ann's list");
  EXPECT_TRUE(html.contains("Fish &amp; &lt;chips&gt;"));
  EXPECT_TRUE(html.contains("<th>PRIORITY</th>"));
  EXPECT_FALSE(html.contains("<th>NOTES</th>"));
  EXPECT_FALSE(html.contains("<th>USER</th>"));
}

// ---- placement ----

TEST_F(TodoTest, PlacementIsKeptInMainIni) {
  {
    auto form = Open();
    form->resize(700, 500);
    form->FormClose();
  }
  EXPECT_EQ(ReadIniInteger("FormToDo", "Width", 0), 700);
  EXPECT_EQ(ReadIniInteger("FormToDo", "Height", 0), 500);
  EXPECT_GT(ReadIniInteger("FormToDo", "DBGrid1.Width", 0), 0);
  auto form = Open();
  EXPECT_EQ(form->size(), QSize(700, 500));
}

TEST_F(TodoTest, F1AsksForTheWindowsHelpTopic) {
  THelpTopicLog log;
  SetHelpViewer(&log);
  auto form = Open();
  QTest::keyClick(form.get(), Qt::Key_F1);
  SetHelpViewer(nullptr);
  ASSERT_EQ(log.Requests.size(), 1u);
  EXPECT_EQ(log.Requests[0].Topic, 16);
}

// ---- make prayer item ----

TEST_F(TodoTest, MakePrayerItemHandsTheTextToTheRequestDialogAtClose) {
  module_.DataModule1Create();
  TvyrMemTable& journal = module_.TablePrayers;
  journal.Append();
  journal.FieldByName("REQUST_TXT")->SetAsString("pending");
  auto form = Open();
  Add(*form, {"Call Jim", 1, EncodeDate(2025, 3, 7)});
  form->BitBtnMakePrayerItemClick();
  EXPECT_EQ(journal.State(), dsBrowse) << "the pending journal edit was posted";
  EXPECT_EQ(journal.RecordCount(), 1);
  EXPECT_EQ(request_.Texts, Texts{"ToDo Item Due on 3/7/2025:  Call Jim"});
  EXPECT_FALSE(form->Tables().Table1.Active()) << "the window closed";
}

TEST_F(TodoTest, MakePrayerItemWithoutDueDate) {
  module_.DataModule1Create();
  auto form = Open();
  Add(*form, {"Call Jim"});
  form->BitBtnMakePrayerItemClick();
  EXPECT_EQ(request_.Texts, Texts{"ToDo Item Due on :  Call Jim"});
}

// Without the journal (its file damaged, or never loaded) there is nowhere
// for the request to go: the command says so, and the window stays with
// nothing handed to the request dialog, now or at its close.
TEST_F(TodoTest, MakePrayerItemWithoutTheJournalSaysSoAndDoesNothing) {
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "damaged journal" : "journal never loaded");
    TDataModule1 module;
    module.CurrentUser = "ann";
    if (damaged) {
      WriteFileBytes(Data() + "journal.bin", "@LHC damaged");
      EXPECT_THROW(module.DataModule1Create(), ETableLoadError);
    }
    ASSERT_FALSE(module.TablePrayers.Active());
    boxes_.Shown.clear();
    request_.Texts.clear();
    {
      TFormtodo form(module, &request_, &printer_);
      form.FormActivate();
      Add(form, {"Call Jim", 1, EncodeDate(2025, 3, 7)});
      form.BitBtnMakePrayerItemClick();
      ASSERT_EQ(boxes_.Shown.size(), 1u);
      EXPECT_EQ(boxes_.Shown[0].Text.rfind("The journal is not open", 0), 0u) << boxes_.Shown[0].Text;
      if (damaged) {
        EXPECT_NE(boxes_.Shown[0].Text.find(Data() + "journal.bin"), std::string::npos);
      }
      EXPECT_TRUE(form.Tables().Table1.Active()) << "the window stays";
      EXPECT_EQ(Items(form), Texts{"Call Jim"});
      form.FormClose();
    }
    EXPECT_TRUE(request_.Texts.empty()) << "no request was started";
    if (damaged) {
      EXPECT_EQ(ReadFileBytes(Data() + "journal.bin"), "@LHC damaged");
    }
    std::filesystem::remove(Data() + "journal.bin");
    std::filesystem::remove(TodoFile());
  }
}

TEST_F(TodoTest, AnOrdinaryCloseBringsUpNoRequest) {
  auto form = Open();
  Add(*form, {"Call Jim"});
  form->FormClose();
  EXPECT_TRUE(request_.Texts.empty());
}

// ---- printing ----

TEST_F(TodoTest, PrintSelectedAndPrintAll) {
  {
    auto bob = Open("bob");
    Add(*bob, {"Bob's", 1, 0, "", false, true});
    bob->FormClose();
  }
  auto form = Open("ann");
  Add(*form, {"First", 1});
  Add(*form, {"Second", 2});
  form->BitBtnPrintClick();
  EXPECT_FALSE(form->ToolBar1->isEnabled());
  EXPECT_TRUE(form->Tables().PrintMode);
  EXPECT_EQ(form->EditTodoPrintHeader->text().toStdString(),
            "ann's Todo List for " + DateText(Date()).toStdString());
  EXPECT_EQ(Items(*form), Texts{}) << "Print Selected with nothing marked";
  form->BtnPrintTodoClick();
  EXPECT_EQ(printer_.Rows, Texts{});
  EXPECT_EQ(printer_.Titles, (Texts{"ITEM", "PRIORITY", "DATEDUE", "CATEGORY"}));
  EXPECT_EQ(printer_.ExportFile, "TODO.xlsx");
  EXPECT_FALSE(form->Tables().PrintMode);
  EXPECT_TRUE(form->ToolBar1->isEnabled());
  EXPECT_EQ(Items(*form), (Texts{"First", "Second"}));
  EXPECT_TRUE(form->Tables().table2.Active()) << "the categories are open again";

  form->BitBtnPrintClick();
  form->RadioGroupIncludeItemsButtons->button(1)->setChecked(true);
  form->RadioGroupIncludeItemsClick();
  form->CheckBoxPriority->setChecked(false);
  form->CheckBoxPrintColumnClick(form->CheckBoxPriority);
  form->EditTodoPrintHeader->setText("Mine");
  form->BtnPrintTodoClick();
  EXPECT_EQ(printer_.Rows, (Texts{"First", "Second"}));
  EXPECT_EQ(printer_.Titles, (Texts{"ITEM", "DATEDUE", "CATEGORY"}));
  EXPECT_EQ(printer_.Header, "Mine");
  for (int c = 0; c <= 7; ++c) EXPECT_FALSE(form->DBGrid1->isColumnHidden(c)) << c;
}

TEST_F(TodoTest, MarkedItemsArePrintedWhenSelectedAndClosingThePanelShowsAll) {
  auto form = Open();
  Add(*form, {"Marked", 1, 0, "", false, true});
  Add(*form, {"Unmarked", 2});
  const int done = form->DBGrid1->columnWidth(0), print = form->DBGrid1->columnWidth(1);
  form->BitBtnPrintClick();
  EXPECT_EQ(Items(*form), Texts{"Marked"});
  form->BtnClosePrintTodoClick();
  EXPECT_FALSE(form->Tables().PrintMode);
  EXPECT_EQ(Items(*form), (Texts{"Marked", "Unmarked"}));
  EXPECT_EQ(printer_.Prints, 0);
  // The two check box columns come back as wide as they opened.
  EXPECT_EQ(form->DBGrid1->columnWidth(0), done);
  EXPECT_EQ(form->DBGrid1->columnWidth(1), print);
}

// The list's spreadsheet export, through the grid report as the program
// prints it: the name offered carries the extension of what the bytes
// written under it are.
TEST_F(TodoTest, ExportedListIsNamedForTheWorkbookItHolds) {
  TAcceptingSave dialogs;
  SetFileDialogs(&dialogs);
  TTodoGridPrinter printer;
  printer.ShowPreviewModal = [](TFormGridReport& report) {
    report.DBGridPrint1->ExportToSpreadsheet();
    report.done(0);
  };
  {
    TFormtodo form(module_, &request_, &printer);
    form.FormActivate();
    Add(form, {"Call the plumber", 1, 0, "", false, true});
    form.BitBtnPrintClick();
    form.BtnPrintTodoClick();
    form.FormClose();
  }
  SetFileDialogs(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the report frees itself
  ASSERT_EQ(dialogs.Chosen.size(), 1u);
  const std::filesystem::path file = dialogs.Chosen[0];
  EXPECT_EQ(file.filename(), "TODO.xlsx");
  EXPECT_EQ(testsupport::SpreadsheetExtensionOfBytes(file.string()), file.extension().string());
  EXPECT_NE(testsupport::XlsxContents(file.string()).find("Call the plumber"), std::string::npos);
}

// Every title of the grid fits its column at the opening size, in bold as
// a sorting title turns; the columns keep at least their widths of the form.
TEST_F(TodoTest, EveryTitleFitsItsColumn) {
  auto form = Open();
  TDBGrid& grid = *form->DBGrid1;
  QFont bold = grid.horizontalHeader()->font();
  bold.setBold(true);
  const int margin = grid.horizontalHeader()->style()->pixelMetric(QStyle::PM_HeaderMargin);
  for (int c = 0; c < kTodoColumnCount; ++c) {
    if (!kTodoColumns[c].Visible) continue;
    SCOPED_TRACE(kTodoColumns[c].Field);
    EXPECT_GE(grid.columnWidth(c), QFontMetrics(bold).horizontalAdvance(kTodoColumns[c].Field) + 2 * margin);
    EXPECT_GE(grid.columnWidth(c), kTodoColumns[c].Width);
  }
}

}  // namespace
}  // namespace orisonary
