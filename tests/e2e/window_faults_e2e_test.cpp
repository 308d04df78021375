// Journeys of the journal's windows under a window manager: a search that
// finds its text in another item shows that item with the text selected,
// and Find Again goes on from there; the to-do list's typing shows and
// one Post Item stores it; Tab leaves every grid.
#include <QJsonArray>

#include "journal_e2e_test.h"

namespace orisonary::e2e {
namespace {

class WindowFaultsE2e : public JournalE2e {
 protected:
  // Three requests of category 1, in this order.
  void CreateThreeRequests() {
    ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
    ASSERT_NO_FATAL_FAILURE(CreateRequest("Lord bless the harvest", "Daily", kCategory1, true));
    ASSERT_NO_FATAL_FAILURE(CreateRequest("Peace for the city", "Daily", kCategory1, true));
    ASSERT_NO_FATAL_FAILURE(CreateRequest("Rain on the fields", "Daily", kCategory1, false));
    ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 3; })) << "the list shows " << ListRows().size();
  }

  QJsonObject Request() { return S().Widget("DBRichPrayerItem", "FormMain"); }

  // Clicks the list's row of the item Text.
  void ShowItem(const QString& text) {
    const int row = static_cast<int>(ListRows().indexOf(text));
    ASSERT_GE(row, 0) << "no row " << text.toStdString();
    ASSERT_TRUE(S().ClickCell("ExRxDBGrid1", "FormMain", row, 0));
    ASSERT_TRUE(S().WaitFor([&] { return Request()["text"].toString() == text; }))
        << "the request editor shows " << Request()["text"].toString().toStdString();
  }

  // The request editor shows Text with Selected selected, and has the focus.
  void ExpectFound(const QString& text, const QString& selected) {
    EXPECT_TRUE(S().WaitFor([&] {
      const QJsonObject editor = Request();
      return S().ActiveWindow() == "FormMain" && editor["text"].toString() == text &&
             editor["selection"].toString() == selected;
    })) << "the request editor shows \"" << Request()["text"].toString().toStdString() << "\" with \""
        << Request()["selection"].toString().toStdString() << "\" selected; expected \"" << text.toStdString()
        << "\" with \"" << selected.toStdString() << "\"";
    ExpectNoMessageBox();
  }

  QString FocusName() { return S().Windows()["focus"].toObject()["name"].toString(); }

  // Tab, Shift+Tab, Ctrl+Tab and Ctrl+Shift+Tab each take the focus out of
  // the grid Grid of Window, clicked into first (at a text cell of Column).
  void ExpectTabsLeave(const QString& grid, const QString& window, int column) {
    for (const char* keys : {"Tab", "shift+Tab", "ctrl+Tab", "ctrl+shift+Tab"}) {
      ASSERT_TRUE(S().ClickCell(grid, window, 0, column)) << grid.toStdString();
      ASSERT_TRUE(S().WaitFor([&] { return FocusName() == grid; })) << grid.toStdString() << " took no focus";
      S().Key(keys);
      EXPECT_TRUE(S().WaitFor([&] { return FocusName() != grid; }, 10s))
          << keys << " kept the focus in " << grid.toStdString();
    }
  }
};

TEST_F(WindowFaultsE2e, DISABLED_FindShowsTheFoundItemWithItsTextSelectedAndFindAgainGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(CreateThreeRequests());
  ASSERT_NO_FATAL_FAILURE(ShowItem("Lord bless the harvest"));

  // Find "city": the second item, with "city" selected in its request.
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  S().Key("ctrl+Home");
  S().Key("ctrl+f");
  ASSERT_TRUE(S().WaitForActive("FindDlg")) << "the search dialog did not open";
  ASSERT_TRUE(S().Click("Editfindtext", "FindDlg"));
  S().Type("city");
  ASSERT_TRUE(S().WaitForWidget("FindBtn", "FindDlg"));
  ASSERT_TRUE(S().Click("FindBtn", "FindDlg"));
  ASSERT_NO_FATAL_FAILURE(ExpectFound("Peace for the city", "city"));
  EXPECT_EQ(S().Widget("ExRxDBGrid1", "FormMain")["currentRow"].toInt(), ListRows().indexOf("Peace for the city"));

  // Find "the" from the first item's start, then Find Again twice: each
  // item in turn, the word selected in it.
  ASSERT_NO_FATAL_FAILURE(ShowItem("Lord bless the harvest"));
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  S().Key("ctrl+Home");
  S().Key("ctrl+f");
  ASSERT_TRUE(S().WaitForActive("FindDlg"));
  ASSERT_TRUE(S().Click("Editfindtext", "FindDlg"));
  S().Type("the");
  ASSERT_TRUE(S().WaitForWidget("FindBtn", "FindDlg"));
  ASSERT_TRUE(S().Click("FindBtn", "FindDlg"));
  ASSERT_NO_FATAL_FAILURE(ExpectFound("Lord bless the harvest", "the"));
  S().Key("F3");
  ASSERT_NO_FATAL_FAILURE(ExpectFound("Peace for the city", "the"));
  S().Key("F3");
  ASSERT_NO_FATAL_FAILURE(ExpectFound("Rain on the fields", "the"));
  EXPECT_EQ(S().Widget("ExRxDBGrid1", "FormMain")["currentRow"].toInt(), ListRows().indexOf("Rain on the fields"));

  // Nothing was changed by searching.
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_EQ(StoredTexts(), (std::vector<std::string>{"Lord bless the harvest", "Peace for the city",
                                                      "Rain on the fields"}));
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

TEST_F(WindowFaultsE2e, DISABLED_TabLeavesEveryGrid) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Lord bless the harvest", "Daily", kCategory1, false));
  // The journal list.
  ASSERT_NO_FATAL_FAILURE(ExpectTabsLeave("ExRxDBGrid1", "FormMain", 0));
  // The report set-up grid.
  S().Key("ctrl+p");
  ASSERT_TRUE(S().WaitForActive("FormSetupReport")) << "the report set-up did not open";
  ASSERT_NO_FATAL_FAILURE(ExpectTabsLeave("ExRxDBGrid1", "FormSetupReport", 1));
  ASSERT_TRUE(S().Click("BitBtnCancelPrint", "FormSetupReport"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormSetupReport") && S().ActiveWindow() == "FormMain"; }));
  // The to-do grid.
  ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
  ASSERT_TRUE(S().WaitForActive("FormToDo"));
  ASSERT_TRUE(S().Click("BitBtnAddItem", "FormToDo"));
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("DBGrid1", "FormToDo")["rowCount"].toInt() == 1; }));
  ASSERT_NO_FATAL_FAILURE(ExpectTabsLeave("DBGrid1", "FormToDo", 2));
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormToDo"); }));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace orisonary::e2e
