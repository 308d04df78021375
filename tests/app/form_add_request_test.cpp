// The new prayer request dialog: what a created request holds, what
// "Cancel New Request" and the other ways out leave behind, the hand-over
// from the to-do list, when "Create Request" becomes available, and typing
// in overwrite mode.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include "app/forms/FormAddRequest.h"
#include "controls/DbLookupCombo.h"
#include "dialog_test_support.h"
#include "platform/DateTime.h"
#include "support/scripted_boxes.h"

namespace orisonary {
namespace {

using apptest::Column;
using testsupport::TScriptedBoxes;
using Texts = std::vector<std::string>;

class TRecordingHooks : public TAddRequestHooks {
 public:
  std::string LordsPrayerVersion() override { return Version; }
  bool InsertMode() override { return Insert; }
  void SetInsertMode(bool value) override { Insert = value; }
  void ShowMainWindow() override { Calls.push_back("show main"); }
  void CheckForEmptyDataset() override { Calls.push_back("check empty"); }
  std::string Version = "LORD_KJ";
  bool Insert = true;
  Texts Calls;
};

class AddRequestTest : public apptest::DialogTest {
 protected:
  AddRequestTest() : form_(Module(), hooks_) {}

  // Shows the dialog as the main window does, but without a modal loop.
  void Open() {
    Prayers().DisableControls();  // the main window detaches before it shows the dialog
    form_.show();
  }

  // Chooses a box entry as the user would.
  static void Choose(TDBLookupComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
  }

  void Fill(const QString& request, const QString& frequency = "Weekly", const QString& category = "Kj 2") {
    form_.RichAddPrayerRequest()->setPlainText(request);
    Choose(form_.RxDBComboFrequency(), frequency);
    Choose(form_.RxDbComboLordsPrayer(), category);
  }

