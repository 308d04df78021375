// The to-do list typed into as a user does: one click on a text cell of a
// row that is not the current one, or on the cell just posted, then
// typing; what is typed shows in the edit box over the cell, "Post Item"
// stores it, and it is there after a restart. The NOTES box keeps the
// width of its column; the large box has its "Close" button and closes.
#include <QJsonArray>
#include <QRect>

#include "E2eSession.h"

namespace orisonary::e2e {
namespace {

constexpr int kItemColumn = 2;
constexpr int kNotesColumn = 6;

class TodoCellsE2e : public E2eTest {
 protected:
  void OpenTodo() {
    ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
    ASSERT_TRUE(S().WaitForActive("FormToDo")) << "the to-do list did not open";
    ASSERT_TRUE(S().WaitForWidget("DBGrid1", "FormToDo"));
  }

  QJsonObject Grid() { return S().Widget("DBGrid1", "FormToDo"); }

  QString Cell(int row, int column) { return Grid()["rows"].toArray()[row].toArray()[column].toString(); }

  // The row showing Text in the ITEM column, -1 when none.
  int RowOf(const QString& text) {
    const QJsonArray rows = Grid()["rows"].toArray();
    for (int r = 0; r < rows.size(); ++r)
      if (rows[r].toArray()[kItemColumn].toString() == text) return r;
    return -1;
  }

  QString MemoText() { return S().Widget("DBTodoMemo", "FormToDo")["text"].toString(); }

  // Clicks the ITEM cell of Row once and types Text; the edit box over the
  // cell shows Expected.
  void TypeIntoCell(int row, int column, const std::string& text, const QString& expected) {
    ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", row, column));
    ASSERT_TRUE(S().WaitFor([&] { return S().Widget("Panel1", "FormToDo")["visible"].toBool(); }))
        << "no edit box over the cell";
    S().Type(text);
    ASSERT_TRUE(S().WaitFor([&] { return MemoText() == expected; }))
        << "the edit box shows \"" << MemoText().toStdString() << "\"";
  }

  void Post() {
    ASSERT_TRUE(S().WaitForWidget("BitBtnPost", "FormToDo")) << "Post Item stays disabled";
    ASSERT_TRUE(S().Click("BitBtnPost", "FormToDo"));
    ASSERT_TRUE(S().WaitFor([&] { return !S().Widget("BitBtnPost", "FormToDo")["enabled"].toBool(); }));
  }

  void AddItem(const std::string& text) {
    ASSERT_TRUE(S().Click("BitBtnAddItem", "FormToDo"));
    int row = -1;
    ASSERT_TRUE(S().WaitFor([&] { return (row = RowOf("")) >= 0; })) << "no new row";
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(row, kItemColumn, text, QString::fromStdString(text)));
    ASSERT_NO_FATAL_FAILURE(Post());
  }

  bool Shown(const QString& name) { return S().Widget(name, "FormToDo")["visible"].toBool(); }

  void CloseTodo() {
    S().Key("Escape");
    ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo") && S().ActiveWindow() == "FormMain"; }));
  }

