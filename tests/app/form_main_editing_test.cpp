/*
 * Drives the main window's editing commands against a real TDataModule1 in the test's program
 * folder and checks each result twice: in the editor widgets and in the table's fields. Other
 * windows, the spell-check prompt, the key-lock state, message boxes and help are replaced by
 * fakes that record what reaches them. SetUp installs those fakes before it builds the data module
 * and the form, and TearDown removes them after both are gone. Stored rich text is usually checked
 * after a Post, through RtfToPlainText, so only the text itself is compared and not its RTF
 * markup.
 */
#include <gtest/gtest.h>

#include <QFontInfo>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include "app/mainwindow/FormMain.h"
#include "app_test_support.h"
#include "controls/DbNavigator.h"
#include "controls/DbRichEdit.h"
#include "controls/HelpViewer.h"
#include "controls/MessageBoxes.h"
#include "controls/RichEditCommands.h"
#include "controls/RtfPlainText.h"
#include "platform/DateTime.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"

namespace orisonary {
namespace {

using testsupport::TScriptedBoxes;

// Records each window the form asks for as one text in calls, so a test can compare the whole
// sequence in order; RunFind keeps every request it gets and answers with whatever find_result
// holds, and ShowBackupDialog returns backup.
class FakeLinks : public TMainWindowLinks {
 public:
  void ShowAddRequest() override { calls.push_back("new request"); }
  void ShowSetupReport(const QString& title) override { calls.push_back("report " + title.toStdString()); }
  void ShowPrinterSetup() override { calls.push_back("printer"); }
  void ShowTodoList(TColor, TColor, TColor) override { calls.push_back("todo"); }
  void ShowVerseLibrary() override { calls.push_back("verses"); }
  void ShowDrill(const QString& verse, const QPixmap&, TColor) override {
    calls.push_back("drill " + verse.toStdString());
  }
  TFindResult RunFind(const TFindRequest& request) override {
    finds.push_back(request);
    return find_result;
  }
  void ShowAbout() override { calls.push_back("about"); }
  TBackupOutcome ShowBackupDialog() override {
    calls.push_back("backup");
    return backup;
  }
  void FilesRestored() override { calls.push_back("restored"); }

