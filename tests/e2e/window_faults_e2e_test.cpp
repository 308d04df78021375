// Journeys of the journal's windows under a window manager: a search that
// finds its text in another item shows that item with the text selected,
// and Find Again goes on from there; the to-do list's typing shows and
// one Post Item stores it; Tab leaves every grid and the text editors that
// hold no tabs; the style buttons follow a selection made either way; typed
// dates read in one form.
#include <QJsonArray>

#include <algorithm>
#include <string>
#include <vector>

#include "journal_e2e_test.h"

namespace orisonary::e2e {
namespace {

class WindowFaultsE2e : public JournalE2e {
 protected:
  // Tab, Shift+Tab, Ctrl+Tab and Ctrl+Shift+Tab each take the focus out of
  // the grid Grid of Window, clicked into first at a cell of row 0; the
  // clicks go round Columns, so that no click lands on the cell it left
  // current (a second click there would start the cell's editor). Each
  // click is a few pixels beside the last: a pointer told to move where it
  // already is makes xdotool wait for a move that never comes.
  void ExpectTabsLeave(const QString& grid, const QString& window, std::vector<int> columns) {
    int step = 0;
    for (const char* keys : {"Tab", "shift+Tab", "ctrl+Tab", "ctrl+shift+Tab"}) {
      const int column = columns[static_cast<size_t>(step) % columns.size()];
      ASSERT_TRUE(S().ClickCell(grid, window, 0, column, 1, 12 + 4 * step++))
          << grid.toStdString() << " column " << column;
      ASSERT_TRUE(S().WaitFor([&] { return FocusName() == grid; }))
          << grid.toStdString() << " took no focus from a click on column " << column << "; the focus is on "
          << FocusName().toStdString();
      S().Key(keys);
      EXPECT_TRUE(S().WaitFor([&] { return FocusName() != grid; }))
          << keys << " kept the focus in " << grid.toStdString();
    }
  }