  TRecordingHooks hooks_;
  TScriptedBoxes boxes_;
  testsupport::ScopedMessageBoxes installed_boxes_{boxes_};
  TFormAddRequest form_;
};

TEST_F(AddRequestTest, CreatedRequestHoldsWhatWasChosenAndWhoAndWhen) {
  Open();
  EXPECT_EQ(Prayers().State(), dsInsert);
  EXPECT_FALSE(Prayers().ControlsDisabled()) << "the dialog attaches the controls again";
  Fill("Healing for Mum\nand for Dad", "Monthly", "Kj 3");
  ASSERT_TRUE(form_.ButtonPostNewRequest()->isEnabled());
  boxes_.Answers = {mrNo};
  form_.ButtonPostNewRequest()->click();

  EXPECT_EQ(boxes_.Texts(), Texts{"Create another request?"});
  EXPECT_EQ(boxes_.Shown[0].Type, mtConfirmation);
  EXPECT_EQ(boxes_.Shown[0].Buttons, unsigned{mbYes | mbNo});
  EXPECT_FALSE(form_.isVisible());
  EXPECT_EQ(hooks_.Calls, (Texts{"show main", "check empty"}));
  ASSERT_EQ(Prayers().State(), dsBrowse);
  ASSERT_EQ(Prayers().RecordCount(), 1);
  Prayers().First();
  auto value = [&](const char* name) { return Prayers().FieldByName(name)->AsString(); };
  EXPECT_EQ(value("REQUEST"), "Healing for Mum\r\nand for Dad");
  EXPECT_EQ(value("REQUST_TXT"), "Healing for Mum\r\nand for Dad");
  EXPECT_EQ(value("FREQUENCY"), "Monthly");
  EXPECT_EQ(Prayers().FieldByName("LORDS_ORD")->AsInteger(), 3);
  EXPECT_EQ(value("USER_NAME"), "ann");
  EXPECT_FALSE(Prayers().FieldByName("ARCHIVE")->AsBoolean());
  EXPECT_FALSE(Prayers().FieldByName("ARCHIVE")->IsNull());
  EXPECT_EQ(Prayers().FieldByName("DATE_ENTER")->AsDateTime(), Date());
  // Never prayed: the zero date, held empty as it is once read back.
  EXPECT_EQ(Prayers().FieldByName("DATE_LAST")->AsDateTime(), 0.0);
  for (const char* empty : {"DATE_LAST", "DUETOPRAY", "PRINT", "PRINT_CAT", "GODSHOWED", "THOUGHTS"})
    EXPECT_TRUE(Prayers().FieldByName(empty)->IsNull()) << empty;
  // Never prayed: due whatever the frequency.
  EXPECT_TRUE(IsDueForPrayer(Date(), 0, "Yearly"));
}

TEST_F(AddRequestTest, ShortFormHoldsTheFirstHundredCharactersLineBreaksIncluded) {
  struct Case {
    QString Request;
    std::string Short;
  };
  const QString longRequest = QString(60, 'a') + "\n" + QString(240, 'b');
  const Case cases[] = {
      {QString(40, 'x'), std::string(40, 'x')},
      {longRequest, std::string(60, 'a') + "\r\n" + std::string(38, 'b')},
      {QString::fromUtf8("Caf\u00e9 ministry"), "Caf\xE9 ministry"},
      {QString::fromUtf8("St.\u00a0John's"), "St.\xA0John's"},  // a no-break space stays one
  };
  for (const Case& c : cases) {
    Open();
    Fill(c.Request);
    boxes_.Answers = {mrNo};
    form_.ButtonPostNewRequestClick();
    ASSERT_TRUE(Prayers().Locate("REQUST_TXT", Variant(c.Short), 0));
    EXPECT_EQ(Prayers().FieldByName("REQUEST")->AsString(), TFormAddRequest::StoredRequestText(c.Request));
  }
  EXPECT_EQ(Prayers().RecordCount(), 4);
}

TEST_F(AddRequestTest, AnotherRequestStartsEmptyEvenAfterOneFromTheTodoList) {
  form_.FromTodo = true;
  form_.TodoRequestText = "Call the plumber";
  Open();
  EXPECT_EQ(form_.RichAddPrayerRequest()->toPlainText(), "Call the plumber");
  Choose(form_.RxDBComboFrequency(), "Daily");
  Choose(form_.RxDbComboLordsPrayer(), "Kj 1");
  boxes_.Answers = {mrYes};
  form_.ButtonPostNewRequestClick();

  EXPECT_TRUE(form_.isVisible());
  EXPECT_FALSE(form_.FromTodo);
  EXPECT_EQ(form_.RichAddPrayerRequest()->toPlainText(), "");
  EXPECT_FALSE(form_.ButtonPostNewRequest()->isEnabled());
  EXPECT_EQ(Prayers().State(), dsInsert);
  Fill("Second one", "Always", "Kj 2");
  boxes_.Answers = {mrNo};
  form_.ButtonPostNewRequestClick();
  // A new record is inserted before the current one.
  EXPECT_EQ(Column(Prayers(), "REQUST_TXT"), (Texts{"Second one", "Call the plumber"}));
  EXPECT_EQ(Column(Prayers(), "FREQUENCY"), (Texts{"Always", "Daily"}));
}

TEST_F(AddRequestTest, EveryWayOutWithoutCreatingAddsNothing) {
  apptest::AppendItem(Prayers(), {"Existing", "ann", false, 1, false, false});
  const std::vector<std::function<void(TFormAddRequest&)>> exits = {
      [](TFormAddRequest& f) { f.ButtonCancelRequest()->click(); },
      [](TFormAddRequest& f) { QTest::keyClick(&f, Qt::Key_Escape); },
      [](TFormAddRequest& f) { f.close(); },
  };
  for (const auto& leave : exits) {
    hooks_.Calls.clear();
    Open();
    Fill("Never stored");
    leave(form_);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(Prayers().State(), dsBrowse);
    EXPECT_EQ(Column(Prayers(), "REQUST_TXT"), Texts{"Existing"});
    EXPECT_EQ(hooks_.Calls, (Texts{"show main", "check empty"}));
  }
  EXPECT_TRUE(boxes_.Shown.empty());
}

// The title bar asks for no minimise, maximise or close box, also after
// the to-do list made the dialog stay on top; each opening puts the dialog
// in the middle of its screen, wherever it was moved to before.
TEST_F(AddRequestTest, OpensInTheMiddleOfTheScreenWithoutTitleBarButtons) {
  for (const bool fromTodo : {false, true}) {
    SCOPED_TRACE(fromTodo ? "from the to-do list" : "from the main window");
    form_.setWindowFlag(Qt::WindowStaysOnTopHint, fromTodo);
    form_.FromTodo = fromTodo;
    for (const QPoint movedTo : {QPoint(0, 0), QPoint(37, 5)}) {
      form_.move(movedTo);
      Open();
      const Qt::WindowFlags flags = form_.windowFlags();
      EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
      EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint));
      EXPECT_EQ(form_.size(), QSize(622, 447));
      EXPECT_EQ(form_.geometry().center(), form_.screen()->availableGeometry().center());
      form_.ButtonCancelRequest()->click();
      ASSERT_FALSE(form_.isVisible());
    }
  }
}

