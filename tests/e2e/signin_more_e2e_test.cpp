// The sign-in form in real windows: its error boxes are visible and
// answerable, Exit Program ends the program (at start and from Change
// User), the form has no title-bar buttons and the window manager's close
// is Exit Program, a second start leaves the main window alone before
// sign-in, and the empty-journal hint closes on Enter.
#include <sys/wait.h>

#include "signin_e2e_test.h"

namespace orisonary::e2e {
namespace {

TEST_F(SignInFormE2e, PasswordErrorsAreVisibleAndExitProgramEndsTheProgram) {
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_NO_FATAL_FAILURE(AddUser("Anna"));
  ASSERT_TRUE(S().Click("BitBtnPassword", "Formlogin"));
  ASSERT_TRUE(S().WaitForActive("FormPassword"));
  ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit1", "FormPassword", "secret1"));
  ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit2", "FormPassword", "secret2"));
  ASSERT_TRUE(S().Click("ButtonOK", "FormPassword"));
  ASSERT_NO_FATAL_FAILURE(AnswerVisibleBox("Password and Confirm Password must be the same."));
  ASSERT_TRUE(S().WaitForActive("FormPassword"));
  ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit1", "FormPassword", "secret1"));
  ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit2", "FormPassword", "secret1"));
  ASSERT_TRUE(S().Click("ButtonOK", "FormPassword"));
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("BitBtnPassword", "Formlogin")["text"].toString() == "Change Password"; }));
  ASSERT_TRUE(S().WaitForActive("Formlogin"));

  // Exit Program at start ends the program.
  ASSERT_TRUE(S().Click("BtnExitProgram", "Formlogin"));
  ASSERT_EQ(S().WaitProgramExit(), 0) << "Exit Program on the sign-in form did not end the program";

  // A wrong password, then the right one.
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_NO_FATAL_FAILURE(SignInWithPassword("Anna", "wrong", "secret1"));

  // Change User, then Exit Program on the sign-in form it shows.
  ASSERT_TRUE(S().ClickMenu({"&File", "Change &User"}));
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_TRUE(S().Click("BtnExitProgram", "Formlogin"));
  ASSERT_EQ(S().WaitProgramExit(), 0) << "Exit Program after Change User did not end the program";
}

// The sign-in form has no title-bar buttons under the window manager: no
// frame at all, since openbox keeps close, minimise and maximise on every
// title bar. A close the window manager still sends (its Alt+F4) does what
// Exit Program does: the program ends, the user added is kept.
TEST_F(SignInFormE2e, SignInFormHasNoTitleBarButtonsAndTheWindowManagersCloseExits) {
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_NO_FATAL_FAILURE(AddUser("Anna"));
  const std::string ids = S().ToolOutput({"xdotool", "search", "--onlyvisible", "--name", "^Select User"});
  const std::string id = ids.substr(0, ids.find('\n'));
  ASSERT_FALSE(id.empty()) << "no visible window named \"Select User\"";
  // The frame the window manager puts round it: left, right, top, bottom.
  std::string extents;
  ASSERT_TRUE(S().WaitFor([&] {
    extents = S().ToolOutput({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    return extents.find(" = ") != std::string::npos;
  })) << extents;
  EXPECT_NE(extents.find("= 0, 0, 0, 0"), std::string::npos) << "the sign-in form has a title bar: " << extents;
  // It still fills the screen and is on top.
  const QJsonObject form = *S().Window("Formlogin");
  EXPECT_GE(form["w"].toInt(), 1200);
  EXPECT_GE(form["h"].toInt(), 900);

  S().Key("alt+F4");
  ASSERT_EQ(S().WaitProgramExit(), 0) << "the window manager's close did not end the program";
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  const QJsonArray rows = S().Widget("ListBoxUserName", "Formlogin")["rows"].toArray();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toArray()[0].toString(), "Anna");
  // From Change User too.
  ASSERT_NO_FATAL_FAILURE(SelectUser("Anna"));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(WaitSignedIn());
  ASSERT_TRUE(S().ClickMenu({"&File", "Change &User"}));
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  S().Key("alt+F4");
  ASSERT_EQ(S().WaitProgramExit(), 0) << "the window manager's close after Change User did not end the program";
}

TEST_F(SignInFormE2e, ChangeUserShowsTheOtherUsersItems) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Anna's request", "Daily", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Anna's request"}; }));
  S().Key("ctrl+u");
  ASSERT_TRUE(S().WaitForActive("Formlogin")) << "Ctrl+U did not show the sign-in form";
  ASSERT_NO_FATAL_FAILURE(AddUser("Ben"));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(WaitSignedIn());
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().isEmpty(); })) << ListRows().join("|").toStdString();
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Ben's request", "Daily", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Ben's request"}; }));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  std::map<std::string, std::string> owners;
  for (const auto& r : S().ReadJournal()) owners[r.at("REQUST_TXT")] = r.at("USER_NAME");
  EXPECT_EQ(owners, (std::map<std::string, std::string>{{"Anna's request", "Anna"}, {"Ben's request", "Ben"}}));
}

TEST_F(SignInFormE2e, SecondStartLeavesTheMainWindowAloneBeforeSignIn) {
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  const pid_t second = S().StartSecondCopy();
  int status = -1;
  ASSERT_TRUE(S().WaitFor([&] { return ::waitpid(second, &status, WNOHANG) == second; })) << "the second copy runs on";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(S().WaitForActive("Formlogin")) << "the sign-in form lost the keyboard to " << S().ActiveWindow().toStdString();
  // The main window's keys do nothing before sign-in.
  S().Key("ctrl+a");
  EXPECT_FALSE(S().WaitFor([&] { return S().Window("FormAddRequest").has_value(); }, 2s))
      << "Ctrl+A opened a request with nobody signed in";
  // The sign-in form still answers.
  ASSERT_NO_FATAL_FAILURE(AddUser("Anna"));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(WaitSignedIn());
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_TRUE(S().ReadJournal().empty());
}

TEST_F(SignInFormE2e, EmptyJournalHintClosesOnEnterAndStaysClosed) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  S().Type("x");
  const QString hint = "You must click the \"New Prayer\" button or push Ctrl-A";
  ASSERT_TRUE(S().WaitForMessageBox(hint)) << "no hint for the empty journal";
  ASSERT_TRUE(S().WaitFor([&] { return S().Windows()["activeWindow"].toObject()["class"].toString() == "QMessageBox"; }));
  S().Key("Return");
  ASSERT_TRUE(S().WaitFor([&] { return S().MessageBoxes().empty(); })) << "Enter did not close the hint";
  EXPECT_FALSE(S().WaitFor([&] { return !S().MessageBoxes().empty(); }, 2s)) << "the hint came back";
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_TRUE(S().ReadJournal().empty()) << "typing into the empty journal stored an item";
}

}  // namespace
}  // namespace orisonary::e2e
