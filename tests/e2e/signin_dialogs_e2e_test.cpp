// The sign-in form and its password dialog in real windows: a dialog acts
// only on the name it was opened for and the form takes no clicks under it;
// and a keyboard alone adds users, gives a password, cancels and signs in.
#include "signin_e2e_test.h"

namespace orisonary::e2e {
namespace {

using PasswordDialogE2e = SignInFormE2e;

TEST_F(PasswordDialogE2e, TheDialogForOneUserLeavesAnotherUsersPasswordAlone) {
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_NO_FATAL_FAILURE(AddUser("Ann"));
  ASSERT_NO_FATAL_FAILURE(AddUser("Bob"));
  ASSERT_NO_FATAL_FAILURE(RequirePassword("Bob", "b"));

  // The dialog for Ann; a click on Bob's name under it.
  ASSERT_NO_FATAL_FAILURE(SelectUser("Ann"));
  ASSERT_EQ(S().Widget("BitBtnPassword", "Formlogin")["text"].toString(), "Require Password");
  ASSERT_TRUE(S().Click("BitBtnPassword", "Formlogin"));
  ASSERT_TRUE(S().WaitForActive("FormPassword"));
  const QJsonObject dialog = *S().Window("FormPassword");
  const QRect dialogRect(dialog["x"].toInt(), dialog["y"].toInt(), dialog["w"].toInt(), dialog["h"].toInt());
  const QJsonObject list = S().Widget("ListBoxUserName", "Formlogin");
  const QJsonArray bobRow = list["rowRects"].toArray()[UserRow("Bob")].toArray();
  // The left end of Bob's row, which the dialog does not cover.
  const QPoint bob(list["columnRects"].toArray()[0].toArray()[0].toInt() + 4, bobRow[0].toInt() + bobRow[1].toInt() / 2);
  ASSERT_FALSE(dialogRect.adjusted(-8, -30, 8, 8).contains(bob)) << "the dialog covers Bob's name";
  S().MouseClick(bob.x(), bob.y());
  // Its password button, disabled under the dialog, opens no second dialog.
  const QJsonObject button = S().Widget("BitBtnPassword", "Formlogin");
  EXPECT_FALSE(button["enabled"].toBool());
  const QPoint buttonCentre(button["x"].toInt() + button["w"].toInt() / 2, button["y"].toInt() + button["h"].toInt() / 2);
  if (!dialogRect.adjusted(-8, -30, 8, 8).contains(buttonCentre)) S().MouseClick(buttonCentre.x(), buttonCentre.y());
  EXPECT_TRUE(S().WaitForActive("FormPassword", 3s)) << "a click on the form took the keyboard from the dialog";
  ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit1", "FormPassword", "new"));
  ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit2", "FormPassword", "new"));
  int dialogs = 0;
  for (const QJsonValue& w : S().Windows()["windows"].toArray())
    if (w.toObject()["name"].toString() == "FormPassword" && w.toObject()["visible"].toBool()) ++dialogs;
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(S().Widget("ListBoxUserName", "Formlogin")["currentRow"].toInt(), UserRow("Ann"))
      << "the click under the dialog chose another name";
  ASSERT_TRUE(S().Click("ButtonOK", "FormPassword"));
  ASSERT_TRUE(WaitDialogClosed());
  ASSERT_TRUE(S().Click("BtnExitProgram", "Formlogin"));
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();

  // Bob still signs in with his own password only; Ann now has "new".
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_NO_FATAL_FAILURE(SignInWithPassword("Bob", "new", "b"));
  S().Key("ctrl+u");
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_NO_FATAL_FAILURE(SignInWithPassword("Ann", "b", "new"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

// Tab, Shift+Tab, Space and Enter only; the mouse is used for the main
// window's menu at the end.
using SignInKeysE2e = SignInFormE2e;

TEST_F(SignInKeysE2e, UsersAreAddedProtectedAndSignedInWithTheKeyboardAlone) {
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_TRUE(WaitForFocus("EditNewUser")) << "the focus starts on " << Focus().toStdString();
  // Enter in the box adds the name.
  S().Type("Anna");
  S().Key("Return");
  ASSERT_TRUE(S().WaitFor([&] { return ListedUsers() == QStringList{"Anna"}; }));
  ASSERT_TRUE(WaitForFocus("ListBoxUserName"));
  // Back to the box (past Program Overview), Tab to Add User, Space.
  Press("shift+Tab", 2);
  ASSERT_TRUE(WaitForFocus("EditNewUser")) << Focus().toStdString();
  S().Type("Ben");
  S().Key("Tab");
  ASSERT_TRUE(WaitForFocus("BitBtnAddUser")) << Focus().toStdString();
  S().Key("space");
  ASSERT_TRUE(S().WaitFor([&] { return ListedUsers() == (QStringList{"Anna", "Ben"}); }));
  // Past Add User and back with Shift+Tab, then Enter on it.
  ASSERT_TRUE(WaitForFocus("ListBoxUserName"));
  Press("shift+Tab", 2);
  ASSERT_TRUE(WaitForFocus("EditNewUser")) << Focus().toStdString();
  S().Type("Cara");
  Press("Tab", 2);
  ASSERT_TRUE(WaitForFocus("BitBtnProgramOVerview")) << Focus().toStdString();
  S().Key("shift+Tab");
  ASSERT_TRUE(WaitForFocus("BitBtnAddUser")) << Focus().toStdString();
  S().Key("Return");
  ASSERT_TRUE(S().WaitFor([&] { return ListedUsers() == (QStringList{"Anna", "Ben", "Cara"}); }));
  ASSERT_TRUE(WaitForFocus("ListBoxUserName"));

  // Cara, selected, gets a password: Tab to Require Password; Enter on the
  // dialog's Cancel cancels, then Space opens it again and Enter stores.
  for (const char* step : {"BitBtnStart", "BitBtnREmoveUser", "BitBtnPassword"}) {
    S().Key("Tab");
    ASSERT_TRUE(WaitForFocus(step)) << Focus().toStdString();
  }
  S().Key("Return");
  ASSERT_TRUE(S().WaitForActive("FormPassword"));
  ASSERT_TRUE(WaitForFocus("PasswordEdit1"));
  S().Type("pw");
  for (const char* step : {"PasswordEdit2", "ButtonOK", "ButtonCancel"}) {
    S().Key("Tab");
    ASSERT_TRUE(WaitForFocus(step)) << Focus().toStdString();
  }
  S().Key("Return");
  ASSERT_TRUE(WaitDialogClosed());
  ASSERT_TRUE(WaitForFocus("BitBtnPassword")) << Focus().toStdString();
  EXPECT_EQ(S().Widget("BitBtnPassword", "Formlogin")["text"].toString(), "Require Password");
  S().Key("space");
  ASSERT_TRUE(S().WaitForActive("FormPassword"));
  ASSERT_TRUE(WaitForFocus("PasswordEdit1"));
  S().Type("pw");
  S().Key("Tab");
  S().Type("pw");
  S().Key("Return");
  ASSERT_TRUE(WaitDialogClosed());
  ASSERT_TRUE(S().WaitFor(
      [&] { return S().Widget("BitBtnPassword", "Formlogin")["text"].toString() == "Change Password"; }));

  // Shift+Tab back to Start, Space, the password and Enter.
  ASSERT_TRUE(WaitForFocus("BitBtnPassword")) << Focus().toStdString();
  Press("shift+Tab", 2);
  ASSERT_TRUE(WaitForFocus("BitBtnStart")) << Focus().toStdString();
  S().Key("space");
  ASSERT_TRUE(S().WaitForActive("FormPassword"));
  S().Type("pw");
  S().Key("Return");
  ASSERT_TRUE(WaitSignedIn())
      << "Cara was not signed in";
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();

  // The three are kept and Cara's password guards her: from the box, Tab
  // into the list, Down to her name, Enter (Start), the password, Enter.
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  EXPECT_EQ(ListedUsers(), (QStringList{"Anna", "Ben", "Cara"}));
  ASSERT_TRUE(WaitForFocus("EditNewUser"));
  Press("Tab", 2);
  ASSERT_TRUE(WaitForFocus("ListBoxUserName")) << Focus().toStdString();
  Press("Down", 3);
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("ListBoxUserName", "Formlogin")["currentRow"].toInt() == 2; }));
  ASSERT_TRUE(S().WaitFor(
      [&] { return S().Widget("BitBtnPassword", "Formlogin")["text"].toString() == "Change Password"; }));
  S().Key("Return");
  ASSERT_TRUE(S().WaitForActive("FormPassword"));
  S().Type("pw");
  S().Key("Return");
  ASSERT_TRUE(WaitSignedIn())
      << "Cara was not signed in after the restart";
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

}  // namespace
}  // namespace orisonary::e2e
