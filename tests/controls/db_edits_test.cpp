/*
 * Checks the single-record data-aware controls (a line edit, a memo, a check box and a date edit),
 * all bound through one data source to the fixture's people table. Each control shows its field of
 * the table's current record. Typing puts the table into edit but writes the field only on a post
 * or a move. Cancel, Escape, read-only flags, closing the table and DisableControls each decide
 * what reaches the field and the control. The date edit's text form, its empty and zero dates, the
 * T key and its calendar popup get cases of their own.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QToolButton>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "controls/DbEdits.h"
#include "db_fixture.h"
#include "platform/DateTime.h"

namespace orisonary::dbtest {
namespace {

// The fixture's table starts on Abel, so every control here begins showing Abel's fields: name
// "Abel", unchecked, due 3/1/2024 and an empty memo.
class DbEditsTest : public DbControlsTest {
 protected:
  void SetUp() override {
    DbControlsTest::SetUp();
    name_ = new TDBEdit(&form_);
    memo_ = new TDBMemo(&form_);
    done_ = new TDBCheckBox(&form_);
    due_ = new TDBDateEdit(&form_);
    Bind(name_->DataLink(), "NAME");
    Bind(memo_->DataLink(), "TEXT");
    Bind(done_->DataLink(), "DONE");
    Bind(due_->DataLink(), "DUE");
    // The form is shown so that its controls can take focus, which the focus-out, Alt+Down and key
    // tests rely on.
    form_.show();
  }

  // Each link goes to the same source_, so all four controls follow one table cursor and one edit
  // state.
  void Bind(TFieldDataLink& link, const char* field) {
    link.SetDataSource(&source_);
    link.SetFieldName(field);
  }

  // Moves the cursor of a line edit to its end, as clicking after the text does.
  static void ToEnd(QLineEdit* edit) { edit->setCursorPosition(static_cast<int>(edit->text().size())); }

  QWidget form_;
  TDBEdit* name_;
  TDBMemo* memo_;
  TDBCheckBox* done_;
  TDBDateEdit* due_;
};

// Three records are walked with Next. Bela has no due year in the fixture, so her date edit must
// show empty text rather than a date.
TEST_F(DbEditsTest, MovingTheTableMovesEveryEdit) {
  struct Expect {
    const char* Name;
    bool Done;
    QString Due;
  } expected[] = {{"Abel", false, "3/1/2024"}, {"Bela", true, ""}, {"Cora", false, "3/1/2025"}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(name_->text(), e.Name);
    EXPECT_EQ(done_->isChecked(), e.Done);
    EXPECT_EQ(due_->text(), e.Due);
    table_.Next();
  }
  table_.Last();
  EXPECT_EQ(name_->text(), "Emil");
}

TEST_F(DbEditsTest, TypingEditsAndPostStoresTheValue) {
  // Three keys after "Abel" make "Abelina". The first key already switches the table to dsEdit,
  // but the field still reads "Abel" until Post.
  ToEnd(name_);
  QTest::keyClicks(name_, "ina");
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_EQ(Name(), "Abel") << "the field takes the text when asked, not per key";
  table_.Post();
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(Names()[0], "Abelina");
  EXPECT_EQ(name_->text(), "Abelina");
}

// Both the line edit and the memo start an edit. One Cancel has to put back both controls' text
// and both fields; TEXT was empty for Abel.
TEST_F(DbEditsTest, CancelRestoresTheFieldAndTheControl) {
  ToEnd(name_);
  QTest::keyClicks(name_, "xyz");
  memo_->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo_, "note");
  ASSERT_EQ(table_.State(), dsEdit);
  table_.Cancel();
  EXPECT_EQ(name_->text(), "Abel");
  EXPECT_EQ(memo_->toPlainText(), "");
  EXPECT_EQ(Names()[0], "Abel");
  EXPECT_TRUE(Field("TEXT")->AsString().empty());
}

// Escape reverts only the edit's text. The later Post then stores "Abel" unchanged, so the "q"
// never reaches the field.
TEST_F(DbEditsTest, EscapeDropsTheControlsChange) {
  ToEnd(name_);
  QTest::keyClicks(name_, "q");
  QTest::keyClick(name_, Qt::Key_Escape);
  EXPECT_EQ(name_->text(), "Abel");
  table_.Post();
  EXPECT_EQ(Names()[0], "Abel");
}

// Moving with a pending change posts it first. Record 0 therefore holds "Abel2" while the edit
// already shows Bela.
TEST_F(DbEditsTest, MovingAwayPostsWhatWasTyped) {
  ToEnd(name_);
  QTest::keyClicks(name_, "2");
  table_.Next();  // posts the modified record
  EXPECT_EQ(name_->text(), "Bela");
  EXPECT_EQ(Names()[0], "Abel2");
}

// The limit of 6 counts the line break: "ab", the newline and "cde" make six characters, so "fgh"
// is dropped.
TEST_F(DbEditsTest, MemoKeepsLineBreaksAndItsLimit) {
  memo_->MaxLength = 6;
  QTest::keyClicks(memo_, "ab");
  QTest::keyClick(memo_, Qt::Key_Return);
  QTest::keyClicks(memo_, "cdefgh");
  table_.Post();
  EXPECT_EQ(Field("TEXT")->AsString(), "ab\ncde");
}

// Unlike typed text, a click writes DONE at once, while the table is still in dsEdit and before
// any post.
TEST_F(DbEditsTest, CheckBoxStoresAtOnce) {
  done_->click();
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_TRUE(Field("DONE")->AsBoolean());
  table_.Post();
  EXPECT_TRUE(done_->isChecked());
}

// T fills in today's date and starts an edit. Select-all plus Backspace leaves empty text, which
// posts as a null DUE.
TEST_F(DbEditsTest, DateEditTakesTForTodayAndMayBeEmpty) {
  QTest::keyClick(due_, Qt::Key_T);
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_EQ(due_->text(), DateText(Date()));
  table_.Post();
  EXPECT_EQ(Field("DUE")->AsDateTime(), Date());

  due_->selectAll();
  QTest::keyClick(due_, Qt::Key_Backspace);
  table_.Post();
  EXPECT_TRUE(Field("DUE")->IsNull());
  EXPECT_EQ(due_->text(), "");

  QTest::keyClicks(due_, "12/25/2023");
  table_.Post();
  EXPECT_EQ(Field("DUE")->AsDateTime(), EncodeDate(2023, 12, 25));

  // A date typed in another form is shown in the one form once stored.
  due_->selectAll();
  // With the leading zero this is the same day as 12/1/2026 and is stored as 1 December 2026.
  QTest::keyClicks(due_, "12/01/2026");
  table_.Post();
  EXPECT_EQ(Field("DUE")->AsDateTime(), EncodeDate(2026, 12, 1));
  EXPECT_EQ(due_->text(), DateText(EncodeDate(2026, 12, 1)));
  // After the post the edit shows the stored date in the one form, dropping the leading zero that
  // was typed.
  EXPECT_EQ(due_->text(), "12/1/2026");
}

// Leaving the edit stores the date and shows it in the one form at once,
// before any post.
TEST_F(DbEditsTest, LeavingTheDateEditShowsTheDateAsStored) {
  due_->setFocus();
  due_->selectAll();
  QTest::keyClicks(due_, "12/01/2026");
  // Before focus leaves, the edit still shows the text exactly as typed.
  EXPECT_EQ(due_->text(), "12/01/2026");
  // A Tab focus-out is sent straight to the edit. It stores the date but does not post, so the
  // table stays in dsEdit.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(due_, &out);
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_EQ(Field("DUE")->AsDateTime(), EncodeDate(2026, 12, 1));
  EXPECT_EQ(due_->text(), "12/1/2026");
  table_.Post();
  EXPECT_EQ(due_->text(), "12/1/2026");
}

// A never-prayed item holds the zero date (30 December 1899) until a save
// and reload turns it into an empty value: both show as no date.
TEST_F(DbEditsTest, TheZeroDateShowsEmpty) {
  // Abel's due date is set to zero and posted. The edit must show it as empty, like Bela's null on
  // the next record, while Cora's 2025 date still shows normally.
  table_.Edit();
  Field("DUE")->SetAsDateTime(0);
  table_.Post();
  EXPECT_EQ(due_->text(), "");
  table_.Next();
  EXPECT_TRUE(Field("DUE")->IsNull());
  EXPECT_EQ(due_->text(), "");
  table_.Next();
  EXPECT_EQ(due_->text(), "3/1/2025");
}

// The calendar opens on the date shown, from its button or Alt+Down; a
// day picked there is in the field at once and reported as an edit.
TEST_F(DbEditsTest, CalendarPicksADateIntoTheField) {
  // The calendar shown (a closed one may wait for its deletion).
  auto calendarOf = [&]() -> QCalendarWidget* {
    // Only a visible popup counts, because a closed popup may still be a child of the edit until
    // it is deleted.
    for (QWidget* popup : due_->findChildren<QWidget*>("CalendarPopup"))
      if (popup->isVisible()) return popup->findChild<QCalendarWidget*>();
    return nullptr;
  };
  int edited = 0;
  // Counts textEdited signals, so the test can tell whether a calendar pick is reported as a user
  // edit.
  QObject::connect(due_, &QLineEdit::textEdited, [&] { ++edited; });
  auto* button = due_->findChild<QToolButton*>("CalendarButton");
  ASSERT_NE(button, nullptr);
  button->click();
  QCalendarWidget* calendar = calendarOf();
  ASSERT_NE(calendar, nullptr);
  // The calendar opens on Abel's stored due date, with weeks starting on Sunday.
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 1));
  EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Sunday);
  // Emitting clicked stands in for a mouse click on 19 March. The pick must close the popup, fill
  // the text, write DUE and raise textEdited exactly once.
  emit calendar->clicked(QDate(2024, 3, 19));
  EXPECT_EQ(calendarOf(), nullptr) << "the calendar stays open";
  EXPECT_EQ(due_->text(), "3/19/2024");
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_EQ(Field("DUE")->AsDateTime(), EncodeDate(2024, 3, 19));
  EXPECT_EQ(edited, 1);
  table_.Post();
  EXPECT_EQ(Field("DUE")->AsDateTime(), EncodeDate(2024, 3, 19));

  // From the keyboard; an empty edit opens on today; Escape picks nothing.
  table_.Edit();
  // DUE is emptied and posted, so the popup opened next has no date to show and falls back to
  // today.
  Field("DUE")->Clear();
  table_.Post();
  due_->setFocus();
  QTest::keyClick(due_, Qt::Key_Down, Qt::AltModifier);
  calendar = calendarOf();
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->selectedDate(), QDate::currentDate());
  // Escape goes to the calendar's item view, where keys land while it is open. It closes the popup
  // without starting an edit.
  QTest::keyClick(calendar->findChild<QAbstractItemView*>(), Qt::Key_Escape);
  EXPECT_EQ(calendarOf(), nullptr);
  EXPECT_EQ(due_->text(), "");
  EXPECT_EQ(table_.State(), dsBrowse);
}

TEST_F(DbEditsTest, DateEditKeyHookSwallowsKeys) {
  // The hook receives the key by reference. Turning it into a null QChar drops it, so T neither
  // fills in today nor starts an edit.
  due_->OnKeyPress = [](QChar& key) {
    if (key == 't' || key == 'T') key = QChar();
  };
  QTest::keyClick(due_, Qt::Key_T);
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(due_->text(), "3/1/2024");
}

// Month 13 and day 45 give no date. The one scripted OK answers the single error box,
// UpdateRecordShowingErrors returns false, and DUE keeps 3/1/2024.
TEST_F(DbEditsTest, NoDateIsAnErrorShownNotStored) {
  due_->selectAll();
  QTest::keyClicks(due_, "13/45/2023");
  boxes_.Answers = {mrOk};
  EXPECT_FALSE(UpdateRecordShowingErrors(due_->DataLink(), due_));
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(Field("DUE")->AsDateTime(), EncodeDate(2024, 3, 1));
  // Cancel drops the edit that the typing started.
  table_.Cancel();
}

TEST_F(DbEditsTest, ReadOnlyFieldsAndTablesSwallowTyping) {
  // A read-only field refuses typing without starting an edit. The flag is cleared afterwards, so
  // the second half checks the table's flag alone.
  Field("NAME")->ReadOnly = true;
  QTest::keyClicks(name_, "x");
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(name_->text(), "Abel");
  Field("NAME")->ReadOnly = false;

  // A read-only table refuses both typing and check-box clicks.
  table_.ReadOnly = true;
  QTest::keyClicks(name_, "x");
  done_->click();
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_FALSE(done_->isChecked());
}

// With controls disabled, two moves leave the edits showing Abel. EnableControls brings them to
// the table's current record, Cora, in one step.
TEST_F(DbEditsTest, DisableControlsStopsTheControlsFollowing) {
  table_.DisableControls();
  table_.Next();
  table_.Next();
  EXPECT_EQ(name_->text(), "Abel");
  table_.EnableControls();
  EXPECT_EQ(name_->text(), "Cora");
  EXPECT_EQ(due_->text(), "3/1/2025");
}

// A closed table empties the controls, and typing into them is then refused.
TEST_F(DbEditsTest, ClosingTheTableEmptiesTheControls) {
  table_.Close();
  EXPECT_EQ(name_->text(), "");
  EXPECT_FALSE(done_->isChecked());
  QTest::keyClicks(name_, "x");
  EXPECT_EQ(name_->text(), "");
}

// The field stores text in Windows-1252, where é is byte 0xE9 and the euro sign is byte 0x80, so
// the name's bytes become "Abel" followed by those two bytes.
TEST_F(DbEditsTest, TextIsWindows1252InTheField) {
  ToEnd(name_);
  QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\u00e9\u20ac"));
  QApplication::sendEvent(name_, &key);
  table_.Post();
  EXPECT_EQ(Names()[0], "Abel\xE9\x80");
}

}  // namespace
}  // namespace orisonary::dbtest
