// Archive and unarchive through the button and the Archives menu, and
// "Prayed Item (next)": each acts on the item on screen and is stored.
#include "journal_e2e_test.h"

namespace orisonary::e2e {
namespace {

using ArchiveE2e = JournalE2e;

// Reads the main grid through the probe and returns the first column of its current row; an empty
// string when currentRow lies outside the rows, e.g. -1 with no row selected or with an empty
// list.
QString CurrentListText(E2eSession& s) {
  const QJsonObject grid = s.Widget("ExRxDBGrid1", "FormMain");
  const int row = grid["currentRow"].toInt();
  const QJsonArray rows = grid["rows"].toArray();
  return row >= 0 && row < rows.size() ? rows[row].toArray()[0].toString() : QString();
}

TEST_F(ArchiveE2e, ArchiveAndUnarchiveMoveTheItemOnScreen) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Alpha request", "Daily", kCategory1, true));
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Beta request", "Daily", kCategory1, false));
  // Both items must be listed before the current row is read, or the first item's text could still
  // be missing.
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 2; }));

  // The button: the item on screen goes to the archive.
  const QString first = CurrentListText(S());
  // An empty text would make the later comparison with the remaining row prove nothing.
  ASSERT_FALSE(first.isEmpty());
  ASSERT_TRUE(S().Click("ButtonMoveToArchives", "FormMain"));
  ASSERT_TRUE(S().AnswerMessageBox("&Yes", "Move selected prayer item from active to archive?"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 1; }))
      << "the list shows " << ListRows().join("|").toStdString();
  ExpectNoMessageBox();
  // After the move only one row is left, so it must be the other item.
  const QString second = ListRows().front();
  EXPECT_NE(first, second);

  // The archive view lists it; "Active" brings it back.
  ASSERT_TRUE(S().ClickMenu({"&Archives", "Show A&rchived Prayer Items"}));
  // The archive view lists exactly the item moved by the button.
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{first}; }))
      << "the archive shows " << ListRows().join("|").toStdString();
  // In the archive view the same button reads "Active", so the next click moves the item back.
  EXPECT_EQ(S().Widget("ButtonMoveToArchives", "FormMain")["text"].toString(), "Active");
  ASSERT_TRUE(S().Click("ButtonMoveToArchives", "FormMain"));
  ASSERT_TRUE(S().AnswerMessageBox("&Yes", "Move selected prayer item from archive to active?"));
  // Once the item is active again the archive view is empty.
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().isEmpty(); }));
  ExpectNoMessageBox();

  // The menu item archives the other one.
  ASSERT_TRUE(S().ClickMenu({"&Archives", "Show &Active Prayer Items"}));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 2; }));
  // After the switch back to the active view the list reloads, so this waits for a current row
  // before reading its text.
  ASSERT_TRUE(S().WaitFor([&] { return !CurrentListText(S()).isEmpty(); }));
  const QString third = CurrentListText(S());
  ASSERT_TRUE(S().ClickMenu({"&Archives", "Archive Current Prayer"}));
  ASSERT_TRUE(S().AnswerMessageBox("&Yes", "Move selected prayer item from active to archive?"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 1; }));
  ExpectNoMessageBox();

  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  ASSERT_NO_FATAL_FAILURE(ExpectNoBlankRecords());
  const auto records = S().ReadJournal();
  // Both items stay stored; only the one archived through the menu (third) is marked True, and the
  // first reads False because it was brought back.
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records)
    EXPECT_EQ(r.at("ARCHIVE"), QString::fromStdString(r.at("REQUST_TXT")) == third ? "True" : "False")
        << r.at("REQUST_TXT");
}

TEST_F(ArchiveE2e, PrayedItemNextMarksEachItemAndMovesOn) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Alpha request", "Daily", kCategory1, true));
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Beta request", "Weekly", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 2; }));
  // The first item must be current, so that the next press is known to act on row 0.
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("ExRxDBGrid1", "FormMain")["currentRow"].toInt() == 0; }));
  ASSERT_TRUE(S().Click("PrayedTodayBtn", "FormMain"));
  // A press marks the current item and moves the current row from 0 to 1.
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("ExRxDBGrid1", "FormMain")["currentRow"].toInt() == 1; }))
      << "the list did not move to the next item";
  // The last item of category 1: the list moves on to category 2.
  ASSERT_TRUE(S().Click("PrayedTodayBtn", "FormMain"));
  // The test takes LastCatButton becoming enabled as the sign that the second category is shown.
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("LastCatButton", "FormMain")["enabled"].toBool(); }))
      << "the next category was not shown";
  // No item was created in category 2, so its list is empty.
  EXPECT_TRUE(ListRows().isEmpty());
  ExpectNoMessageBox();
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  const auto records = S().ReadJournal();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    // Each press marked its own item: both records have a last-prayed date and are no longer due.
    EXPECT_FALSE(r.at("DATE_LAST").empty()) << r.at("REQUST_TXT") << " was not marked prayed";
    EXPECT_EQ(r.at("DUETOPRAY"), "False") << r.at("REQUST_TXT");
  }
}

}  // namespace
}  // namespace orisonary::e2e