  std::vector<std::string> calls;
  std::vector<TFindRequest> finds;
  TFindResult find_result;
  TBackupOutcome backup;
};

// Changes each word to the right one, which must be among the suggestions.
class ScriptedPrompt : public TSpellCheckPrompt {
 public:
  // A word missing from fixes maps to an empty QString, and the check then fails unless the
  // suggestions hold an empty entry.
  TSpellDecision Ask(QTextEdit&, const TSpellProblem& problem) override {
    words.push_back(problem.Word);
    const QString right = fixes.value(problem.Word);
    EXPECT_TRUE(problem.Suggestions.contains(right)) << problem.Word.toStdString();
    return {TSpellAction::Change, right};
  }
  // Covers exactly the three misspellings that the spell-check test puts into the three editors.
  QHash<QString, QString> fixes{{"prayr", "prayer"}, {"answred", "answered"}, {"hapy", "happy"}};
  std::vector<QString> words;
};

// Supplies the Caps Lock and Num Lock states that the status bar reports, so a test sets them
// instead of the real keyboard.
class FakeLocks : public TKeyLocks {
 public:
  bool CapsLock() const override { return caps; }
  bool NumLock() const override { return num; }
  bool caps = false;
  bool num = false;
};

class FormMainEditingTest : public apptest::ProgramFolderTest {
 protected:
  // The fakes are installed before the data module and the form exist, so anything either of them
  // shows while being built reaches the fakes.
  void SetUp() override {
    qttest::EnsureQtApplication();
    MakeDataFolder();
    SetMessageBoxes(&boxes_);
    SetHelpViewer(&help_);
    SetKeyLocks(&locks_);
    dm_ = std::make_unique<TDataModule1>();
    dm_->DataModule1Create();
    // Matches the owner that AddItem gives every item, so every added item is the current user's.
    dm_->CurrentUser = "anna";
    dm_->CategoryFilter = "False";
    dm_->FrequencyFilter = "False";
    form_ = std::make_unique<TFormMain>(*dm_, &links_);
    form_->SetSpellCheckPrompt(&prompt_);
  }
  // The form is destroyed first because it was built on a reference to *dm_; the global fakes are
  // then cleared in the reverse order of SetUp.
  void TearDown() override {
    form_.reset();
    dm_.reset();
    SetKeyLocks(nullptr);
    SetHelpViewer(nullptr);
    SetMessageBoxes(nullptr);
  }
  TvyrMemTable& Table() { return dm_->TablePrayers; }
  // One item of anna's with Request as its request text, current.
  void AddItem(const std::string& request, const std::string& verses = "") {
    // AppendItem leaves the list text as "item"; only REQUEST and VERSES are written here, so
    // REQUST_TXT keeps "item" unless an editor changes it.
    apptest::AppendItem(Table(), {"item", "anna", false, 1, true, false});
    Table().Edit();
    Table().FieldByName("REQUEST")->SetAsString(request);
    Table().FieldByName("VERSES")->SetAsString(verses);
    Table().Post();
    // After several AddItem calls, this makes the first item added the current one, not the last.
    Table().First();
  }
  void ShowForm() {
    form_->show();
    form_->activateWindow();
    // Focus changes and simulated keys are checked only after the window has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  // The anchor goes at from and the cursor at to, so from == to gives a plain cursor with no
  // selection.
  void Select(QTextEdit* edit, int from, int to) {
    QTextCursor c(edit->document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
  }
  std::string Field(const char* name) { return Table().FieldByName(name)->AsString(); }
  // Panels as the tests read them: 0 is the font name, 1 Caps Lock, 2 Num Lock, 3 insert or
  // overwrite.
  QString Panel(int index) { return form_->StatusPanels[index]->text(); }

  TScriptedBoxes boxes_;
  THelpTopicLog help_;
  FakeLocks locks_;
  FakeLinks links_;
  ScriptedPrompt prompt_;
  std::unique_ptr<TDataModule1> dm_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(FormMainEditingTest, TabbingIntoTheThoughtsEditorMakesItTheOneCutActsOn) {
  AddItem("request text");
  Table().Edit();
  Table().FieldByName("THOUGHTS")->SetAsString("my thoughts");
  Table().Post();
  ShowForm();
  form_->DBRichPrayerItem->setFocus();
  // Focusing an editor makes it ActiveRichEdit, and the cut below acts on that editor and not on
  // the one focused first.
  EXPECT_EQ(form_->ActiveRichEdit, form_->DBRichPrayerItem);
  form_->DBRichMyThoughts->setFocus();
  EXPECT_EQ(form_->ActiveRichEdit, form_->DBRichMyThoughts);
  Select(form_->DBRichMyThoughts, 0, 3);
  form_->Cut1Click();
  EXPECT_EQ(form_->DBRichMyThoughts->toPlainText(), "thoughts");
  EXPECT_EQ(QApplication::clipboard()->text(), "my ");
  // The cut in the thoughts editor leaves the request's list text as it was.
  EXPECT_EQ(Field("REQUST_TXT"), "item");
  Table().Post();
  EXPECT_EQ(RtfToPlainText(Field("THOUGHTS")), "thoughts");
}

TEST_F(FormMainEditingTest, CutAndUndoInTheRequestKeepTheListTextInStep) {
  AddItem(std::string(300, 'a'));
  form_->ActiveRichEdit = form_->DBRichPrayerItem;
  Select(form_->DBRichPrayerItem, 0, 100);
  form_->Cut1Click();
  // Cutting the first 100 of the 300 letters also shortens the list text at once, to 200.
  EXPECT_EQ(Field("REQUST_TXT"), std::string(200, 'a'));
  Select(form_->DBRichPrayerItem, 200, 200);
  form_->DBRichPrayerItem->textCursor().insertText(QString("\nline two") + QString(100, 'b'));
  form_->UpdateGrid();
  // 200 letters plus the paragraph break as CR LF plus "line two" make 210 characters, so only 44
  // of the 100 'b's fit the 254-character list text.
  EXPECT_EQ(Field("REQUST_TXT"), std::string(200, 'a') + "\r\nline two" + std::string(44, 'b'));
  // Only the insertion is undone; the list text goes back to the 200 letters that were left after
  // the cut.
  form_->Undo1Click();
  EXPECT_EQ(Field("REQUST_TXT"), std::string(200, 'a'));
}

// Counts what the data-aware controls hear of changes to one field.
class TFieldChangeCounter : public TDataLink {
 public:
  explicit TFieldChangeCounter(std::string field) : field_(std::move(field)) {}
  int Changes = 0;

 protected:
  void RecordChanged(TField* field) override {
    if (field && field->FieldName() == field_) ++Changes;
  }

 private:
  std::string field_;
};

TEST_F(FormMainEditingTest, KeysInTheRequestReachTheListTextOnlyWhereTheyChangeIt) {
  AddItem(std::string(300, 'a') + "\rsecond paragraph");
  Table().Edit();
  // The list text holds the first 254 letters of the request, and the request's text runs on
  // beyond them.
  Table().FieldByName("REQUST_TXT")->SetAsString(std::string(254, 'a'));
  Table().Post();
  ShowForm();
  TFieldChangeCounter list("REQUST_TXT");
  // The counter listens to the same data source as the list; it is detached at the end because it
  // lives on the stack and the table outlives it.
  list.SetDataSource(&dm_->DataSourcePrayers);
  TDBRichEdit* editor = form_->DBRichPrayerItem;
  editor->setFocus();
  // Past the list text's end: the item is edited, the list hears nothing.
  editor->moveCursor(QTextCursor::End);
  QTest::keyClick(editor, Qt::Key_X);
  EXPECT_EQ(Table().State(), dsEdit);
  EXPECT_EQ(Field("REQUST_TXT"), std::string(254, 'a'));
  EXPECT_EQ(list.Changes, 0);
  // At its start: the list shows the letter at once.
  editor->moveCursor(QTextCursor::Start);
  QTest::keyClick(editor, Qt::Key_Y);
  // Typing at the start pushes the last letter out: "y" and 253 letters still make 254.
  EXPECT_EQ(Field("REQUST_TXT"), "y" + std::string(253, 'a'));
  EXPECT_EQ(list.Changes, 1);
  Table().Post();
  // The request keeps all of its text: both the y and the x are in it, along with the full 300
  // letters.
  EXPECT_EQ(RtfToPlainText(Field("REQUEST")), QString("y") + QString(300, 'a') + "\nsecond paragraphx");
  list.SetDataSource(nullptr);
}

TEST_F(FormMainEditingTest, InsertKeySwitchesToOverwriteWhereverTheFocusIs) {
  AddItem("abc");
  ShowForm();
  form_->DBRichPrayerItem->setFocus();
  Select(form_->DBRichPrayerItem, 0, 0);
  QTest::keyClick(form_->DBRichPrayerItem, Qt::Key_Insert);
  // The status panel shows "Overwrite" for this mode and " Insert", with a leading space, for the
  // other.
  EXPECT_FALSE(form_->InsertMode);
  EXPECT_EQ(Panel(3), "Overwrite");
  QTest::keyClick(form_->DBRichPrayerItem, Qt::Key_X);
  EXPECT_EQ(form_->DBRichPrayerItem->toPlainText(), "xbc");
  // By the expected text, the percent sign goes in before "b" and does not replace it.
  QTest::keyClick(form_->DBRichPrayerItem, Qt::Key_Percent);
  EXPECT_EQ(form_->DBRichPrayerItem->toPlainText(), "x%bc");

  // With the list focused, a typed key still marks the next character.
  form_->ExRxDBGrid1->setFocus();
  QTest::keyClick(form_->ExRxDBGrid1, Qt::Key_Z);
  EXPECT_EQ(form_->DBRichPrayerItem->textCursor().selectedText(), "b");

  // Shift+Insert leaves the mode unchanged; only the plain Insert key switches it back.
  QTest::keyClick(form_->ExRxDBGrid1, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_FALSE(form_->InsertMode);
  QTest::keyClick(form_->ExRxDBGrid1, Qt::Key_Insert);
  EXPECT_TRUE(form_->InsertMode);
  EXPECT_EQ(Panel(3), " Insert");
}

// Ctrl+A is "Add New Prayer Item" wherever the focus is in the window: the
// editors, the date edit and the format bar's boxes would take it for
// selecting all, and must not.
TEST_F(FormMainEditingTest, CtrlAAddsAPrayerItemFromEveryControlOfTheWindow) {
  AddItem("abc");
  ShowForm();
  // Includes the font size box and the font box of the format bar, besides the editors, the date
  // edit and the list.
  QWidget* const controls[] = {form_->DBRichPrayerItem, form_->DBRichGodsAnswer,     form_->DBRichMyThoughts,
                               form_->DBMemo1,          form_->dbDateEditLastPrayed, form_->ExRxDBGrid1,
                               form_->OrckaFontSize1,   form_->FontComboBox1};
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    links_.calls.clear();
    control->setFocus();
    ASSERT_TRUE(control->hasFocus());
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(links_.calls, std::vector<std::string>{"new request"});
  }
  // After all eight presses the request is neither selected nor changed, so no control treated
  // Ctrl+A as select all.
  EXPECT_FALSE(form_->DBRichPrayerItem->textCursor().hasSelection());
  EXPECT_EQ(form_->DBRichPrayerItem->toPlainText(), "abc");
}

// A move to another item repaints the last-prayed date editor, and leaves
// the focus where the user had it: in the editor, which shows the date of
// the item moved to.
TEST_F(FormMainEditingTest, AMoveKeepsTheFocusInTheLastPrayedDateEditor) {
  AddItem("first");
  AddItem("second");
  // The first item gets 6 May 2024 and the second 2 January 2023, so the editor's text must change
  // when the move reaches the second item.
  for (const TDateTime date : {EncodeDate(2024, 5, 6), EncodeDate(2023, 1, 2)}) {
    Table().Edit();
    Table().FieldByName("DATE_LAST")->SetAsDateTime(date);
    Table().Post();
    Table().Next();
  }
  Table().First();
  // Set only for this test and cleared before TearDown destroys the form, so the data module keeps
  // no pointer to a destroyed window.
  dm_->JournalWindow = form_.get();
  ShowForm();
  form_->dbDateEditLastPrayed->setFocus();
  ASSERT_TRUE(form_->dbDateEditLastPrayed->hasFocus());
  const QString first = form_->dbDateEditLastPrayed->text();
  form_->KNGDBNavigator1->BtnClick(nbNext);
  EXPECT_EQ(Table().RecNo(), 2);
  EXPECT_TRUE(form_->dbDateEditLastPrayed->hasFocus());
  EXPECT_NE(form_->dbDateEditLastPrayed->text(), first);
  dm_->JournalWindow = nullptr;
}

TEST_F(FormMainEditingTest, KeyStatesShowInTheStatusBar) {
  locks_.caps = true;
  // Called directly, without waiting for the 1500 ms timer checked below.
  form_->TimerKeyStatusTimer();
  EXPECT_EQ(Panel(1), "Caps On");
  EXPECT_EQ(Panel(2), "Num Off");
  EXPECT_EQ(Panel(3), " Insert");
  // The font the text is drawn in, as the font box names it, not the
  // generic name asked for.
  QFont generic("Sans Serif");
  form_->DBRichPrayerItem->setCurrentFont(generic);
  form_->DisplayKeyState();
  EXPECT_EQ(Panel(0), QFontInfo(generic).family());
  EXPECT_NE(Panel(0), "Sans Serif");
  locks_.caps = false;
  locks_.num = true;
  form_->DisplayKeyState();
  EXPECT_EQ(Panel(1), "Caps Off");
  // The texts differ in case: "Num ON" against "Caps On".
  EXPECT_EQ(Panel(2), "Num ON");
  EXPECT_EQ(form_->TimerKeyStatus->interval(), 1500);
}

TEST_F(FormMainEditingTest, DateStampReplacesTheSelection) {
  AddItem("Dear Lord");
  Select(form_->DBRichPrayerItem, 0, 5);
  // The stamp replaces "Dear " (positions 0 to 5) and puts the table into edit mode.
  form_->InsertdateMenu1Click();
  EXPECT_EQ(Table().State(), dsEdit);
  EXPECT_EQ(form_->DBRichPrayerItem->toPlainText(), DateStamp(QDateTime::currentDateTime()) + "Lord");
  Table().Post();
  EXPECT_EQ(RtfToPlainText(Field("REQUEST")), DateStamp(QDateTime::currentDateTime()) + "Lord");
}

TEST_F(FormMainEditingTest, CommandsOnAnEmptyJournalAddNoBlankItem) {
  // On an empty table each of these commands must leave the table in browse mode with no record
  // appended.
  form_->InsertdateMenu1Click();
  form_->Paste1Click();
  form_->Cut1Click();
  form_->Copy1Click();
  form_->FontComboBox1Change();
  form_->ColorComboBox3Change();
  form_->Bold1Click();
  form_->SpellCheckMenuClick();
  EXPECT_EQ(Table().State(), dsBrowse);
  EXPECT_EQ(Table().RecordCount(), 0);
}

TEST_F(FormMainEditingTest, ColourWithNothingSelectedGoesToNewTextOnly) {
  AddItem("Amen");
  Select(form_->DBRichPrayerItem, 2, 2);
  const QColor before = form_->DBRichPrayerItem->currentCharFormat().foreground().color();
  int other = -1;
  // Tries the entries of the colour box one by one until one changes the colour for new text at
  // the cursor.
  for (int i = 0; i < form_->ColorComboBox3->count() && other < 0; ++i) {
    form_->ColorComboBox3->setCurrentIndex(i);
    if (form_->DBRichPrayerItem->currentCharFormat().foreground().color() != before) other = i;
  }
  ASSERT_GE(other, 0);
  EXPECT_EQ(Table().State(), dsEdit);
  EXPECT_EQ(form_->ColorComboBox3->height(), 30);
  form_->DBRichPrayerItem->insertPlainText("x");
  // charFormat at a position reports the character before it, so in "Amxen" position 2 is the old
  // "m" and position 3 is the typed "x".
  QTextCursor c(form_->DBRichPrayerItem->document());
  c.setPosition(2);
  EXPECT_EQ(c.charFormat().foreground().color(), before);  // old text keeps its colour
  c.setPosition(3);
  EXPECT_NE(c.charFormat().foreground().color(), before);
}

TEST_F(FormMainEditingTest, FormatButtonsActOnTheActiveEditorAndFollowTheSelection) {
  AddItem("one two");
  form_->ActiveRichEdit = form_->DBRichPrayerItem;
  Select(form_->DBRichPrayerItem, 0, 3);
  // Both styles go onto "one", the first three characters, and the table enters edit mode.
  form_->Bold1Click();
  form_->Italic1Click();
  EXPECT_TRUE(form_->BoldButton1->isChecked());
  EXPECT_EQ(Table().State(), dsEdit);
  form_->AlignCenterButton1Click();
  EXPECT_TRUE(form_->AlignCenterButton1->isChecked());
  EXPECT_FALSE(form_->AlignLeftButton1->isChecked());
  // Position 5 lies inside "two", which is not bold, so the Bold button follows the selection and
  // unchecks.
  Select(form_->DBRichPrayerItem, 5, 5);
  EXPECT_FALSE(form_->BoldButton1->isChecked());
  Select(form_->DBRichPrayerItem, 1, 2);
  EXPECT_TRUE(form_->BoldButton1->isChecked());
  EXPECT_TRUE(form_->ItalicButton1->isChecked());
  // The guard flag is down again once the buttons have followed the selection.
  EXPECT_FALSE(form_->UpdatingFormatControls);
  Table().Post();
  const std::string rtf = Field("REQUEST");
  EXPECT_NE(rtf.find("\\b"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\qc"), std::string::npos) << rtf;
}

TEST_F(FormMainEditingTest, SpellCheckCorrectsEachEditorInTurnAndSaysWhenDone) {
  // Skipped when no speller could be set up; SpellingError gives the reason.
  if (!form_->AddictSpell31) GTEST_SKIP() << form_->SpellingError;
  AddItem("my prayr");
  Table().Edit();
  Table().FieldByName("GODSHOWED")->SetAsString("he answred");
  Table().FieldByName("THOUGHTS")->SetAsString("thee and thou, hapy");
  Table().Post();
  form_->SpellCheckMenuClick();
  // The prompt is asked in editor order (request, God's answer, thoughts), and only for the three
  // misspelt words.
  EXPECT_EQ(prompt_.words, (std::vector<QString>{"prayr", "answred", "hapy"}));
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(boxes_.Shown[0].Text, "The spell check for this prayer request is complete.");
  EXPECT_EQ(boxes_.Shown[0].Type, mtInformation);
  // The corrections leave the item in edit mode; they are stored only by the Post that follows.
  EXPECT_EQ(Table().State(), dsEdit);
  Table().Post();
  EXPECT_EQ(RtfToPlainText(Field("REQUEST")), "my prayer");
  EXPECT_EQ(RtfToPlainText(Field("GODSHOWED")), "he answered");
  EXPECT_EQ(RtfToPlainText(Field("THOUGHTS")), "thee and thou, happy");
}

// A change of an editor's document that has not reached the item yet (a
// correction from the spelling pop-up or its dialog, the typing after it)
// is posted with the item when the window's activation walks the journal
// or "Prayed Item (next)" posts: it stays in the editor and in the item.
TEST_F(FormMainEditingTest, AnEditorsChangeNotYetInTheItemIsPostedByTheActivationAndPrayedNext) {
  // "Prayed Item (next)" first: the activation turns the category filter
  // on, under which it would go on to the next category.
  const std::pair<const char*, void (TFormMain::*)()> commands[] = {{"prayed next", &TFormMain::PrayedTodayBtnClick},
                                                                    {"activation", &TFormMain::FormActivate}};
  // Each round starts from a single fresh item and deletes it at the end, so the next round's
  // AddItem again makes the only item.
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    AddItem("my prayr");
    ASSERT_TRUE(dm_->JournalReady());
    for (TDBRichEdit* edit : {form_->DBRichPrayerItem, form_->DBRichMyThoughts}) {
      // The edit is begun through the editor's data link, and the text is then added straight to
      // the document, so it has not yet reached the fields.
      ASSERT_TRUE(edit->DataLink().Edit());
      QTextCursor end(edit->document());
      end.movePosition(QTextCursor::End);
      end.insertText(" now");
    }
    (form_.get()->*command)();
    EXPECT_EQ(Table().State(), dsBrowse);
    Table().First();
    EXPECT_EQ(form_->DBRichPrayerItem->toPlainText(), "my prayr now");
    EXPECT_EQ(RtfToPlainText(Field("REQUEST")), "my prayr now");
    // The thoughts were empty, so they hold only the added " now".
    EXPECT_EQ(RtfToPlainText(Field("THOUGHTS")), " now");
    Table().Delete();
  }
}

TEST_F(FormMainEditingTest, FindSelectsWhatTheSearchFoundOrPutsTheOldSelectionBack) {
  AddItem("request text here");
  Table().Edit();
  Table().FieldByName("GODSHOWED")->SetAsString("an answer");
  Table().Post();
  ShowForm();
  form_->DBRichPrayerItem->setFocus();
  Select(form_->DBRichPrayerItem, 2, 5);

  // The place found, 3 and 6, selects "answer": six characters from position 3 of "an answer".
  links_.find_result = {false, true, "GODSHOWED", 3, 6};
  form_->Find1Click(false);
  ASSERT_EQ(links_.finds.size(), 1u);
  EXPECT_FALSE(links_.finds[0].Again);
  EXPECT_EQ(links_.finds[0].FindField, "REQUEST");
  // The search starts at the end of the selection made above, position 5.
  EXPECT_EQ(links_.finds[0].FindStartPos, 5);
  EXPECT_EQ(links_.finds[0].FindRecNo, Table().RecNo());
  EXPECT_TRUE(form_->FindDialogCreated);
  EXPECT_EQ(form_->ActiveRichEdit, form_->DBRichGodsAnswer);
  EXPECT_EQ(form_->DBRichGodsAnswer->textCursor().selectedText(), "answer");

  // An empty result puts the selection that was there before the search back, "an" at positions 0
  // to 2.
  links_.find_result = {};
  Select(form_->DBRichGodsAnswer, 0, 2);
  form_->Find1Click(true);
  EXPECT_EQ(links_.finds[1].FindField, "GODSHOWED");
  EXPECT_TRUE(links_.finds[1].Again);
  EXPECT_EQ(form_->ActiveRichEdit, form_->DBRichGodsAnswer);
  EXPECT_EQ(form_->DBRichGodsAnswer->textCursor().selectedText(), "an");

  // With no earlier search text, Find Again shows the message instead.
  links_.find_result.NoSearchText = true;
  form_->Find1Click(true);
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(boxes_.Shown[0].Text, "You must use \"Find\" (Ctrl F) before \"Find Again\".");
}

TEST_F(FormMainEditingTest, CommandsOpenTheirWindowsAfterPostingTheEdit) {
  AddItem("text", "For God so loved the world");
  Table().Edit();
  Table().FieldByName("REQUST_TXT")->SetAsString("changed");
  // Printing posts the pending edit first, and the change to the list text is kept.
  form_->PrintMenuItem1Click();
  EXPECT_EQ(Table().State(), dsBrowse);
  EXPECT_EQ(Field("REQUST_TXT"), "changed");
  form_->PrinterSetupMenuItem1Click();
  form_->BitBtnToDoListClick();
  form_->Button2Click();
  form_->PracticeVerseBtnClick();
  form_->About1Click();
  form_->Backup1Click();
  // The second backup reports restored files, which adds "restored" after its "backup".
  links_.backup.FilesRestored = true;
  form_->Backup1Click();
  const std::string today = QDate::currentDate().toString("M/d/yyyy").toStdString();
  // The report's title joins the current user's name with today's date in month/day/year form; the
  // drill gets the item's VERSES text.
  EXPECT_EQ(links_.calls,
            (std::vector<std::string>{"report anna's Prayer List for " + today, "printer", "todo", "verses",
                                      "drill For God so loved the world", "about", "backup", "backup", "restored"}));
  form_->Contents1Click();
  // A right click on the button asks help for its topic, 17, after the Contents command's topic 6.
  QTest::mouseClick(form_->ButtonNewRequest, Qt::RightButton);
  ASSERT_EQ(help_.Requests.size(), 2u);
  EXPECT_EQ(help_.Requests[0].Topic, 6);
  EXPECT_EQ(help_.Requests[1].Topic, 17);
}

TEST_F(FormMainEditingTest, RemovingTheVerseAsksFirst) {
  AddItem("text", "Psalm 23");
  form_->PracticeVerseBtn->setEnabled(true);
  form_->ButtonRemoveVerse->setEnabled(true);
  // The first question is answered No and the second Yes.
  boxes_.Answers = {mrNo, mrYes};
  form_->ButtonRemoveVerseClick();
  // After the No answer the verse and its button stay as they were.
  EXPECT_EQ(Field("VERSES"), "Psalm 23");
  EXPECT_TRUE(form_->ButtonRemoveVerse->isEnabled());
  form_->ButtonRemoveVerseClick();
  EXPECT_EQ(boxes_.Shown[1].Text, "Do you want to delete the verse?");
  EXPECT_EQ(boxes_.Shown[1].Type, mtConfirmation);
  EXPECT_EQ(Table().State(), dsBrowse);
  // After the Yes answer the verse is cleared and posted, and both verse buttons are disabled.
  EXPECT_EQ(Field("VERSES"), "");
  EXPECT_FALSE(form_->ButtonRemoveVerse->isEnabled());
  EXPECT_FALSE(form_->PracticeVerseBtn->isEnabled());
}

TEST_F(FormMainEditingTest, LayoutFollowsTheWidthOfTheBandBarAndThePanels) {
  struct WidthCase {
    int Width, Gap, Margin;
  };
  // The pairs 700/701 and 900/901 pin the gap's steps: 2 up to 700, 10 up to 900, 20 above; the
  // margin is 9 at 701 and 12 at 900.
  for (const WidthCase& c : {WidthCase{700, 2, 9}, WidthCase{701, 10, 9}, WidthCase{900, 10, 12},
                             WidthCase{901, 20, 12}}) {
    form_->BandBar->resize(c.Width, form_->BandBar->height());
    form_->FormResize();
    EXPECT_EQ(form_->ButtonNewRequest->x(), c.Gap) << c.Width;
    if (c.Width >= 900) {  // narrower bars squeeze the row
      // At 900, for example, the archive button sits at 2*10+83 = 103 and the navigator at
      // 3*10+164 = 194.
      EXPECT_EQ(form_->ButtonMoveToArchives->x(), 2 * c.Gap + 83) << c.Width;
      EXPECT_EQ(form_->KNGDBNavigator1->x(), 3 * c.Gap + 164) << c.Width;
    }
    EXPECT_EQ(form_->DBRichMyThoughts->x(), 2 * c.Margin + 120) << c.Width;
    EXPECT_EQ(form_->DBRichGodsAnswer->x(), c.Margin) << c.Width;
  }
  struct HeightCase {
    int Height, Verse;
  };
  // The verse box's height fits a third of the panel height in these cases, 301 also giving 100;
  // at 450 it is 150 high and starts at y = 450-12-150 = 288.
  for (const HeightCase& c : {HeightCase{300, 100}, HeightCase{301, 100}, HeightCase{450, 150}}) {
    form_->MegaPanel8->resize(form_->MegaPanel8->width(), c.Height);
    form_->FormResize();
    EXPECT_EQ(form_->DBMemo1->height(), c.Verse) << c.Height;
    EXPECT_EQ(form_->DBMemo1->y(), c.Height - 12 - c.Verse) << c.Height;
    // Button2 sits 2 pixels above the verse box.
    EXPECT_EQ(form_->Button2->y(), form_->DBMemo1->y() - form_->Button2->height() - 2) << c.Height;
  }
}

// However small the window is made, the panels keep their minimum sizes:
// every editor shows three lines and no button runs into another.
TEST_F(FormMainEditingTest, PanelsNeverShrinkBelowWhatTheirControlsNeed) {
  form_->FormResize();  // the minimum sizes for the editors' font
  // Window and panels are squeezed far below what their controls need before the layout runs
  // again.
  form_->resize(200, 150);
  form_->MegaPanel5->resize(100, 60);
  form_->MegaPanel8->resize(100, 60);
  form_->MegaPanel9->resize(100, 30);
  form_->FormResize();
  for (TDBRichEdit* editor : {form_->DBRichPrayerItem, form_->DBRichGodsAnswer, form_->DBRichMyThoughts})
    EXPECT_GE(editor->height() - 2 * editor->frameWidth(), 3 * editor->fontMetrics().lineSpacing())
        << editor->objectName().toStdString();
  // Two controls count as apart when their rectangles do not overlap at all.
  auto apart = [](QWidget* a, QWidget* b) { return !a->geometry().intersects(b->geometry()); };
  EXPECT_TRUE(apart(form_->LastCatButton, form_->PrayedTodayBtn));
  EXPECT_TRUE(apart(form_->PrayedTodayBtn, form_->NextCatButton));
  EXPECT_TRUE(apart(form_->ButtonRemoveVerse, form_->PracticeVerseBtn));
  EXPECT_TRUE(apart(form_->LabelAttachedVerse, form_->ButtonRemoveVerse));
  EXPECT_TRUE(apart(form_->LabelPrayerItemCategory, form_->RxDbLookupComboLordsPrayer));
  EXPECT_TRUE(apart(form_->DBRichPrayerItem, form_->LabelPrayerItemCategory));
  for (QPushButton* b : {form_->Button2, form_->PracticeVerseBtn, form_->ButtonRemoveVerse, form_->LastCatButton,
                         form_->PrayedTodayBtn, form_->NextCatButton})
    EXPECT_GE(b->width(), b->minimumSizeHint().width()) << b->text().toStdString();
}

}  // namespace
}  // namespace orisonary
