// The sign-in form and the password dialog under the offscreen platform, with
// scripted message boxes: listing, adding, signing in with and without a
// password, setting, changing and removing passwords, and removing a user
// with all of that user's items and no one else's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataModule.h"
#include "app/forms/FormLogin.h"
#include "controls/MegaPanel.h"
#include "controls/PanelPictures.h"
#include "app/forms/FormPassword.h"
#include "controls/HelpViewer.h"
#include "controls/EZLabel.h"
#include "controls/MessageBoxes.h"
#include "controls/PasswordEdit.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"
#include "users_test_support.h"

namespace orisonary {
namespace {

using apptest::AppendItem;
using apptest::Column;
using apptest::TItem;
using Texts = std::vector<std::string>;
using testsupport::TScriptedBoxes;

class TRecordedHooks : public TLoginHooks {
 public:
  void RefreshFilter() override { ++Refreshes; }
  void DeleteTodoItemsOfUser(const std::string& user) override { TodoRemoved.push_back(user); }
  void ExitProgram() override { ++Exits; }
  int Refreshes = 0;
  int Exits = 0;
  Texts TodoRemoved;
};

class LoginTest : public apptest::UserStoreTest {
 protected:
  LoginTest() {
    qttest::EnsureQtApplication();
    SetMessageBoxes(&boxes_);
    SetHelpViewer(&help_);
    module_.DataModule1Create();
  }
  ~LoginTest() override {
    form_.reset();
    FlushDeletes();
    SetMessageBoxes(nullptr);
    SetHelpViewer(nullptr);
  }

  static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  TFormlogin& Form() {
    if (!form_) form_ = std::make_unique<TFormlogin>(module_, &hooks_);
    return *form_;
  }

  QStringList Listed() {
    QStringList names;
    for (int row = 0; row < Form().ListBoxUserName->count(); ++row) names << Form().ListBoxUserName->item(row)->text();
    return names;
  }

  // The user clicks Name in the list.
  void Click(const QString& name) {
    QList<QListWidgetItem*> items = Form().ListBoxUserName->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name.toStdString();
    Form().ListBoxUserName->clearSelection();
    items.front()->setSelected(true);
  }

  void AddUser(const QString& name) {
    Form().EditNewUser->setText(name);
    Form().BitBtnAddUser->click();
  }

  // The newest password dialog, which must be open.
  TFormPassword& Dialog() {
    EXPECT_FALSE(Form().FormPassword.isNull());
    return *Form().FormPassword;
  }

  // Types into the dialog's entries and presses OK.
  void Enter(const QString& first, const QString& second = {}) {
    TFormPassword& dialog = Dialog();
    dialog.PasswordEdit1->setText(first);
    dialog.PasswordEdit2->setText(second);
    dialog.ButtonOK->click();
    FlushDeletes();
  }

  // A closed dialog is hidden at once and freed when the events are next run.
  bool DialogOpen() const { return form_ && form_->FormPassword && form_->FormPassword->isVisible(); }
  TUserList& Users() { return users_; }

