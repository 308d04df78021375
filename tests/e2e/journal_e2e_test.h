// Steps of the journal journeys shared by their tests: new requests through
// the request dialog, and what the stored journal holds.
#pragma once

#include <QJsonArray>

#include <string>
#include <vector>

#include "E2eSession.h"
#include "controls/RtfPlainText.h"

namespace orisonary::e2e {

// The category names the fixture writes, as the request dialog lists them
// with the default Bible version (NIV).
inline const QString kCategory1 = "Our Father in heaven";
inline const QString kCategory2 = "hallowed be your name";
inline const QString kCategory5 = "Give us today our daily bread";

class JournalE2e : public E2eTest {
 protected:
  // Clicks "New Prayer" and waits for the request dialog to be active.
  void OpenNewPrayer() {
    ASSERT_TRUE(S().Click("ButtonNewRequest", "FormMain"));
    ASSERT_TRUE(S().WaitForActive("FormAddRequest")) << "the request dialog did not become active";
  }

  // Types a request, chooses its frequency and category and clicks
  // "Create Request"; answers "Create another request?" with Another.
  void CreateRequest(const std::string& text, const QString& frequency, const QString& category, bool another) {
    ASSERT_TRUE(S().Click("RichAddPrayerRequest", "FormAddRequest"));
    S().Type(text);
    ASSERT_TRUE(S().WaitFor([&] {
      return S().Widget("RichAddPrayerRequest", "FormAddRequest")["text"].toString() == QString::fromStdString(text);
    })) << "typed text not in the request editor: "
        << S().Widget("RichAddPrayerRequest", "FormAddRequest")["text"].toString().toStdString();
    ASSERT_TRUE(S().ChooseComboItem("RxDBComboFrequency", "FormAddRequest", frequency));
    ASSERT_TRUE(S().ChooseComboItem("RxDbComboLordsPrayer", "FormAddRequest", category));
    ASSERT_TRUE(S().WaitForWidget("ButtonPostNewRequest", "FormAddRequest")) << "Create Request stays disabled";
    ASSERT_TRUE(S().Click("ButtonPostNewRequest", "FormAddRequest"));
    ASSERT_TRUE(S().AnswerMessageBox(another ? "&Yes" : "&No", "Create another request?"))
        << "no \"Create another request?\" question";
    if (another) {
      ASSERT_TRUE(S().WaitFor([&] {
        return S().ActiveWindow() == "FormAddRequest" &&
               S().Widget("RichAddPrayerRequest", "FormAddRequest")["text"].toString().isEmpty();
      })) << "the dialog did not start the next request";
    } else {
      ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormAddRequest") && S().ActiveWindow() == "FormMain"; }))
          << "the main window did not come back";
    }
  }