TEST_F(AddRequestTest, CreateRequestWaitsForTextFrequencyAndCategory) {
  hooks_.Version = "LORD_TRES";
  Open();
  EXPECT_EQ(form_.RxDbComboLordsPrayer()->ListField(), "LORD_TRES");
  QPushButton* post = form_.ButtonPostNewRequest();
  EXPECT_FALSE(post->isEnabled());
  EXPECT_EQ(post->focusPolicy(), Qt::NoFocus);
  form_.RichAddPrayerRequest()->setPlainText("Text");
  Choose(form_.RxDBComboFrequency(), "Yearly");
  EXPECT_FALSE(post->isEnabled()) << "no category yet";
  Choose(form_.RxDbComboLordsPrayer(), "Tres 2");
  EXPECT_TRUE(post->isEnabled());
  EXPECT_NE(post->focusPolicy(), Qt::NoFocus);
  // Nothing disables it again while the dialog stays up.
  form_.RichAddPrayerRequest()->clear();
  EXPECT_TRUE(post->isEnabled());
  form_.ButtonCancelRequestClick();
}

TEST_F(AddRequestTest, OverwriteModeReplacesTheNextCharacterExceptForBackspaceAndPercent) {
  struct Case {
    bool InsertMode;
    int SelectFrom, SelectTo;  // the selection before the key
    Qt::Key Key;
    QString Typed;
    QString Result;
  };
  const Case cases[] = {
      {false, 0, 0, Qt::Key_M, "m", "mord"},       // replaces the word's first letter
      {true, 0, 0, Qt::Key_M, "m", "mLord"},       // insert mode inserts
      {false, 0, 0, Qt::Key_Percent, "%", "%Lord"},  // the percent sign never overwrites
      {false, 2, 2, Qt::Key_Backspace, "\b", "Lrd"},  // nor does Backspace
      {false, 1, 3, Qt::Key_X, "x", "Lxd"},        // a selection is replaced as usual
      {false, 4, 4, Qt::Key_S, "s", "Lords"},      // at the end there is nothing to replace
  };
  Open();
  QTextEdit* rich = form_.RichAddPrayerRequest();
  for (const Case& c : cases) {
    hooks_.Insert = c.InsertMode;
    rich->setPlainText("Lord");
    QTextCursor cursor = rich->textCursor();
    cursor.setPosition(c.SelectFrom);
    cursor.setPosition(c.SelectTo, QTextCursor::KeepAnchor);
    rich->setTextCursor(cursor);
    QTest::keyClick(rich, c.Key, Qt::NoModifier);
    EXPECT_EQ(rich->toPlainText(), c.Result) << c.Typed.toStdString();
  }
  hooks_.Insert = true;
  QTest::keyClick(rich, Qt::Key_Insert);
  EXPECT_FALSE(hooks_.Insert);
  QTest::keyClick(rich, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_FALSE(hooks_.Insert) << "Shift+Insert is no toggle";
  QTest::keyClick(rich, Qt::Key_Insert);
  EXPECT_TRUE(hooks_.Insert);
  form_.ButtonCancelRequestClick();
}

// Tab leaves the request for "Prayer Frequency" and Shift+Tab comes back,
// in overwrite mode too; neither types a tab or replaces a character.
TEST_F(AddRequestTest, TabMovesOnFromTheRequestAndTypesNothing) {
  for (const bool insert : {true, false}) {
    SCOPED_TRACE(insert);
    hooks_.Insert = insert;
    Open();
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    QTextEdit* rich = form_.RichAddPrayerRequest();
    rich->setFocus();
    QTest::keyClicks(rich, "Peace");
    rich->moveCursor(QTextCursor::Start);
    QTest::keyClick(rich, Qt::Key_Tab);
    EXPECT_EQ(rich->toPlainText(), "Peace");
    EXPECT_FALSE(rich->textCursor().hasSelection());
    ASSERT_EQ(QApplication::focusWidget(), form_.RxDBComboFrequency());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), rich);
    EXPECT_EQ(rich->toPlainText(), "Peace");
    form_.ButtonCancelRequestClick();
  }
}

TEST_F(AddRequestTest, F1OpensTheDialogsHelpTopic) {
  apptest::TRecordingHelp help;
  Open();
  QTest::keyClick(&form_, Qt::Key_F1);
  EXPECT_EQ(help.Topics(), std::vector<int>{6});
  form_.ButtonCancelRequestClick();
}

}  // namespace
}  // namespace orisonary