  TScriptedBoxes boxes_;
  THelpTopicLog help_;
  TRecordedHooks hooks_;
  TDataModule1 module_;
  std::unique_ptr<TFormlogin> form_;
  TUserList users_;
};

TEST_F(LoginTest, TheFormAsItOpens) {
  TFormlogin& form = Form();
  EXPECT_EQ(form.windowTitle(), "Select User");
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(form.EZLabel1->Caption(), "Orisonary");
  struct {
    const char* Name;
    const char* Caption;
    bool Enabled;
    const char* Hint;
  } buttons[] = {
      {"BitBtnAddUser", "Add User", false, "Type your name in the box \r\nto the left then click here."},
      {"BitBtnProgramOVerview", "Program Overview", true, "Displays help"},
      {"BitBtnStart", "Start With Selected User", false, "Select a name then click\r\nto start the program."},
      {"BitBtnREmoveUser", "Remove Selected User", false,
       "Use only if you are sure.\r\nPermanently deletes\r\n your name and prayers.\r\n"},
      {"BitBtnPassword", "Require Password", false,
       "Add, change, or remove a password.\r\n\r\nUse only if you really need it!\r\nThere is no means provided "
       "to\r\nrecover a lost password."},
      {"BtnExitProgram", "Exit Program", true, "Exit the program."},
      {"BitBtn1", "Help With This Form", true, "Displays help"},
  };
  for (const auto& b : buttons) {
    auto* button = form.findChild<QPushButton*>(b.Name);
    ASSERT_NE(button, nullptr) << b.Name;
    EXPECT_EQ(button->text(), b.Caption) << b.Name;
    EXPECT_EQ(button->isEnabled(), b.Enabled) << b.Name;
    EXPECT_EQ(button->toolTip(), b.Hint) << b.Name;
  }
  // Enter presses Start, but Add User while the new-user box has the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.EditNewUser);
  EXPECT_TRUE(form.BitBtnAddUser->isDefault());
  form.ListBoxUserName->setFocus();
  EXPECT_TRUE(form.BitBtnStart->isDefault());
  EXPECT_FALSE(form.BitBtnAddUser->isDefault());
  EXPECT_EQ(form.EditNewUser->toolTip(), "Type your name here\r\nthen click \"Add User\"");
  EXPECT_EQ(form.findChild<QLabel*>("Label1")->text(), "New User");
  EXPECT_EQ(form.findChild<QLabel*>("Label2")->text(), "Established Users");
  EXPECT_TRUE(form.SecretPanel1->Active());
  // The praying hands, stretched on the side panels over the background.
  EXPECT_EQ(form.MegaPanel3->Picture().toImage(), PanelPicture("HANDS1").toImage());
  EXPECT_EQ(form.MegaPanel4->Picture().toImage(), PanelPicture("HANDSLEFT").toImage());
  for (TMegaPanel* side : {form.MegaPanel3, form.MegaPanel4}) {
    EXPECT_TRUE(side->Stretch());
    EXPECT_TRUE(side->Transparent());
  }
  EXPECT_FALSE(form.MegaPanel1->Picture().isNull());
  // Escape and a close the program itself asks for do not leave the form
  // (a close the window system asks for is Exit Program: the end-to-end
  // sign-in journeys cover it).
  form.reject();
  form.close();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(hooks_.Exits, 0);
}

TEST_F(LoginTest, ListsTheStoredUsersSorted) {
  Put("NumberOfUsers", "4");
  Put("USER1", "zoe");
  Put("USER2", "bob");
  Put("USER3", "Ann");
  Put("USER4", "\xC9lise");
  EXPECT_EQ(Listed(), (QStringList{"Ann", "bob", QString::fromUtf8("\xC3\x89lise"), "zoe"}));
}

TEST_F(LoginTest, TheFirstUserAddedIsUserOneAndStartsWithoutADialog) {
  EXPECT_EQ(Form().ListBoxUserName->count(), 0);
  Form().EditNewUser->setText("Ann");
  EXPECT_TRUE(Form().BitBtnAddUser->isEnabled());
  Form().EditNewUser->clear();
  EXPECT_FALSE(Form().BitBtnAddUser->isEnabled());
  AddUser("Ann");

  EXPECT_EQ(Get("NumberOfUsers"), "1");
  EXPECT_EQ(Get("USER1"), "Ann");
  EXPECT_EQ(Listed(), QStringList{"Ann"});
  EXPECT_EQ(Form().SelectedName(), "Ann");
  EXPECT_EQ(Form().SelectedUser, "Ann");
  EXPECT_TRUE(Form().EditNewUser->text().isEmpty());
  EXPECT_FALSE(Form().BitBtnAddUser->isEnabled());
  EXPECT_TRUE(Form().BitBtnStart->isEnabled());
  EXPECT_TRUE(Form().BitBtnREmoveUser->isEnabled());
  EXPECT_EQ(Form().BitBtnPassword->text(), "Require Password");

  Form().BitBtnStart->click();
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(module_.CurrentUser, "Ann");
  EXPECT_EQ(hooks_.Refreshes, 1);
  EXPECT_FALSE(Form().isVisible());
  EXPECT_FALSE(Form().SecretPanel1->Active());
  EXPECT_TRUE(boxes_.Shown.empty());
}

TEST_F(LoginTest, ChangeUserShowsTheFormModallyUntilAUserStarts) {
  AddUser("ann");
  AddUser("bob");
  Form().BitBtnStart->click();
  EXPECT_EQ(module_.CurrentUser, "bob");
  ASSERT_FALSE(Form().isVisible());
  ASSERT_FALSE(Form().SecretPanel1->Active());
  bool greeting = false;
  QTimer::singleShot(0, &Form(), [this, &greeting] {
    // The greeting scrolls again whenever the form shows.
    greeting = Form().SecretPanel1->Active();
    Form().reject();  // Escape does not end it
    Click("ann");
    Form().BitBtnStart->click();
  });
  Form().ShowModal();
  EXPECT_TRUE(greeting) << "the greeting stood still on the form Change User showed";
  EXPECT_EQ(module_.CurrentUser, "ann");
  EXPECT_FALSE(Form().isVisible());
  EXPECT_FALSE(Form().SecretPanel1->Active());
  EXPECT_EQ(hooks_.Refreshes, 2);
  EXPECT_EQ(Listed(), (QStringList{"ann", "bob"}));
}

TEST_F(LoginTest, NamesInUseAreRefusedWhateverTheirCase) {
  AddUser("Ann");
  std::string before = StoreBytes();
  for (const char* name : {"Ann", "ANN", "aNN"}) {
    boxes_.Shown.clear();
    AddUser(name);
    ASSERT_EQ(boxes_.Shown.size(), 1u) << name;
    EXPECT_EQ(boxes_.Shown[0].Text, "That user name is already in use. Please pick another.");
    EXPECT_EQ(boxes_.Shown[0].Type, mtConfirmation);
    EXPECT_EQ(boxes_.Shown[0].Buttons, static_cast<TMsgDlgButtons>(mbOK));
    EXPECT_EQ(Form().EditNewUser->text(), name);
    EXPECT_EQ(StoreBytes(), before);
  }
  AddUser("Anne");
  EXPECT_EQ(Listed(), (QStringList{"Ann", "Anne"}));
  EXPECT_EQ(Get("USER2"), "Anne");
}

// A name that looks like one listed is refused; a name is listed and
// stored without the blanks round it; blanks alone are no name.
TEST_F(LoginTest, NamesAlikeButForBlanksAreRefusedAndNewNamesAreTrimmed) {
  AddUser(" Mary  Ann ");
  EXPECT_EQ(Listed(), QStringList{"Mary Ann"});
  EXPECT_EQ(Get("USER1"), "Mary Ann");
  EXPECT_EQ(Form().SelectedUser, "Mary Ann");
  AddUser("bob");
  const std::string before = StoreBytes();
  for (const char* name : {"bob ", " bob", " BOB ", "mary ann", "bob                 "}) {
    boxes_.Shown.clear();
    AddUser(name);
    ASSERT_EQ(boxes_.Shown.size(), 1u) << '"' << name << '"';
    EXPECT_EQ(boxes_.Shown[0].Text, "That user name is already in use. Please pick another.");
    EXPECT_EQ(Form().EditNewUser->text(), name);
    EXPECT_EQ(StoreBytes(), before);
  }
  EXPECT_EQ(Listed(), (QStringList{"bob", "Mary Ann"}));

  boxes_.Shown.clear();
  for (const char* blanks : {" ", "     ", "\t"}) {
    Form().EditNewUser->setText(blanks);
    EXPECT_FALSE(Form().BitBtnAddUser->isEnabled()) << '"' << blanks << '"';
    Form().BitBtnAddUserClick();
  }
  EXPECT_TRUE(boxes_.Shown.empty());
  EXPECT_EQ(StoreBytes(), before);
}

// Names stored with blanks before this rule stay as they are: listed,
// signed in and matched by their items exactly; a new name alike is refused.
TEST_F(LoginTest, StoredNamesWithBlanksKeepWorking) {
  Put("NumberOfUsers", "2");
  Put("USER1", "bob ");
  Put("USER1PASSWORD", HashPassword(""));
  Put("USER2", " ann");
  Put("USER2PASSWORD", HashPassword("pw"));
  EXPECT_EQ(Listed(), (QStringList{" ann", "bob "}));
  AddUser("bob");
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(Listed(), (QStringList{" ann", "bob "}));

  Click("bob ");
  EXPECT_EQ(Form().BitBtnPassword->text(), "Require Password");
  Form().BitBtnStart->click();
  EXPECT_EQ(module_.CurrentUser, "bob ");
  QTimer::singleShot(0, &Form(), [this] {
    Click(" ann");
    EXPECT_EQ(Form().BitBtnPassword->text(), "Change Password");
    Form().BitBtnStart->click();
    Enter("pw");
  });
  Form().ShowModal();
  EXPECT_EQ(module_.CurrentUser, " ann");
}

// A name cut off at the user field's width is no other name: the box
// takes no more, and says nothing about it.
TEST_F(LoginTest, NamesLongerThanTheItemsUserFieldCannotBeTyped) {
  EXPECT_EQ(Form().EditNewUser->maxLength(), 20);
  Form().EditNewUser->setText(QString(20, 'a'));
  QTest::keyClicks(Form().EditNewUser, "b");
  QCoreApplication::processEvents();
  EXPECT_EQ(Form().EditNewUser->text(), QString(20, 'a'));
  EXPECT_TRUE(boxes_.Shown.empty()) << boxes_.LastText();
}

// A character the stored names cannot hold (pasted, or typed with an input
// method) is refused with the name it came in, and the user is told which
// character it was; a name of the code page's characters goes in.
TEST_F(LoginTest, ANameWithACharacterThatCannotBeStoredIsRefusedWithTheReason) {
  struct Case {
    QString Typed;
    QString Named;
  };
  const Case cases[] = {
      {QString::fromUtf8("Anna\u2003Lee"), "U+2003"},  // em space
      {QString::fromUtf8("Anna\u3000"), "U+3000"},     // ideographic space
      {QString::fromUtf8("An\u200Bna"), "U+200B"},     // zero-width space
      {QString::fromUtf8("\u03A9mega"), QString::fromUtf8("\"\u03A9\" (U+03A9)")},
  };
  const std::string before = StoreBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed.toStdString());
    boxes_.Shown.clear();
    Form().EditNewUser->setText("Jo");
    Form().EditNewUser->insert(c.Typed);  // as a paste inserts
    QCoreApplication::processEvents();
    EXPECT_EQ(Form().EditNewUser->text(), "Jo");
    ASSERT_EQ(boxes_.Shown.size(), 1u);
    EXPECT_EQ(boxes_.Shown[0].Text, "That name holds a character that cannot be stored: " + c.Named.toStdString() +
                                        ". Please type the name without it.");
    EXPECT_EQ(boxes_.Shown[0].Type, mtInformation);
    EXPECT_EQ(boxes_.Shown[0].Buttons, static_cast<TMsgDlgButtons>(mbOK));
  }
  boxes_.Shown.clear();
  Form().EditNewUser->clear();
  Form().EditNewUser->insert(QString::fromUtf8("Ren\u00E9e"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes_.Shown.empty());
  EXPECT_EQ(StoreBytes(), before);
  Form().BitBtnAddUser->click();
  EXPECT_EQ(Listed(), QStringList{QString::fromUtf8("Ren\u00E9e")});
}

TEST_F(LoginTest, StartAndRemoveWantANameSelected) {
  AddUser("Ann");
  Form().ListBoxUserNameExit(Form().EditNewUser);
  EXPECT_FALSE(Form().SelectedName());
  EXPECT_FALSE(Form().BitBtnStart->isEnabled());
  EXPECT_FALSE(Form().BitBtnPassword->isEnabled());
  Form().ListBoxUserNameDblClick();
  Form().BitBtnREmoveUserClick();
  EXPECT_EQ(boxes_.Texts(),
            (Texts{"You must first highlight your name.", "You must first highlight your name."}));
  EXPECT_EQ(boxes_.Shown[0].Type, mtInformation);
  EXPECT_EQ(module_.CurrentUser, "");
  EXPECT_EQ(Get("NumberOfUsers"), "1");
  // Leaving the list for one of its buttons keeps the selection.
  Click("Ann");
  Form().ListBoxUserNameExit(Form().BitBtnREmoveUser);
  EXPECT_EQ(Form().SelectedName(), "Ann");
}

TEST_F(LoginTest, APasswordIsSetConfirmedAndNeverStoredInTheClear) {
  AddUser("ann");
  AddUser("bob");
  Click("bob");
  Form().BitBtnPassword->click();
  ASSERT_TRUE(DialogOpen());
  EXPECT_EQ(Dialog().Mode(), "Set");
  EXPECT_EQ(Dialog().windowTitle(), "Enter password then confirm it.");
  EXPECT_TRUE(Dialog().PasswordEdit2->isVisibleTo(&Dialog()));

  Enter("Hosanna!", "hosanna!");
  EXPECT_EQ(boxes_.Texts(), Texts{"Password and Confirm Password must be the same."});
  ASSERT_TRUE(DialogOpen());
  EXPECT_TRUE(Dialog().isVisible());
  EXPECT_TRUE(Dialog().PasswordEdit1->Text().isEmpty());
  EXPECT_TRUE(Dialog().PasswordEdit2->Text().isEmpty());
  EXPECT_FALSE(Users().HasPassword("bob"));

  Enter("Hosanna!", "Hosanna!");
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(Form().BitBtnPassword->text(), "Change Password");
  EXPECT_TRUE(Users().HasPassword("bob"));
  EXPECT_FALSE(Users().HasPassword("ann"));
  EXPECT_EQ(StoreBytes().find("Hosanna"), std::string::npos);

  // Start now asks for it; a wrong one is refused with the entry emptied.
  boxes_.Shown.clear();
  Click("ann");
  Click("bob");
  EXPECT_EQ(Form().BitBtnPassword->text(), "Change Password");
  Form().BitBtnStart->click();
  ASSERT_TRUE(DialogOpen());
  EXPECT_EQ(Dialog().Mode(), "Confirm");
  EXPECT_EQ(Dialog().windowTitle(), "Enter Password");
  EXPECT_FALSE(Dialog().PasswordEdit2->isVisibleTo(&Dialog()));
  EXPECT_FALSE(Dialog().Label2->isVisibleTo(&Dialog()));
  Enter("hosanna!");
  EXPECT_EQ(boxes_.Texts(), Texts{"Incorrect Password"});
  EXPECT_EQ(boxes_.Shown[0].Type, mtInformation);
  ASSERT_TRUE(DialogOpen());
  EXPECT_TRUE(Dialog().isVisible());
  EXPECT_TRUE(Dialog().PasswordEdit1->Text().isEmpty());
  EXPECT_EQ(module_.CurrentUser, "");
  Enter("Hosanna!");
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(module_.CurrentUser, "bob");
  EXPECT_EQ(hooks_.Refreshes, 1);
}

TEST_F(LoginTest, APasswordIsChangedAndRemoved) {
  AddUser("bob");
  ASSERT_TRUE(Users().SetPassword("bob", "old"));
  Click("bob");
  Form().BitBtnPassword->click();
  EXPECT_EQ(Dialog().Mode(), "Change");
  EXPECT_EQ(Dialog().windowTitle(), "Enter Password");
  EXPECT_FALSE(Dialog().PasswordEdit2->isVisibleTo(&Dialog()));
  Enter("new");
  EXPECT_EQ(boxes_.Texts(), Texts{"Incorrect Password"});
  Enter("old");
  ASSERT_TRUE(DialogOpen());
  EXPECT_EQ(Dialog().windowTitle(), "Enter new password and confirm");
  EXPECT_TRUE(Dialog().PasswordEdit2->isVisibleTo(&Dialog()));
  EXPECT_TRUE(Dialog().PasswordEdit1->Text().isEmpty());
  Enter("new", "new");
  EXPECT_FALSE(DialogOpen());
  EXPECT_TRUE(Users().CheckPassword("bob", "new"));
  EXPECT_FALSE(Users().CheckPassword("bob", "old"));

  // Two empty entries take the protection away.
  Click("bob");
  Form().BitBtnPassword->click();
  Enter("new");
  Enter("", "");
  EXPECT_FALSE(Users().HasPassword("bob"));
  Form().ListBoxUserNameExit(nullptr);
  Click("bob");
  EXPECT_EQ(Form().BitBtnPassword->text(), "Require Password");
  EXPECT_EQ(boxes_.Shown.size(), 1u);
}

TEST_F(LoginTest, ALegacyPasswordSignsInOnceAndIsThenStoredHashed) {
  WriteLegacyUsers({{"ann", ""}, {"bob", "Selah"}});
  Click("bob");
  Form().BitBtnStart->click();
  Enter("Selah");
  EXPECT_EQ(module_.CurrentUser, "bob");
  EXPECT_TRUE(IsHashedPasswordValue(Get("USER2PASSWORD")));
  EXPECT_EQ(StoreBytes().find(EnDeCode("bob2Selah")), std::string::npos);
  EXPECT_TRUE(Users().CheckPassword("bob", "Selah"));
  // A legacy user without a password signs in without the dialog.
  Form().show();
  Click("ann");
  Form().BitBtnStart->click();
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(module_.CurrentUser, "ann");
  EXPECT_TRUE(IsHashedPasswordValue(Get("USER1PASSWORD")));
}

TEST_F(LoginTest, AMissingPasswordValueOpensWithNothing) {
  Put("NumberOfUsers", "1");
  Put("USER1", "ann");
  Click("ann");
  EXPECT_EQ(Form().BitBtnPassword->text(), "Change Password");
  Form().BitBtnStart->click();
  for (const char* entry : {"", "error", "x"}) Enter(entry);
  EXPECT_EQ(boxes_.Texts(), Texts(3, "Incorrect Password"));
  EXPECT_EQ(module_.CurrentUser, "");
}

TEST_F(LoginTest, SettingAPasswordForANameNoSlotHoldsStoresNothing) {
  AddUser("ann");
  std::string store = StoreBytes();
  auto* dialog = new TFormPassword(Form(), "Set", "ghost", &Form());
  dialog->show();
  dialog->PasswordEdit1->setText("x");
  dialog->PasswordEdit2->setText("x");
  dialog->ButtonOK->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(StoreBytes(), store);
  EXPECT_EQ(Form().BitBtnPassword->text(), "Require Password");
}

// ---- removing a user ----

class RemoveUserFormTest : public LoginTest {
 protected:
  RemoveUserFormTest() {
    const TItem items[] = {
        {"a1", "ann", false, 1, true, true},  {"a2", "ann", true, 2, false, false}, {"b1", "bob", false, 1, true, true},
        {"a3", "ann", false, 3, true, false}, {"a4", "ann", true, 1, true, true},   {"c1", "carl", true, 1, true, true},
        {"x1", "Ann", false, 1, true, true},
    };
    for (const TItem& item : items) AppendItem(module_.TablePrayers, item);
    module_.CurrentUser = "bob";
    module_.TablePrayers.SetFiltered(true);
    for (const char* name : {"ann", "bob", "carl"}) AddUser(name);
  }

