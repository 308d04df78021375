// The sign-in form and the password dialog under the offscreen platform, with
// scripted message boxes: listing, adding, signing in with and without a
// password, setting, changing and removing passwords, and removing a user
// with all of that user's items and no one else's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/DataModule.h"
#include "app/FormLogin.h"
#include "controls/MegaPanel.h"
#include "controls/PanelPictures.h"
#include "app/FormPassword.h"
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
  EXPECT_TRUE(form.BitBtnStart->isDefault());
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
  QTimer::singleShot(0, &Form(), [this] {
    Form().reject();  // Escape does not end it
    Click("ann");
    Form().BitBtnStart->click();
  });
  Form().ShowModal();
  EXPECT_EQ(module_.CurrentUser, "ann");
  EXPECT_FALSE(Form().isVisible());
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

TEST_F(LoginTest, NamesLongerThanTheItemsUserFieldCannotBeTyped) {
  EXPECT_EQ(Form().EditNewUser->maxLength(), 20);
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
  Form().SelectedUser = "ghost";
  auto* dialog = new TFormPassword(Form(), "Set", &Form());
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