  // Tab and Shift+Tab take the focus out of the text editor Editor of
  // Window, clicked into first, and type nothing into it.
  void ExpectTabsLeaveEditor(const QString& editor, const QString& window) {
    int step = 0;
    for (const char* keys : {"Tab", "shift+Tab"}) {
      const QString before = S().Widget(editor, window)["text"].toString();
      ASSERT_TRUE(S().WaitForWidget(editor, window)) << editor.toStdString();
      const QJsonObject at = S().Widget(editor, window);
      S().MouseClick(at["x"].toInt() + 12 + 4 * step++, at["y"].toInt() + at["h"].toInt() / 2);
      ASSERT_TRUE(S().WaitFor([&] { return FocusName() == editor; })) << editor.toStdString() << " took no focus";
      S().Key(keys);
      EXPECT_TRUE(S().WaitFor([&] { return FocusName() != editor; }))
          << keys << " kept the focus in " << editor.toStdString();
      EXPECT_EQ(S().Widget(editor, window)["text"].toString(), before) << keys << " typed into " << editor.toStdString();
    }
  }
};

TEST_F(WindowFaultsE2e, FindShowsTheFoundItemWithItsTextSelectedAndFindAgainGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(CreateRequests({"Lord bless the harvest", "Peace for the city", "Rain on the fields"}));
  // The search walks the items in the list's order, whatever it is.
  const QStringList rows = ListRows();
  ASSERT_EQ(rows.size(), 3);
  // Each request's last word is its own: "harvest", "city", "fields".
  auto own = [](const QString& item) { return item.split(' ').last(); };

  // From the first item, a word of the second: the second item is shown
  // with the word selected in its request, and its row is current.
  ASSERT_NO_FATAL_FAILURE(ShowItem(rows[0]));
  ASSERT_NO_FATAL_FAILURE(Find(own(rows[1]).toStdString()));
  ASSERT_NO_FATAL_FAILURE(ExpectFound(rows[1], own(rows[1])));
  EXPECT_EQ(S().Widget("ExRxDBGrid1", "FormMain")["currentRow"].toInt(), 1);

  // From the last item, a word of the first: the search offers to go on
  // from the start, and then shows the first item.
  ASSERT_NO_FATAL_FAILURE(ShowItem(rows[2]));
  ASSERT_NO_FATAL_FAILURE(Find(own(rows[0]).toStdString()));
  ASSERT_TRUE(S().AnswerMessageBox("&Yes", "Search failed through last request"))
      << "no offer to search from the start";
  ASSERT_NO_FATAL_FAILURE(ExpectFound(rows[0], own(rows[0])));
  EXPECT_EQ(S().Widget("ExRxDBGrid1", "FormMain")["currentRow"].toInt(), 0);

  // "the", in every item, from the first item's start; then Find Again
  // twice: each item in turn, the word selected in it.
  ASSERT_NO_FATAL_FAILURE(ShowItem(rows[0]));
  ASSERT_NO_FATAL_FAILURE(Find("the"));
  ASSERT_NO_FATAL_FAILURE(ExpectFound(rows[0], "the"));
  for (int row = 1; row < 3; ++row) {
    S().Key("F3");
    ASSERT_NO_FATAL_FAILURE(ExpectFound(rows[row], "the"));
    EXPECT_EQ(S().Widget("ExRxDBGrid1", "FormMain")["currentRow"].toInt(), row);
  }
  // Typing now replaces the found word in the item on screen, and nowhere
  // else.
  S().Type("a");
  const QString changed = QString(rows[2]).replace(" the ", " a ");
  ASSERT_TRUE(S().WaitFor([&] { return Request()["text"].toString() == changed; }))
      << "the request editor shows " << Request()["text"].toString().toStdString();

  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  std::vector<std::string> stored = StoredTexts();
  std::sort(stored.begin(), stored.end());
  std::vector<std::string> expected = {rows[0].toStdString(), rows[1].toStdString(), changed.toStdString()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
}

// The style buttons show the selection's own format, however the
// selection was made: Shift+Ctrl+Left from a word's end selects leftwards,
// and the character before such a selection (here a plain blank) is not
// part of it.
TEST_F(WindowFaultsE2e, StyleButtonsShowTheFormatOfASelectionMadeLeftwards) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Lord bless the harvest", "Daily", kCategory1, false));
  ASSERT_NO_FATAL_FAILURE(TypeInEditor("DBRichMyThoughts", "I trust Him"));
  auto down = [&](const char* button) { return S().Widget(button, "FormMain")["checked"].toBool(); };
  // "Him" selected leftwards, then bold, italic and underlined.
  S().Key("ctrl+shift+Left");
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("DBRichMyThoughts", "FormMain")["selection"].toString() == "Him"; }));
  S().Key("ctrl+b");
  S().Key("ctrl+i");
  // Ctrl+U is Change User: underline through its button.
  ASSERT_TRUE(S().Click("UnderlineButton1", "FormMain"));
  EXPECT_TRUE(S().WaitFor([&] { return down("BoldButton1") && down("ItalicButton1") && down("UnderlineButton1"); }))
      << "the buttons do not show the styles just set";
  // Selected again leftwards after the caret was moved away: still shown.
  S().Key("ctrl+Home");
  ASSERT_TRUE(S().WaitFor([&] { return !down("BoldButton1"); })) << "plain \"I\" shows bold";
  S().Key("ctrl+End");
  S().Key("ctrl+shift+Left");
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("DBRichMyThoughts", "FormMain")["selection"].toString() == "Him"; }));
  EXPECT_TRUE(S().WaitFor([&] { return down("BoldButton1") && down("ItalicButton1") && down("UnderlineButton1"); }))
      << "a bold word selected leftwards does not show bold";
  // The button shows bold, so a click takes it away.
  ASSERT_TRUE(S().Click("BoldButton1", "FormMain"));
  EXPECT_TRUE(S().WaitFor([&] { return !down("BoldButton1"); }));
  ExpectNoMessageBox();
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  // "Him" is stored italic and underlined, and not bold.
  const std::string rtf = StoredRecord("Lord").at("THOUGHTS");
  EXPECT_NE(rtf.find("\\i"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\ul"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find("\\b "), std::string::npos) << rtf;
}

// A date typed in another form ("12/01/2026") reads in the one form
// ("12/1/2026") once it is left, in the main window's date edit and in the
// to-do grid, and the same after a restart.
TEST_F(WindowFaultsE2e, TypedDatesShowInOneFormWhenLeftAndAfterRestart) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Lord bless the harvest", "Daily", kCategory1, false));
  auto mainDate = [&] { return S().Widget("dbDateEditLastPrayed", "FormMain")["text"].toString(); };
  ASSERT_TRUE(S().Click("dbDateEditLastPrayed", "FormMain"));
  ASSERT_TRUE(S().WaitFor([&] { return FocusName() == "dbDateEditLastPrayed"; }));
  // Ctrl+A is the window's "Add New Prayer Item": the date is selected with
  // the keys that select a line.
  S().Key("Home");
  S().Key("shift+End");
  S().Type("12/01/2026");
  ASSERT_TRUE(S().WaitFor([&] { return mainDate() == "12/01/2026"; })) << mainDate().toStdString();
  S().Key("Tab");
  EXPECT_TRUE(S().WaitFor([&] { return mainDate() == "12/1/2026"; }))
      << "the date left reads " << mainDate().toStdString();
  ExpectNoMessageBox();

  auto todoDate = [&] { return FirstTodoDueDate(); };
  ASSERT_NO_FATAL_FAILURE(OpenTodoWithNewItem("Buy bread"));
  ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", 0, 4));
  S().Type("12/01/2026");
  S().Key("Return");
  EXPECT_TRUE(S().WaitFor([&] { return todoDate() == "12/1/2026"; })) << "the due date reads " << todoDate().toStdString();
  ASSERT_TRUE(S().WaitForWidget("BitBtnPost", "FormToDo"));
  ASSERT_TRUE(S().Click("BitBtnPost", "FormToDo"));
  EXPECT_TRUE(S().WaitFor([&] { return !S().Widget("BitBtnPost", "FormToDo")["enabled"].toBool(); }));
  EXPECT_EQ(todoDate(), "12/1/2026");
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo") && S().ActiveWindow() == "FormMain"; }));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  EXPECT_TRUE(S().WaitFor([&] { return mainDate() == "12/1/2026"; })) << "after restart: " << mainDate().toStdString();
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo"));
  EXPECT_TRUE(S().WaitFor([&] { return todoDate() == "12/1/2026"; })) << "after restart: " << todoDate().toStdString();
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo"); }));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

TEST_F(WindowFaultsE2e, ToDoTypingShowsAndOnePostStoresIt) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo")) << "the to-do list did not open";
  ASSERT_TRUE(S().Click("BitBtnAddItem", "FormToDo"));
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("DBGrid1", "FormToDo")["rowCount"].toInt() == 1; }));
  ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", 0, 2));
  ASSERT_TRUE(S().WaitForWidget("Panel1", "FormToDo")) << "no memo panel over the ITEM cell";
  S().Type("Buy bread");
  EXPECT_TRUE(S().WaitFor([&] { return S().Widget("DBTodoMemo", "FormToDo")["text"].toString() == "Buy bread"; }))
      << "the memo shows \"" << S().Widget("DBTodoMemo", "FormToDo")["text"].toString().toStdString() << "\"";
  // "&Large" never lies over the typed text.
  const QJsonObject memo = S().Widget("DBTodoMemo", "FormToDo");
  const QJsonObject large = S().Widget("Button2", "FormToDo");
  if (large["visible"].toBool()) {
    EXPECT_GE(large["x"].toInt(), memo["x"].toInt() + memo["w"].toInt()) << "\"Large\" covers the memo";
  }
  ASSERT_TRUE(S().WaitForWidget("BitBtnPost", "FormToDo")) << "Post Item is not enabled after typing";
  ASSERT_TRUE(S().Click("BitBtnPost", "FormToDo"));
  EXPECT_TRUE(S().WaitFor([&] {
    const QJsonArray rows = S().Widget("DBGrid1", "FormToDo")["rows"].toArray();
    return !rows.isEmpty() && rows[0].toArray()[2].toString() == "Buy bread" &&
           !S().Widget("Panel1", "FormToDo")["visible"].toBool() &&
           !S().Widget("BitBtnPost", "FormToDo")["enabled"].toBool();
  })) << "one Post Item did not store the item and close the memo panel";

  // Closed and opened again, the item is there.
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo") && S().ActiveWindow() == "FormMain"; }));
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo"));
  EXPECT_TRUE(S().WaitFor([&] {
    const QJsonArray rows = S().Widget("DBGrid1", "FormToDo")["rows"].toArray();
    return rows.size() == 1 && rows[0].toArray()[2].toString() == "Buy bread";
  }));
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo"); }));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