  Texts AllItems() {
    module_.TablePrayers.SetFiltered(false);
    Texts ids = Column(module_.TablePrayers, "REQUST_TXT");
    module_.TablePrayers.SetFiltered(true);
    return ids;
  }

  const Texts kAllItems = {"a1", "a2", "b1", "a3", "a4", "c1", "x1"};
};

TEST_F(RemoveUserFormTest, AskedTwiceThenEveryItemOfTheUserGoesAndNoOneElses) {
  Click("ann");
  boxes_.Answers = {mrYes, mrYes};
  Form().BitBtnREmoveUser->click();
  EXPECT_EQ(boxes_.Texts(),
            (Texts{"Are you sure? This will permanently remove all prayer items for user \"ann\".",
                   "Are you really sure you want to delete user \"ann\" and associated prayer items."}));
  EXPECT_EQ(boxes_.Shown[0].Buttons, static_cast<TMsgDlgButtons>(mbYes | mbNo));
  EXPECT_EQ(boxes_.Shown[1].Buttons, static_cast<TMsgDlgButtons>(mbYes | mbCancel));
  EXPECT_EQ(AllItems(), (Texts{"b1", "c1", "x1"}));
  EXPECT_TRUE(module_.TablePrayers.Filtered());
  EXPECT_EQ(Column(module_.TablePrayers, "REQUST_TXT"), Texts{"b1"});
  EXPECT_EQ(hooks_.TodoRemoved, Texts{"ann"});
  EXPECT_EQ(Users().Names(), (Texts{"bob", "carl"}));
  EXPECT_EQ(Listed(), (QStringList{"bob", "carl"}));
  EXPECT_FALSE(Form().SelectedName());
  EXPECT_FALSE(Form().BitBtnStart->isEnabled());
  EXPECT_FALSE(Form().BitBtnREmoveUser->isEnabled());
  EXPECT_FALSE(Form().BitBtnPassword->isEnabled());
}

TEST_F(RemoveUserFormTest, AnsweringNoOrCancelChangesNothing) {
  std::string store = StoreBytes();
  for (auto answers : {std::deque<TModalResult>{mrNo}, std::deque<TModalResult>{mrYes, mrCancel}}) {
    Click("ann");
    boxes_.Answers = answers;
    Form().BitBtnREmoveUser->click();
    EXPECT_EQ(AllItems(), kAllItems);
    EXPECT_EQ(StoreBytes(), store);
    EXPECT_TRUE(hooks_.TodoRemoved.empty());
    EXPECT_EQ(Listed(), (QStringList{"ann", "bob", "carl"}));
  }
}

TEST_F(RemoveUserFormTest, AUserWithAPasswordIsRemovedOnlyWithIt) {
  ASSERT_TRUE(Users().SetPassword("carl", "Amen"));
  Click("carl");
  Form().BitBtnREmoveUser->click();
  ASSERT_TRUE(DialogOpen());
  EXPECT_EQ(Dialog().Mode(), "RemoveUser");
  EXPECT_FALSE(Form().ListBoxUserName->isEnabled());
  EXPECT_FALSE(Form().BitBtnStart->isEnabled());
  Enter("amen");
  EXPECT_EQ(boxes_.Texts(), Texts{"Incorrect Password"});
  EXPECT_EQ(AllItems(), kAllItems);

  boxes_.Shown.clear();
  boxes_.Answers = {mrYes, mrYes};
  Enter("Amen");
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(boxes_.Shown.size(), 2u);
  EXPECT_EQ(AllItems(), (Texts{"a1", "a2", "b1", "a3", "a4", "x1"}));
  EXPECT_EQ(Users().Names(), (Texts{"ann", "bob"}));
  EXPECT_TRUE(Form().ListBoxUserName->isEnabled());
  EXPECT_TRUE(Form().EditNewUser->isEnabled());
  // The dialog's close enabled every control; the removed name is no longer
  // selected, so its password button must not open a dialog for it.
  EXPECT_FALSE(Form().BitBtnPassword->isEnabled());
  EXPECT_FALSE(Form().BitBtnStart->isEnabled());

  // Cancelling the dialog enables the controls again too.
  ASSERT_TRUE(Users().SetPassword("bob", "x"));
  Click("bob");
  Form().BitBtnREmoveUser->click();
  Dialog().ButtonCancel->click();
  FlushDeletes();
  EXPECT_FALSE(DialogOpen());
  EXPECT_TRUE(Form().ListBoxUserName->isEnabled());
  EXPECT_EQ(Users().Names(), (Texts{"ann", "bob"}));
}

TEST_F(RemoveUserFormTest, RemoveRightAfterAddRemovesTheNewUser) {
  Click("bob");
  AddUser("dora");
  boxes_.Answers = {mrYes, mrYes};
  Form().BitBtnREmoveUser->click();
  EXPECT_EQ(hooks_.TodoRemoved, Texts{"dora"});
  EXPECT_EQ(Users().Names(), (Texts{"ann", "bob", "carl"}));
  EXPECT_EQ(AllItems(), kAllItems);
}

// ---- a password dialog and the name it was opened for ----

// Users ann (no password), bob ("b") and carl ("c") with their items. Each
// dialog has the list's selection moved to another name while it is up, as
// no click can (the form takes no input then): the dialog must still act on
// the name it was opened for, and on nothing else.
class DialogTargetTest : public RemoveUserFormTest {
 protected:
  DialogTargetTest() {
    EXPECT_TRUE(Users().SetPassword("bob", "b"));
    EXPECT_TRUE(Users().SetPassword("carl", "c"));
  }