  // Ends the program from the main window, starts it again and opens the
  // to-do list of Anna, as stored.
  void RestartIntoTodo() {
    ASSERT_NO_FATAL_FAILURE(ExitProgram());
    ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
    S().StartProgram();
    ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
    ASSERT_NO_FATAL_FAILURE(OpenTodo());
  }
};

TEST_F(TodoCellsE2e, TypingAfterOneClickOnAnotherRowsCellIsShownAndStored) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenTodo());
  ASSERT_NO_FATAL_FAILURE(AddItem("Call Ben"));
  ASSERT_NO_FATAL_FAILURE(AddItem("Buy bread"));
  ASSERT_TRUE(S().WaitFor([&] { return Grid()["rowCount"].toInt() == 2; }));

  // The row not current: one click on its ITEM cell, then typing.
  const int current = Grid()["currentRow"].toInt();
  const int other = 1 - current;
  const QString before = Cell(other, kItemColumn);
  ASSERT_NO_FATAL_FAILURE(TypeIntoCell(other, kItemColumn, "ZZZ", before + "ZZZ"));
  ASSERT_NO_FATAL_FAILURE(Post());
  ASSERT_TRUE(S().WaitFor([&] { return RowOf(before + "ZZZ") >= 0; }))
      << "the grid does not show the typed text";

  // A note typed the same way: its box is as wide as the NOTES column, so
  // a short note does not wrap.
  const int row = RowOf(before + "ZZZ");
  ASSERT_NO_FATAL_FAILURE(TypeIntoCell(1 - row, kNotesColumn, "three short words", "three short words"));
  const int columnWidth = Grid()["columnRects"].toArray()[kNotesColumn].toArray()[1].toInt();
  const QJsonObject memo = S().Widget("DBTodoMemo", "FormToDo");
  EXPECT_GE(memo["w"].toInt(), columnWidth - 2) << "the NOTES box is narrower than its column";
  ASSERT_NO_FATAL_FAILURE(Post());
  ASSERT_NO_FATAL_FAILURE(CloseTodo());
  ASSERT_NO_FATAL_FAILURE(RestartIntoTodo());
  ASSERT_TRUE(S().WaitFor([&] { return Grid()["rowCount"].toInt() == 2; }));
  const int stored = RowOf(before + "ZZZ");
  ASSERT_GE(stored, 0) << "the typed text was not stored";
  EXPECT_EQ(Cell(1 - stored, kNotesColumn), "three short words");
  ASSERT_NO_FATAL_FAILURE(CloseTodo());
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

// Insert Item, a click on ITEM, "Tea", Post Item; then one click on the
// same cell, which is still the current one, and "Jam": the edit box opens
// over it as after any other click, and the text is stored.
TEST_F(TodoCellsE2e, TypingIntoTheCellJustPostedAfterOneClickIsStored) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenTodo());
  ASSERT_NO_FATAL_FAILURE(AddItem("Tea"));
  ASSERT_FALSE(Shown("Panel1")) << "the edit box stays after Post Item";
  const int row = RowOf("Tea");
  ASSERT_GE(row, 0);
  ASSERT_EQ(Grid()["currentColumn"].toInt(), kItemColumn);
  ASSERT_NO_FATAL_FAILURE(TypeIntoCell(row, kItemColumn, "Jam", "TeaJam"));
  ASSERT_NO_FATAL_FAILURE(Post());

  // "Large", then its "Close": the button lies inside the large box and
  // closes it.
  ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", RowOf("TeaJam"), kItemColumn));
  ASSERT_TRUE(S().WaitFor([&] { return Shown("Panel1") && Shown("Button2"); })) << "no \"Large\" button";
  ASSERT_TRUE(S().Click("Button2", "FormToDo"));
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("Panel1", "FormToDo")["h"].toInt() == 255; }))
      << "the box did not grow";
  ASSERT_TRUE(S().WaitFor([&] { return Shown("Button1"); })) << "the large box shows no \"Close\" button";
  const QJsonObject panel = S().Widget("Panel1", "FormToDo"), close = S().Widget("Button1", "FormToDo");
  const QRect panelRect(panel["x"].toInt(), panel["y"].toInt(), panel["w"].toInt(), panel["h"].toInt());
  EXPECT_TRUE(panelRect.contains(QRect(close["x"].toInt(), close["y"].toInt(), close["w"].toInt(), close["h"].toInt())))
      << "\"Close\" lies outside the large box";
  ASSERT_TRUE(S().Click("Button1", "FormToDo"));
  EXPECT_TRUE(S().WaitFor([&] { return !Shown("Panel1"); })) << "\"Close\" left the large box open";

  ASSERT_NO_FATAL_FAILURE(CloseTodo());
  ASSERT_NO_FATAL_FAILURE(RestartIntoTodo());
  EXPECT_TRUE(S().WaitFor([&] { return RowOf("TeaJam") >= 0; })) << "\"Jam\" was not stored";
  ASSERT_NO_FATAL_FAILURE(CloseTodo());
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace orisonary::e2e
