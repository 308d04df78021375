/*
 * Checks the data-aware grid and its model against the fixture's people table. Rows come from the
 * table's filtered and sorted view, and the grid's current row and the table's cursor follow each
 * other both ways. Cell edits go through the data set and are posted when the row is left. A
 * second fixture over a 300-row table counts row reads, model resets and repainted regions, which
 * fixes what each kind of table change costs the list. Scripted message boxes answer the error
 * cases.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QLineEdit>
#include <QTest>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QFontMetrics>

#include <functional>

#include "controls/DbEdits.h"
#include "controls/DbGrid.h"
#include "controls/QtColors.h"
#include "db_fixture.h"

namespace orisonary::dbtest {
namespace {

// These are model column numbers and must match the order in which SetUp fills the column list.
enum Col { cName, cDone, cDue, cCat, cUser };

// Five columns over the people table. CAT shows the CAT_TEXT of the cats_ row whose MY_ORDER
// equals the record's CAT, and USER is hidden.
class DbGridTest : public DbControlsTest {
 protected:
  void SetUp() override {
    DbControlsTest::SetUp();
    std::vector<TDbGridColumn> columns(5);
    columns[cName].FieldName = "NAME";
    // A column without a Title shows its field name as the header, as the DUE check in the first
    // test shows.
    columns[cName].Title = "PRAYER ITEM";
    columns[cDone].FieldName = "DONE";
    columns[cDue].FieldName = "DUE";
    columns[cCat].FieldName = "CAT";
    columns[cCat].LookupSource = &cat_source_;
    columns[cCat].LookupKeyField = "MY_ORDER";
    columns[cCat].LookupListField = "CAT_TEXT";
    columns[cUser].FieldName = "USER";
    // A hidden column still has its model column, so cUser stays index 4 and only the view hides
    // it.
    columns[cUser].Visible = false;
    grid_.SetColumns(std::move(columns));
    grid_.SetDataSource(&source_);
    grid_.show();
  }

  TDbGridModel& M() { return grid_.Model(); }
  // Reads through the model's data(), the same way a view or delegate does.
  QString Cell(int row, int column, int role = Qt::DisplayRole) {
    return M().data(M().index(row, column), role).toString();
  }
  std::vector<QString> Column(int column) {
    std::vector<QString> texts;
    for (int r = 0; r < M().rowCount(); ++r) texts.push_back(Cell(r, column));
    return texts;
  }

  TDBGrid grid_;
};

// CAT values 1, 2, 3, 2, 1 look up as One, Two, Three, Two, One. Bela has no due date and shows
// empty, and DONE comes through CheckStateRole rather than text.
TEST_F(DbGridTest, ShowsEveryRecordWithTitlesAndLookups) {
  EXPECT_EQ(M().rowCount(), 5);
  EXPECT_EQ(M().headerData(cName, Qt::Horizontal, Qt::DisplayRole).toString(), "PRAYER ITEM");
  EXPECT_EQ(M().headerData(cDue, Qt::Horizontal, Qt::DisplayRole).toString(), "DUE");
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Bela", "Cora", "Dina", "Emil"}));
  EXPECT_EQ(Column(cCat), (std::vector<QString>{"One", "Two", "Three", "Two", "One"}));
  EXPECT_EQ(Cell(0, cDue), "3/1/2024");
  EXPECT_EQ(Cell(1, cDue), "");
  EXPECT_EQ(M().data(M().index(1, cDone), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(M().data(M().index(0, cDone), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_TRUE(grid_.isColumnHidden(cUser));
  EXPECT_FALSE(grid_.isColumnHidden(cName));
}

// The link works in both directions: table moves set the grid's current index, and setting the
// index moves the table's cursor.
TEST_F(DbGridTest, MovingTheTableMovesTheGridAndBack) {
  EXPECT_EQ(M().CurrentRow(), 0);
  table_.Next();
  table_.Next();
  EXPECT_EQ(M().CurrentRow(), 2);
  EXPECT_EQ(grid_.currentIndex().row(), 2);
  table_.Last();
  EXPECT_EQ(grid_.currentIndex().row(), 4);

  grid_.setCurrentIndex(M().index(1, cName));
  EXPECT_EQ(Name(), "Bela");
  EXPECT_EQ(M().CurrentRow(), 1);
}

// Only ann's records remain. Row 2 of the filtered list is Dina, so selecting it must land the
// table on Dina, not on Cora.
TEST_F(DbGridTest, ShowsTheFiltersRowsOnly) {
  table_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("USER")->AsString() == "ann"; };
  table_.SetFiltered(true);
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Cora", "Dina"}));
  grid_.setCurrentIndex(M().index(2, cName));
  EXPECT_EQ(Name(), "Dina");
  table_.SetFiltered(false);
  EXPECT_EQ(M().rowCount(), 5);
}

// The grid reads the rows it shows from the table's view; whatever the
// table shows, the grid's rows are those a walk of the table meets.
std::vector<QString> Walk(const std::vector<std::string>& names) {
  // Turns the names from a walk of the table into QStrings, so they can be compared with a grid
  // column.
  std::vector<QString> texts;
  for (const std::string& n : names) texts.push_back(QString::fromStdString(n));
  return texts;
}

// A filter whose input changes shows its new rows once the table is
// refreshed, and the grid's current row is the record the table is on.
TEST_F(DbGridTest, FollowsTheFiltersInputOnRefreshAndKeepsTheCurrentRecord) {
  std::string user = "ann";
  // The filter reads user by reference. Changing user alters the rows only once Refresh makes the
  // table apply the filter again.
  table_.OnFilterRecord = [&user](TDataSet& ds, bool& accept) {
    accept = user.empty() || ds.FieldByName("USER")->AsString() == user;
  };
  table_.SetFiltered(true);
  grid_.setCurrentIndex(M().index(2, cName));
  ASSERT_EQ(Name(), "Dina");
  user.clear();
  table_.Refresh();
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Bela", "Cora", "Dina", "Emil"}));
  // Dina was row 2 among ann's records and is row 3 in the full list, so the current row follows
  // the record rather than the row number.
  EXPECT_EQ(M().CurrentRow(), 3);
  EXPECT_EQ(grid_.currentIndex().row(), 3);
  user = "bob";
  table_.Refresh();  // Dina is hidden now: the table moves on
  // Which record the table moves on to is not fixed here, so the grid is only required to match a
  // walk of the table and its current record.
  EXPECT_EQ(Column(cName), Walk(Names()));
  EXPECT_EQ(Cell(M().CurrentRow(), cName), QString::fromStdString(Name()));
}

// A record being inserted into a filtered list sits before the row it was
// inserted at; the rows after it keep their texts.
TEST_F(DbGridTest, AnInsertedRowLeavesTheOtherRowsTheirTexts) {
  // Inserting on Cora, filtered row 1, puts a blank row at 1 and pushes Cora to row 2.
  table_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("USER")->AsString() == "ann"; };
  table_.SetFiltered(true);
  grid_.setCurrentIndex(M().index(1, cName));
  ASSERT_EQ(Name(), "Cora");
  table_.Insert();
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "", "Cora", "Dina"}));
  EXPECT_EQ(M().CurrentRow(), 1);
  Field("NAME")->SetAsString("Bert");
  // Setting USER to ann keeps the new record inside the filter after the post.
  Field("USER")->SetAsString("ann");
  EXPECT_EQ(Cell(1, cName), "Bert");
  table_.Post();
  // Where "Bert" lands after the post depends on the table's order, so the check is against a
  // walk, plus a count of four rows.
  EXPECT_EQ(Column(cName), Walk(Names()));
  EXPECT_EQ(M().rowCount(), 4);
  EXPECT_EQ(Cell(M().CurrentRow(), cName), "Bert");
}

// Deleting Emil leaves the table on Dina at row 3. Deleting everything leaves no current row (-1),
// and the first record appended becomes row 0.
TEST_F(DbGridTest, DeletingTheLastRows) {
  table_.Last();
  table_.Delete();
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Bela", "Cora", "Dina"}));
  EXPECT_EQ(M().CurrentRow(), 3);
  EXPECT_EQ(grid_.currentIndex().row(), 3);
  while (!table_.IsEmpty()) table_.Delete();
  EXPECT_EQ(M().rowCount(), 0);
  EXPECT_EQ(M().CurrentRow(), -1);
  table_.Append();
  Field("NAME")->SetAsString("Zoe");
  table_.Post();
  EXPECT_EQ(Column(cName), std::vector<QString>{"Zoe"});
  EXPECT_EQ(M().CurrentRow(), 0);
}

// A title click that sorts the table: the rows come in the new order and
// the current row stays on its record.
TEST_F(DbGridTest, ATitleClickThatSortsReordersTheRows) {
  // The handler sorts by USER and then NAME for the USER title, and by NAME otherwise.
  grid_.OnTitleBtnClick = [&](TDBGrid&, int column) { table_.SortByFields(column == cUser ? "USER;NAME" : "NAME", 0); };
  grid_.setCurrentIndex(M().index(1, cName));
  ASSERT_EQ(Name(), "Bela");
  emit grid_.horizontalHeader()->sectionClicked(cUser);
  // Ann's Abel, Cora and Dina come before bob's Bela and Emil, so Bela moves from row 1 to row 3.
  // Emil's lookup in row 4 still reads One.
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Cora", "Dina", "Bela", "Emil"}));
  EXPECT_EQ(Name(), "Bela");
  EXPECT_EQ(M().CurrentRow(), 3);
  EXPECT_EQ(grid_.currentIndex().row(), 3);
  EXPECT_EQ(Cell(4, cCat), "One");
}

// A row edited in place shows the edit at once and after the post, and the
// rows read before keep theirs.
TEST_F(DbGridTest, ARowEditedInPlaceShowsItsTextBeforeAndAfterThePost) {
  // Column returns copies, so before keeps the texts read before the edit.
  const std::vector<QString> before = Column(cName);
  grid_.setCurrentIndex(M().index(2, cName));
  ASSERT_TRUE(M().setData(M().index(2, cName), QString("Corinna"), Qt::EditRole));
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Bela", "Corinna", "Dina", "Emil"}));
  // Moving to another row posts the pending edit.
  grid_.setCurrentIndex(M().index(4, cName));  // posts
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Bela", "Corinna", "Dina", "Emil"}));
  EXPECT_EQ(Name(), "Emil");
  EXPECT_EQ(before[2], "Cora");
}

// An edit posted in place that takes the record out of the filter takes
// its row out of the list, and one that keeps it there keeps the rows.
TEST_F(DbGridTest, APostThatHidesItsRecordTakesItsRowAway) {
  // Renaming to Cory keeps USER as ann, so the row stays. Changing USER to bob then takes it out
  // of the filter, leaving Abel and Dina.
  table_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("USER")->AsString() == "ann"; };
  table_.SetFiltered(true);
  grid_.setCurrentIndex(M().index(1, cName));
  ASSERT_EQ(Name(), "Cora");
  ASSERT_TRUE(M().setData(M().index(1, cName), QString("Cory"), Qt::EditRole));
  table_.Post();
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Cory", "Dina"}));
  EXPECT_EQ(M().CurrentRow(), 1);
  table_.Edit();
  Field("USER")->SetAsString("bob");
  table_.Post();
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Dina"}));
  EXPECT_EQ(Column(cName), Walk(Names()));
  EXPECT_EQ(Cell(M().CurrentRow(), cName), QString::fromStdString(Name()));
}

TEST_F(DbGridTest, CellEditsGoThroughTheDataSetAndPostOnLeaving) {
  // Each setData starts or continues an edit and writes the field at once. The CAT text "2" is
  // stored as the key and shown as Two, and an empty due text stores null.
  ASSERT_TRUE(M().setData(M().index(2, cName), QString("Corinna"), Qt::EditRole));
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_EQ(Name(), "Corinna");
  EXPECT_EQ(Cell(2, cName), "Corinna");
  ASSERT_TRUE(M().setData(M().index(2, cDone), Qt::Checked, Qt::CheckStateRole));
  ASSERT_TRUE(M().setData(M().index(2, cDue), QString(""), Qt::EditRole));
  ASSERT_TRUE(M().setData(M().index(2, cCat), QString("2"), Qt::EditRole));
  EXPECT_EQ(Cell(2, cCat), "Two");

  grid_.setCurrentIndex(M().index(0, cName));  // leaving the row posts it
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(Names()[2], "Corinna");
  // Two moves from Abel reach the third record, where the posted values are read back from the
  // fields.
  table_.Next();
  table_.Next();
  EXPECT_EQ(Name(), "Corinna");
  EXPECT_TRUE(Field("DONE")->AsBoolean());
  EXPECT_TRUE(Field("DUE")->IsNull());
  EXPECT_EQ(Field("CAT")->AsInteger(), 2);
}

TEST_F(DbGridTest, CancelRestoresTheRow) {
  // setData starts an edit on row 0, so a Cancel must bring back both the cell and the stored
  // name.
  M().setData(M().index(0, cName), QString("Zed"), Qt::EditRole);
  table_.Cancel();
  EXPECT_EQ(Cell(0, cName), "Abel");
  EXPECT_EQ(Names()[0], "Abel");
}

TEST_F(DbGridTest, AnInsertedRecordShowsUntilPostedOrCancelled) {
  table_.Next();
  // Inserting on Bela adds a sixth row at row 1, with blank cells and "*" as its row title.
  table_.Insert();
  ASSERT_EQ(M().rowCount(), 6);
  EXPECT_EQ(M().CurrentRow(), 1);
  EXPECT_EQ(Cell(1, cName), "");
  EXPECT_EQ(M().headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "*");
  table_.Cancel();
  EXPECT_EQ(Column(cName), (std::vector<QString>{"Abel", "Bela", "Cora", "Dina", "Emil"}));

  // Append puts the new record after the last one, at row 5 of six.
  table_.Append();
  EXPECT_EQ(M().CurrentRow(), 5);
  M().setData(M().index(5, cName), QString("Fay"), Qt::EditRole);
  table_.Post();
  EXPECT_EQ(M().rowCount(), 6);
  EXPECT_EQ(Cell(M().CurrentRow(), cName), "Fay");
}

TEST_F(DbGridTest, BadValuesAreShownNotStored) {
  // The unparsable date makes setData return false and show one error box, answered by the single
  // scripted OK. The cell keeps 3/1/2024, and Cancel drops the edit.
  boxes_.Answers = {mrOk};
  EXPECT_FALSE(M().setData(M().index(0, cDue), QString("not a date"), Qt::EditRole));
  EXPECT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(Cell(0, cDue), "3/1/2024");
  table_.Cancel();
}

TEST_F(DbGridTest, ReadOnlyGridTakesNoEdits) {
  // A read-only grid removes the editable flag and refuses setData without starting an edit.
  grid_.SetReadOnly(true);
  EXPECT_FALSE(M().flags(M().index(0, cName)) & Qt::ItemIsEditable);
  EXPECT_FALSE(M().setData(M().index(0, cName), QString("x"), Qt::EditRole));
  EXPECT_EQ(table_.State(), dsBrowse);
}

TEST_F(DbGridTest, RowColoursAlternateAndHighlightFollowsSettings) {
  // Row 0 takes the first colour and row 1 the second. With alternation off, every row takes the
  // first.
  grid_.SetRowColors(RGBColor(1, 2, 3), RGBColor(4, 5, 6));
  EXPECT_EQ(M().data(M().index(0, cName), Qt::BackgroundRole).value<QColor>(), QColor(1, 2, 3));
  EXPECT_EQ(M().data(M().index(1, cName), Qt::BackgroundRole).value<QColor>(), QColor(4, 5, 6));
  grid_.SetAlternateRowColors(false);
  EXPECT_EQ(M().data(M().index(1, cName), Qt::BackgroundRole).value<QColor>(), QColor(1, 2, 3));
  // Highlight colours go into the grid's palette for both the active and inactive groups; clRed
  // becomes 255, 0, 0.
  grid_.SetHighlightColors(clRed, clWhite);
  EXPECT_EQ(grid_.palette().color(QPalette::Active, QPalette::Highlight), QColor(255, 0, 0));
  EXPECT_EQ(grid_.palette().color(QPalette::Inactive, QPalette::HighlightedText), QColor(255, 255, 255));
}

TEST_F(DbGridTest, TitleClicksReachTheOwnerAndTitlesTurnBold) {
  std::vector<int> clicked;
  // The handler receives the clicked column number and makes only that title bold.
  grid_.OnTitleBtnClick = [&](TDBGrid&, int column) {
    clicked.push_back(column);
    grid_.SetTitleBold(column, true);
  };
  emit grid_.horizontalHeader()->sectionClicked(cDue);
  EXPECT_EQ(clicked, std::vector<int>{cDue});
  EXPECT_TRUE(M().headerData(cDue, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(M().headerData(cName, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
}

// The title row follows the titles' font: a larger font makes it higher,
// and every title, bold or not, is measured and painted in that font.
TEST_F(DbGridTest, TitleRowFollowsItsFont) {
  // The bold title is set before the font changes, to show that the larger font does not drop its
  // bold while the other titles stay regular.
  grid_.SetTitleBold(cDue, true);
  const int before = grid_.horizontalHeader()->height();
  QFont big = grid_.horizontalHeader()->font();
  big.setPointSize(24);
  grid_.horizontalHeader()->setFont(big);
  // Processing events lets the header lay itself out again in the new font before its height is
  // measured.
  QApplication::processEvents();
  const QFont title = M().headerData(cName, Qt::Horizontal, Qt::FontRole).value<QFont>();
  EXPECT_EQ(title.pointSize(), 24);
  EXPECT_FALSE(title.bold());
  EXPECT_TRUE(M().headerData(cDue, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
  EXPECT_GE(grid_.horizontalHeader()->height(), QFontMetrics(big).height());
  EXPECT_GT(grid_.horizontalHeader()->height(), before);
}

// The current cell of a check box column draws its check box only: no
// focus frame beside it.
TEST_F(DbGridTest, CurrentCheckBoxCellDrawsNoFocusFrame) {
  // The check column's cell is painted with and without the focus state, and the two images must
  // be identical.
  const QModelIndex done = M().index(0, cDone);
  QStyleOptionViewItem option;
  option.initFrom(&grid_);
  option.rect = QRect(0, 0, 80, 20);
  option.state |= QStyle::State_Selected | QStyle::State_Active | QStyle::State_Enabled;
  auto picture = [&](bool focus) {
    QImage image(80, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem o(option);
    if (focus) o.state |= QStyle::State_HasFocus;
    grid_.itemDelegate()->paint(&painter, o, done);
    return image;
  };
  EXPECT_EQ(picture(true), picture(false));
}

TEST_F(DbGridTest, DisableControlsStopsTheGridFollowing) {
  // While controls are disabled, an appended record changes neither the row count nor the current
  // row. EnableControls then brings both up to date, with the current row on Gus.
  table_.DisableControls();
  table_.Last();
  table_.Append();
  table_.FieldByName("NAME")->SetAsString("Gus");
  table_.Post();
  EXPECT_EQ(M().rowCount(), 5);
  EXPECT_EQ(M().CurrentRow(), 0);
  table_.EnableControls();
  EXPECT_EQ(M().rowCount(), 6);
  EXPECT_EQ(Cell(M().CurrentRow(), cName), "Gus");
}

TEST_F(DbGridTest, LookupEditorOffersTheListAndStoresTheKey) {
  grid_.setCurrentIndex(M().index(0, cCat));
  // Editing a lookup cell opens a combo box that lists the three CAT_TEXT values, starting on One
  // for Abel's key 1.
  grid_.edit(M().index(0, cCat));
  auto* box = grid_.findChild<QComboBox*>();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(2), "Three");
  EXPECT_EQ(box->currentText(), "One");
  // Choosing the third entry stores its MY_ORDER, 3, in CAT, and the cell then shows Three. Cancel
  // drops the edit.
  box->setCurrentIndex(2);
  grid_.itemDelegate()->setModelData(box, &M(), M().index(0, cCat));
  EXPECT_EQ(Field("CAT")->AsInteger(), 3);
  EXPECT_EQ(Cell(0, cCat), "Three");
  table_.Cancel();
}

TEST_F(DbGridTest, ReadingRowsFiresNoScrollEvents) {
  int scrolls = 0;
  // Refresh makes the grid read every row again without raising AfterScroll. Only the program's
  // own Next counts, so scrolls ends at 1.
  table_.AfterScroll = [&](TDataSet&) { ++scrolls; };
  table_.Refresh();  // the grid reads every row again
  EXPECT_EQ(M().rowCount(), 5);
  EXPECT_EQ(Name(), "Abel");
  table_.Next();  // a move of the program's is one
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(M().CurrentRow(), 1);
}

// The grid's model over a table's view: 300 rows, one column, a table that
// counts the rows it is asked to read.
class TCountingTable : public TvyrMemTable {
 public:
  // Counts every view row the model asks for, then reads it as the base table does.
  void ReadViewRow(int row, const std::function<void()>& read) override {
    ++Reads;
    TvyrMemTable::ReadViewRow(row, read);
  }
  int Reads = 0;
};

// Before the fixture's widgets.
struct TQtApplicationFirst {
  // It is a base listed before the members, so the QApplication exists before table_, source_ and
  // grid_ are constructed.
  TQtApplicationFirst() { qttest::EnsureQtApplication(); }
};

class GridOverViewTest : public ::testing::Test, TQtApplicationFirst {
 protected:
  static constexpr int kRows = 300;

  GridOverViewTest() {
    table_.FieldDefs().Add("NAME", ftString, 20);
    table_.FieldDefs().Add("N", ftInteger);
    table_.CreateTable();
    table_.Open();
    for (int i = 0; i < kRows; ++i) {
      table_.Append();
      table_.FieldByName("NAME")->SetAsString("row " + std::to_string(i));
      table_.FieldByName("N")->SetAsInteger(i);
      table_.Post();
    }
    table_.First();
    source_.SetDataSet(&table_);
    std::vector<TDbGridColumn> columns(1);
    columns[0].FieldName = "NAME";
    grid_.SetColumns(std::move(columns));
    grid_.SetDataSource(&source_);
    grid_.resize(200, 200);
  }
  // Detaches the grid while the source and table it was bound to still exist.
  ~GridOverViewTest() override { grid_.SetDataSource(nullptr); }

  TDbGridModel& M() { return grid_.Model(); }
  QString Cell(int row) { return M().data(M().index(row, 0), Qt::DisplayRole).toString(); }
  // The rows a short list shows, read as its painting reads them.
  int ReadsToShowTheTop() {
    const int before = table_.Reads;
    for (int r = 0; r < 10; ++r) Cell(r);
    return table_.Reads - before;
  }

  TCountingTable table_;
  TDataSource source_;
  TDBGrid grid_;
};

// Only the rows shown are read, each once, however many the table holds.
TEST_F(GridOverViewTest, ReadsTheRowsItShowsOnly) {
  // Showing 300 rows in a 200-pixel grid reads fewer than 30 of them. A second look at the top
  // costs no reads, and the last row can still be read on demand.
  grid_.show();
  QApplication::processEvents();
  EXPECT_EQ(M().rowCount(), kRows);
  EXPECT_GT(table_.Reads, 0);
  EXPECT_LT(table_.Reads, 30) << "rows painted, not the table";
  ReadsToShowTheTop();
  EXPECT_EQ(ReadsToShowTheTop(), 0) << "a row is read once";
  EXPECT_EQ(Cell(kRows - 1), "row 299");
}

// What a change of the record set costs the list: the model is reset only
// when the view's version changed; otherwise the rows shown are read again
// (their values may have changed) or, after a plain move, not at all, and
// the current row follows the record.
TEST_F(GridOverViewTest, ResetsOnlyWhenTheViewChanged) {
  // Cases run in order on the same table, so a change persists: after the post that sets N to -1,
  // "row 1" stays hidden, and row 1 shows "row 2" in each later case.
  const struct {
    const char* What;
    int From;  // the row the table is on before
    std::function<void(TvyrMemTable&)> Apply;
    bool Resets;
    bool ReadsAgain;
    int CurrentRow;
    const char* Row1;
  } cases[] = {
      {"a move", 5, [](TvyrMemTable& t) { t.Next(); }, false, false, 6, "row 1"},
      {"controls detached, a move, attached", 0,
       [](TvyrMemTable& t) {
         // Moving to the last row while detached leaves the grid stale, so attaching again rereads
         // the rows shown and moves the current row to 299, without a reset.
         t.DisableControls();
         t.Last();
         t.EnableControls();
       },
       false, true, kRows - 1, "row 1"},
      {"a post that keeps its record", 1,
       [](TvyrMemTable& t) {
         t.Edit();
         t.FieldByName("NAME")->SetAsString("renamed");
         t.Post();
       },
       false, true, 1, "renamed"},
      {"a post that hides its record", 1,
       [](TvyrMemTable& t) {
         t.Edit();
         // A negative N fails the filter, so the record leaves the view. The model resets, and row
         // 1 becomes the next record, "row 2".
         t.FieldByName("N")->SetAsInteger(-1);
         t.Post();
       },
       true, true, 1, "row 2"},
      {"a record appended", 0,
       [](TvyrMemTable& t) {
         t.Append();
         t.FieldByName("NAME")->SetAsString("new");
         // With one old row hidden the view still holds 300 rows. The new record is last, at row
         // 299.
         t.FieldByName("N")->SetAsInteger(kRows);
         t.Post();
       },
       true, true, kRows - 1, "row 2"},  // one row is hidden now
      {"a refresh", 0, [](TvyrMemTable& t) { t.Refresh(); }, true, true, 0, "row 2"},
  };
  // Records with a negative N are hidden.
  table_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("N")->AsInteger() >= 0; };
  // The filter is switched on once, before all the cases, so the row hidden by one case stays
  // hidden in the cases after it.
  table_.SetFiltered(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    table_.First();
    table_.MoveBy(c.From);
    ReadsToShowTheTop();
    int resets = 0;
    // Counts model resets only while this case's change runs, then disconnects.
    auto connection = QObject::connect(&M(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    c.Apply(table_);
    QObject::disconnect(connection);
    EXPECT_EQ(resets > 0, c.Resets);
    EXPECT_EQ(ReadsToShowTheTop() > 0, c.ReadsAgain);
    EXPECT_EQ(M().CurrentRow(), c.CurrentRow);
    EXPECT_EQ(Cell(M().CurrentRow()).toStdString(), table_.FieldByName("NAME")->AsString());
    EXPECT_EQ(Cell(1).toStdString(), c.Row1);
    // The model's row count must always equal the table's view count.
    EXPECT_EQ(M().rowCount(), table_.ViewCount());
  }
}

// A move repaints the list's two rows (and their titles), not the list;
// the row indicator has the same room wherever it is, also past the
// hundred rows at each end that a header measures.
TEST_F(GridOverViewTest, AMoveRepaintsItsTwoRowsAndTheIndicatorKeepsItsRoom) {
  grid_.show();
  QApplication::processEvents();
  QHeaderView& titles = *grid_.verticalHeader();
  const int room = titles.width();
  // The row indicator column must be at least as wide as the ▶ glyph drawn in it.
  EXPECT_GE(room, titles.fontMetrics().horizontalAdvance(QStringLiteral("\u25b6")));
  // Collects every region repainted on the viewport. It returns false, so painting still happens.
  struct TPainted : QObject {
    QRegion Region;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) Region += static_cast<QPaintEvent*>(event)->region();
      return false;
    }
  } painted;
  grid_.viewport()->installEventFilter(&painted);
  table_.First();
  table_.MoveBy(5);
  QApplication::processEvents();
  painted.Region = QRegion();
  table_.Next();
  QApplication::processEvents();
  grid_.viewport()->removeEventFilter(&painted);
  EXPECT_EQ(M().CurrentRow(), 6);
  // One move from row 5 to row 6 may repaint at most those two rows' height plus two pixels.
  EXPECT_LE(painted.Region.boundingRect().height(), 2 * grid_.rowHeight(6) + 2)
      << "painted " << painted.Region.boundingRect().height() << " of " << grid_.viewport()->height();
  // From row 6, moving 144 rows reaches row 150 and moving 149 more reaches row 299, and the
  // indicator width must stay the same at both.
  for (int moves : {kRows / 2 - 6, kRows / 2 - 1}) {
    table_.MoveBy(moves);
    QApplication::processEvents();
    EXPECT_EQ(titles.width(), room) << "at row " << M().CurrentRow();
  }
}

TEST_F(DbGridTest, TheZeroDateShowsEmpty) {
  table_.Edit();
  // Abel's zero date shows empty, just like the null dates of Bela and Emil.
  Field("DUE")->SetAsDateTime(0);
  table_.Post();
  EXPECT_EQ(Column(cDue), (std::vector<QString>{"", "", "3/1/2025", "3/1/2026", ""}));
}

// Tab and Ctrl+Tab leave the grid for the next control, with Shift for the
// one before; only the arrows move between cells.
TEST_F(DbGridTest, TabKeysLeaveTheGrid) {
  // A separate form places the grid between two line edits in tab order, so each key's focus
  // target can be checked.
  QWidget form;
  auto* before = new QLineEdit(&form);
  auto* grid = new TDBGrid(&form);
  auto* after = new QLineEdit(&form);
  std::vector<TDbGridColumn> columns(2);
  columns[0].FieldName = "NAME";
  columns[1].FieldName = "USER";
  grid->SetColumns(std::move(columns));
  grid->SetDataSource(&source_);
  QWidget::setTabOrder(before, grid);
  QWidget::setTabOrder(grid, after);
  form.show();
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    QWidget* Expected;
  } cases[] = {{Qt::Key_Tab, Qt::NoModifier, after},
               {Qt::Key_Backtab, Qt::ShiftModifier, before},
               {Qt::Key_Tab, Qt::ControlModifier, after},
               {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, before},
               {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, before}};
  for (const auto& c : cases) {
    grid->setFocus();
    // The current cell is put back to row 1, column 0 before each key, so the test can show that
    // the tab keys leave the cell where it is.
    grid->setCurrentIndex(grid->Model().index(1, 0));
    ASSERT_EQ(form.focusWidget(), grid);
    QTest::keyClick(grid, c.Key, c.Modifiers);
    EXPECT_EQ(form.focusWidget(), c.Expected) << "key " << c.Key << " modifiers " << c.Modifiers.toInt();
    EXPECT_EQ(grid->currentIndex(), grid->Model().index(1, 0));
  }
  grid->setFocus();
  // Right moves within the row to column 1 and keeps focus in the grid.
  QTest::keyClick(grid, Qt::Key_Right);
  EXPECT_EQ(form.focusWidget(), grid);
  EXPECT_EQ(grid->currentIndex(), grid->Model().index(1, 1));
}

TEST_F(DbGridTest, TextAndDateEditorsInTheCells) {
  grid_.setCurrentIndex(M().index(3, cName));
  // A text cell's editor is a line edit holding the stored name. Typing "h" at its end and
  // committing writes "Dinah".
  grid_.edit(M().index(3, cName));
  auto* line = grid_.findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "Dina");
  line->end(false);
  QTest::keyClicks(line, "h");
  grid_.itemDelegate()->setModelData(line, &M(), M().index(3, cName));
  EXPECT_EQ(Name(), "Dinah");

  // The date editor is created through the delegate directly rather than opened by the view, so
  // the test owns it and deletes it.
  QWidget* editor = grid_.itemDelegate()->createEditor(grid_.viewport(), QStyleOptionViewItem(), M().index(3, cDue));
  auto* date = qobject_cast<TDateEdit*>(editor);
  ASSERT_NE(date, nullptr);
  grid_.itemDelegate()->setEditorData(date, M().index(3, cDue));
  EXPECT_EQ(date->text(), "3/1/2026");
  // T sets today's date in the cell editor, as it does in the stand-alone date edit, and
  // committing writes that date to DUE.
  QTest::keyClick(date, Qt::Key_T);
  grid_.itemDelegate()->setModelData(date, &M(), M().index(3, cDue));
  EXPECT_EQ(Field("DUE")->AsDateTime(), Date());
  delete editor;
  table_.Post();
  EXPECT_EQ(Cell(3, cName), "Dinah");
  EXPECT_EQ(Cell(3, cDue), DateText(Date()));
}

}  // namespace
}  // namespace orisonary::dbtest