  // Clicks Name and Button, which opens the dialog in Mode.
  void OpenFor(const QString& name, QPushButton* button, const char* mode) {
    Click(name);
    button->click();
    ASSERT_TRUE(DialogOpen());
    ASSERT_EQ(Dialog().Mode(), mode);
    EXPECT_EQ(Dialog().User(), name.toStdString());
  }

  // Moves the selection to Name under the open dialog and checks that the
  // form ignores it: its controls are disabled, the dialog is modal, and
  // none of its handlers opens a second dialog, changes the store or exits.
  void SelectUnderDialog(const QString& name) {
    ASSERT_TRUE(DialogOpen());
    TFormPassword* dialog = Form().FormPassword;
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    TFormlogin& f = Form();
    auto expectInert = [&f] {
      for (QWidget* control : std::initializer_list<QWidget*>{f.EditNewUser, f.ListBoxUserName, f.BtnExitProgram,
                                                              f.BitBtnPassword, f.BitBtnREmoveUser, f.BitBtnStart})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    };
    expectInert();
    const std::string store = StoreBytes();
    const std::string current = module_.CurrentUser;
    const size_t boxes = boxes_.Shown.size();
    Click(name);
    f.ListBoxUserNameDblClick();
    f.BitBtnPasswordClick();
    f.BitBtnREmoveUserClick();
    f.EditNewUser->setText("eve");
    f.BitBtnAddUserClick();
    f.EditNewUser->clear();
    f.BtnExitProgramClick();
    expectInert();
    EXPECT_EQ(f.FormPassword, dialog);
    EXPECT_EQ(StoreBytes(), store);
    EXPECT_EQ(module_.CurrentUser, current);
    EXPECT_EQ(boxes_.Shown.size(), boxes);
    EXPECT_EQ(hooks_.Exits, 0);
  }
};

TEST_F(DialogTargetTest, SetStoresThePasswordOfTheNameItWasOpenedFor) {
  ASSERT_NO_FATAL_FAILURE(OpenFor("ann", Form().BitBtnPassword, "Set"));
  ASSERT_NO_FATAL_FAILURE(SelectUnderDialog("bob"));
  Enter("new", "new");
  EXPECT_FALSE(DialogOpen());
  EXPECT_TRUE(Users().CheckPassword("ann", "new"));
  EXPECT_TRUE(Users().CheckPassword("bob", "b"));
  EXPECT_FALSE(Users().CheckPassword("bob", "new"));
  // Back on the form, the controls take input and serve the name selected now.
  EXPECT_TRUE(Form().ListBoxUserName->isEnabled());
  EXPECT_EQ(Form().SelectedUser, "bob");
  EXPECT_EQ(Form().BitBtnPassword->text(), "Change Password");
  EXPECT_TRUE(Form().BitBtnStart->isEnabled());
}

TEST_F(DialogTargetTest, ChangeChecksAndStoresThePasswordOfTheNameItWasOpenedFor) {
  ASSERT_NO_FATAL_FAILURE(OpenFor("carl", Form().BitBtnPassword, "Change"));
  // The empty password of ann, selected now, does not open carl's.
  ASSERT_NO_FATAL_FAILURE(SelectUnderDialog("ann"));
  Enter("");
  EXPECT_EQ(boxes_.Texts(), Texts{"Incorrect Password"});
  Enter("c");
  ASSERT_TRUE(DialogOpen());
  EXPECT_EQ(Dialog().windowTitle(), "Enter new password and confirm");
  ASSERT_NO_FATAL_FAILURE(SelectUnderDialog("bob"));
  Enter("new", "new");
  EXPECT_FALSE(DialogOpen());
  EXPECT_TRUE(Users().CheckPassword("carl", "new"));
  EXPECT_TRUE(Users().CheckPassword("bob", "b"));
  EXPECT_FALSE(Users().CheckPassword("bob", "new"));
  EXPECT_FALSE(Users().HasPassword("ann"));
}

TEST_F(DialogTargetTest, RemoveChecksAndRemovesTheNameItWasOpenedFor) {
  ASSERT_NO_FATAL_FAILURE(OpenFor("carl", Form().BitBtnREmoveUser, "RemoveUser"));
  ASSERT_NO_FATAL_FAILURE(SelectUnderDialog("bob"));
  Enter("b");
  EXPECT_EQ(boxes_.Texts(), Texts{"Incorrect Password"});
  boxes_.Shown.clear();
  boxes_.Answers = {mrYes, mrYes};
  Enter("c");
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(boxes_.Texts(),
            (Texts{"Are you sure? This will permanently remove all prayer items for user \"carl\".",
                   "Are you really sure you want to delete user \"carl\" and associated prayer items."}));
  EXPECT_EQ(Users().Names(), (Texts{"ann", "bob"}));
  EXPECT_EQ(hooks_.TodoRemoved, Texts{"carl"});
  EXPECT_EQ(AllItems(), (Texts{"a1", "a2", "b1", "a3", "a4", "x1"}));
  EXPECT_TRUE(Users().CheckPassword("bob", "b"));
  EXPECT_EQ(Listed(), (QStringList{"ann", "bob"}));
}

// Start, at sign-in and from the main window's Change User.
TEST_F(DialogTargetTest, StartSignsInTheNameItWasOpenedFor) {
  for (int round = 0; round < 2; ++round) {
    auto startCarl = [this] {
      Click("carl");
      Form().BitBtnStart->click();
      if (!DialogOpen()) {
        ADD_FAILURE() << "Start opened no dialog";
        Form().accept();
        return;
      }
      EXPECT_EQ(Dialog().Mode(), "Confirm");
      EXPECT_NO_FATAL_FAILURE(SelectUnderDialog("bob"));
      Enter("b");
      EXPECT_EQ(boxes_.Texts(), Texts{"Incorrect Password"});
      EXPECT_EQ(module_.CurrentUser, "bob");
      Enter("c");
    };
    boxes_.Shown.clear();
    if (round == 0) {
      startCarl();
    } else {
      QTimer::singleShot(0, &Form(), startCarl);
      Form().ShowModal();
    }
    EXPECT_FALSE(DialogOpen());
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(module_.CurrentUser, "carl") << "round " << round;
    EXPECT_EQ(hooks_.Refreshes, round + 1);
    module_.CurrentUser = "bob";
  }
}

// ---- the keyboard ----

// Keys are sent to the control that has the focus, as a keyboard sends them.
class LoginKeysTest : public LoginTest {
 protected:
  QWidget* Focused() { return QApplication::focusWidget(); }
  void Key(int key) { QTest::keyClick(Focused(), static_cast<Qt::Key>(key)); }
  void Type(const char* text) { QTest::keyClicks(Focused(), text); }
  // What the window manager does for a window that shows or comes back;
  // the offscreen platform leaves it to the test.
  static void Activate(QWidget& window) {
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

TEST_F(LoginKeysTest, EnterActsWhereTheFocusIsAndTabFollowsThePanel) {
  TFormlogin& f = Form();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  ASSERT_EQ(Focused(), f.EditNewUser);
  // Enter in the box adds the name typed there, also while a name is
  // selected whose Start would otherwise take it.
  Type("ann");
  Key(Qt::Key_Return);
  EXPECT_EQ(Listed(), QStringList{"ann"});
  f.EditNewUser->setFocus();
  Type("bob");
  Key(Qt::Key_Return);
  EXPECT_EQ(Listed(), (QStringList{"ann", "bob"}));
  EXPECT_EQ(module_.CurrentUser, "");
  ASSERT_EQ(Focused(), f.ListBoxUserName);
  EXPECT_EQ(f.SelectedName(), "bob");

  // Tab walks the buttons of the selected name, the rest, the box (Add User
  // is disabled with the box empty) and back to the list, which keeps bob.
  for (QWidget* next : std::initializer_list<QWidget*>{f.BitBtnStart, f.BitBtnREmoveUser, f.BitBtnPassword, f.BitBtn1,
                                                       f.BtnExitProgram, f.EditNewUser, f.BitBtnProgramOVerview,
                                                       f.ListBoxUserName}) {
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), next) << next->objectName().toStdString() << " expected, not "
                               << (Focused() ? Focused()->objectName().toStdString() : "nothing");
  }
  EXPECT_EQ(f.SelectedName(), "bob");
  QTest::keyClick(Focused(), Qt::Key_Tab, Qt::ShiftModifier);
  QTest::keyClick(Focused(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(Focused(), f.EditNewUser);
  Type("carl");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Focused(), f.BitBtnAddUser);
  Key(Qt::Key_Space);
  EXPECT_EQ(Listed(), (QStringList{"ann", "bob", "carl"}));

  // Enter on a focused button presses that button, not Start.
  f.BtnExitProgram->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(hooks_.Exits, 1);
  EXPECT_EQ(module_.CurrentUser, "");

  // The dialog: Enter on Cancel cancels, Enter in an entry presses OK; the
  // focus comes back to the button that opened it.
  Click("carl");
  f.BitBtnPassword->setFocus();
  Key(Qt::Key_Return);
  ASSERT_TRUE(DialogOpen());
  Activate(Dialog());
  EXPECT_EQ(Focused(), Dialog().PasswordEdit1);
  Type("pw");
  for (QWidget* next : std::initializer_list<QWidget*>{Dialog().PasswordEdit2, Dialog().ButtonOK, Dialog().ButtonCancel}) {
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), next) << next->objectName().toStdString();
  }
  Key(Qt::Key_Return);
  FlushDeletes();
  EXPECT_FALSE(DialogOpen());
  EXPECT_FALSE(Users().HasPassword("carl"));
  Activate(f);
  EXPECT_EQ(Focused(), f.BitBtnPassword);
  Key(Qt::Key_Space);
  ASSERT_TRUE(DialogOpen());
  Activate(Dialog());
  Type("pw");
  Key(Qt::Key_Tab);
  Type("pw");
  Key(Qt::Key_Return);
  FlushDeletes();
  EXPECT_FALSE(DialogOpen());
  EXPECT_TRUE(Users().CheckPassword("carl", "pw"));
  EXPECT_TRUE(boxes_.Shown.empty());
}