TEST_F(WindowFaultsE2e, TabLeavesEveryGridAndEditor) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Lord bless the harvest", "Daily", kCategory1, false));
  // The journal list.
  ASSERT_NO_FATAL_FAILURE(ExpectTabsLeave("ExRxDBGrid1", "FormMain", {0}));
  // The report set-up grid.
  S().Key("ctrl+p");
  ASSERT_TRUE(S().WaitForActive("FormSetupReport")) << "the report set-up did not open";
  ASSERT_NO_FATAL_FAILURE(ExpectTabsLeave("ExRxDBGrid1", "FormSetupReport", {1}));
  ASSERT_TRUE(S().Click("BitBtnCancelPrint", "FormSetupReport"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormSetupReport") && S().ActiveWindow() == "FormMain"; }));
  // The to-do grid, from its ITEM cell (the memo panel then lies over it)
  // and its due date and category cells; and the memo panel itself.
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo"));
  ASSERT_TRUE(S().Click("BitBtnAddItem", "FormToDo"));
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("DBGrid1", "FormToDo")["rowCount"].toInt() == 1; }));
  ASSERT_NO_FATAL_FAILURE(ExpectTabsLeave("DBGrid1", "FormToDo", {2, 4, 2, 5}));
  ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", 0, 4));
  ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", 0, 2));
  ASSERT_TRUE(S().WaitForWidget("DBTodoMemo", "FormToDo")) << "no memo panel over the ITEM cell";
  ASSERT_NO_FATAL_FAILURE(ExpectTabsLeaveEditor("DBTodoMemo", "FormToDo"));
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo") && S().ActiveWindow() == "FormMain"; }));
  // The verse library's verse editor.
  ASSERT_TRUE(S().Click("Button2", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormAddVerse")) << "the verse library did not open";
  ASSERT_NO_FATAL_FAILURE(ExpectTabsLeaveEditor("DBRichVerse", "FormAddVerse"));
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormAddVerse") && S().ActiveWindow() == "FormMain"; }));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace orisonary::e2e