  // Daily requests of category 1 with the texts Texts, made one after the
  // other through the request dialog; the list then shows them all.
  void CreateRequests(const std::vector<std::string>& texts) {
    ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
    for (size_t i = 0; i < texts.size(); ++i)
      ASSERT_NO_FATAL_FAILURE(CreateRequest(texts[i], "Daily", kCategory1, i + 1 < texts.size()));
    ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == static_cast<qsizetype>(texts.size()); }))
        << "the list shows " << ListRows().join("|").toStdString();
  }

  void CancelRequest() {
    ASSERT_TRUE(S().Click("ButtonCancelRequest", "FormAddRequest"));
    ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormAddRequest") && S().ActiveWindow() == "FormMain"; }))
        << "the main window did not come back after Cancel";
  }

  // The stored record whose REQUST_TXT starts with Start.
  E2eSession::Record StoredRecord(const std::string& start) {
    for (auto& r : S().ReadJournal())
      if (r.at("REQUST_TXT").rfind(start, 0) == 0) return r;
    ADD_FAILURE() << "no stored record starts with " << start;
    return {};
  }
  static std::string Plain(const std::string& memo) { return RtfToPlainText(memo).toStdString(); }

  // The stored records' REQUST_TXT, in stored order.
  std::vector<std::string> StoredTexts() {
    std::vector<std::string> texts;
    for (const auto& r : S().ReadJournal()) texts.push_back(r.at("REQUST_TXT"));
    return texts;
  }

  // Every record shows text and belongs to a user: no blank records.
  void ExpectNoBlankRecords() {
    for (const auto& r : S().ReadJournal()) {
      EXPECT_FALSE(r.at("REQUST_TXT").empty()) << "a record without text is stored";
      EXPECT_FALSE(r.at("USER_NAME").empty()) << "a record without user is stored";
    }
  }

  // Clicks into a main window editor, goes to its end and types Text; the
  // editor must show it, and no message box may come.
  void TypeInEditor(const QString& editor, const std::string& text) {
    const QString before = S().Widget(editor, "FormMain")["text"].toString();
    ASSERT_TRUE(S().Click(editor, "FormMain"));
    ASSERT_TRUE(S().WaitFor([&] { return S().Windows()["focus"].toObject()["name"].toString() == editor; }))
        << editor.toStdString() << " did not take the focus";
    S().Key("ctrl+End");
    S().Type(text);
    const QString expected = before + QString::fromStdString(text);
    ASSERT_TRUE(S().WaitFor([&] { return S().Widget(editor, "FormMain")["text"].toString() == expected; }, 10s))
        << editor.toStdString() << " shows \"" << S().Widget(editor, "FormMain")["text"].toString().toStdString()
        << "\", expected \"" << expected.toStdString() << "\"";
    ExpectNoMessageBox();
  }

  void ExpectNoMessageBox() {
    for (const QJsonObject& box : S().MessageBoxes()) ADD_FAILURE() << "message box: " << box["text"].toString().toStdString();
  }

  QJsonObject Request() { return S().Widget("DBRichPrayerItem", "FormMain"); }
  QString FocusName() { return S().Windows()["focus"].toObject()["name"].toString(); }

  // Opens the search dialog from the start of the request on screen and
  // presses Find for Text; AllPrayersFiltersOff chooses "All Prayers,
  // Filters Off" first.
  void Find(const std::string& text, bool allPrayersFiltersOff = false) {
    ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
    ASSERT_TRUE(S().WaitFor([&] { return FocusName() == "DBRichPrayerItem"; })) << "the request editor took no focus";
    S().Key("ctrl+Home");
    S().Key("ctrl+f");
    ASSERT_TRUE(S().WaitForActive("FindDlg")) << "the search dialog did not open";
    if (allPrayersFiltersOff) {
      ASSERT_TRUE(S().Click("RadioAllPrayersFiltersOff", "FindDlg"));
    }
    ASSERT_TRUE(S().Click("Editfindtext", "FindDlg"));
    S().Type(text);
    ASSERT_TRUE(S().WaitFor([&] {
      return S().Widget("Editfindtext", "FindDlg")["text"].toString() == QString::fromStdString(text);
    })) << "the search text is \"" << S().Widget("Editfindtext", "FindDlg")["text"].toString().toStdString() << "\"";
    ASSERT_TRUE(S().WaitForWidget("FindBtn", "FindDlg"));
    ASSERT_TRUE(S().Click("FindBtn", "FindDlg"));
  }

  // The request editor shows Text with Selected selected, and has the focus.
  void ExpectFound(const QString& text, const QString& selected, Millis timeout = kDefaultTimeout) {
    EXPECT_TRUE(S().WaitFor([&] {
      const QJsonObject editor = Request();
      return S().ActiveWindow() == "FormMain" && editor["text"].toString() == text &&
             editor["selection"].toString() == selected;
    }, timeout)) << "the request editor shows \"" << Request()["text"].toString().toStdString() << "\" with \""
                 << Request()["selection"].toString().toStdString() << "\" selected; expected \"" << text.toStdString()
                 << "\" with \"" << selected.toStdString() << "\"; the active window is \""
                 << S().ActiveWindow().toStdString() << "\"";
    ExpectNoMessageBox();
  }

  // Opens the to-do list from the main window and inserts an item whose
  // text is Text, typed into its cell.
  void OpenTodoWithNewItem(const std::string& text) {
    ASSERT_TRUE(S().Click("BitBtnToDoList", "FormMain"));
    ASSERT_TRUE(S().WaitForActive("FormToDo"));
    ASSERT_TRUE(S().Click("BitBtnAddItem", "FormToDo"));
    ASSERT_TRUE(S().WaitFor([&] { return S().Widget("DBGrid1", "FormToDo")["rowCount"].toInt() == 1; }));
    ASSERT_TRUE(S().ClickCell("DBGrid1", "FormToDo", 0, 2));
    S().Type(text);
    ASSERT_TRUE(S().WaitFor([&] {
      return S().Widget("DBTodoMemo", "FormToDo")["text"].toString() == QString::fromStdString(text);
    }));
  }

  // The due date the to-do grid shows in its first row.
  QString FirstTodoDueDate() {
    const QJsonArray rows = S().Widget("DBGrid1", "FormToDo")["rows"].toArray();
    return rows.isEmpty() ? QString() : rows[0].toArray()[4].toString();
  }

  // Clicks the list's row whose text starts with Start and waits until the
  // request editor shows that item.
  void ShowItem(const QString& start) {
    const QStringList rows = ListRows();
    int row = -1;
    for (int r = 0; r < rows.size() && row < 0; ++r)
      if (rows[r].startsWith(start)) row = r;
    ASSERT_GE(row, 0) << "no row starts with " << start.toStdString() << ": " << rows.join("|").toStdString();
    ASSERT_TRUE(S().ClickCell("ExRxDBGrid1", "FormMain", row, 0));
    ASSERT_TRUE(S().WaitFor([&] { return Request()["text"].toString().startsWith(start); }))
        << "the request editor shows \"" << Request()["text"].toString().toStdString() << "\"";
  }

  // The list's rows (first column) in the main window.
  QStringList ListRows() {
    QStringList rows;
    for (const QJsonValue& row : S().Widget("ExRxDBGrid1", "FormMain")["rows"].toArray())
      rows << row.toArray()[0].toString();
    return rows;
  }
};

}  // namespace orisonary::e2e