// ---- the rest ----

TEST_F(LoginTest, ExitAndHelp) {
  Form().BtnExitProgram->click();
  EXPECT_EQ(hooks_.Exits, 1);
  Form().BitBtn1->click();
  Form().BitBtnProgramOVerview->click();
  ASSERT_EQ(help_.Requests.size(), 2u);
  EXPECT_EQ(help_.Requests[0].Topic, 5);
  EXPECT_EQ(help_.Requests[1].Topic, 8);
  EXPECT_EQ(help_.Requests[1].Window, THelpWindow::Normal);
}

TEST_F(LoginTest, ADamagedUserCountIsReportedAndNothingChanges) {
  Put("NumberOfUsers", "seven");
  std::string store = StoreBytes();
  EXPECT_EQ(Form().ListBoxUserName->count(), 0);
  AddUser("ann");
  ASSERT_EQ(boxes_.Shown.size(), 2u);
  EXPECT_EQ(boxes_.Shown[0].Type, mtError);
  EXPECT_EQ(boxes_.Shown[1].Type, mtError);
  EXPECT_EQ(StoreBytes(), store);
  EXPECT_EQ(Form().ListBoxUserName->count(), 0);
}

TEST_F(LoginTest, PasswordEntriesHideTheirTextFromOutsideCallers) {
  AddUser("bob");
  Form().BitBtnPassword->click();
  TFormPassword& dialog = Dialog();
  EXPECT_EQ(dialog.PasswordEdit1->width(), 121);
  EXPECT_TRUE(dialog.PasswordEdit1->AllowPasswordCharChange());
  EXPECT_FALSE(dialog.PasswordEdit1->AllowPasswordRead());
  dialog.PasswordEdit1->setText("Hosanna");
  EXPECT_EQ(dialog.PasswordEdit1->Perform(WM_GETTEXTLENGTH), 0);
  EXPECT_EQ(dialog.PasswordEdit1->Text(), "Hosanna");
  dialog.ButtonCancel->click();
}

}  // namespace
}  // namespace orisonary
