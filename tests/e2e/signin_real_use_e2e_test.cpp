// The sign-in form as a user meets it again and again: the greeting scrolls
// on the form Change User shows, every time; and a name that only looks like
// a listed one ("bob " beside "bob") is refused, stores nothing, and the
// list after a restart still holds one bob.
#include <QFile>

#include "signin_e2e_test.h"

namespace orisonary::e2e {
namespace {

class SignInRealUseE2e : public SignInFormE2e {
 protected:
  // The greeting moves: the screen's picture of its panel changes while
  // the form stays up.
  void ExpectGreetingScrolls(const char* when) {
    const QJsonObject panel = S().Widget("SecretPanel1", "Formlogin");
    const QRect area(panel["x"].toInt(), panel["y"].toInt(), panel["w"].toInt(), panel["h"].toInt());
    ASSERT_GT(area.width(), 100) << when;
    ASSERT_GT(area.height(), 100) << when;
    const QImage first = S().ScreenPicture(area);
    ASSERT_FALSE(first.isNull()) << when;
    // Two changes apart, so that one late repaint of a still panel is no
    // witness.
    QImage seen = first;
    int changes = 0;
    EXPECT_TRUE(S().WaitFor([&] {
      const QImage now = S().ScreenPicture(area);
      if (!now.isNull() && now != seen) {
        ++changes;
        seen = now;
      }
      return changes >= 2;
    }, 15s)) << "the greeting stands still " << when;
  }

  // Empties the new-user box.
  void ClearNewUser() {
    ASSERT_TRUE(S().Click("EditNewUser", "Formlogin"));
    S().Key("ctrl+a");
    S().Key("BackSpace");
    ASSERT_TRUE(S().WaitFor([&] { return S().Widget("EditNewUser", "Formlogin")["text"].toString().isEmpty(); }));
  }

  // The number of users the store holds, read from its file.
  QString StoredUserCount() {
    QFile file(QString::fromStdString(S().Config() + "/Orisonary/registry.ini"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : file.readAll().split('\n'))
      if (line.trimmed().startsWith("NumberOfUsers=")) return QString::fromLatin1(line.trimmed().mid(14));
    return {};
  }
};

TEST_F(SignInRealUseE2e, TheGreetingScrollsOnTheFormChangeUserShows) {
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_NO_FATAL_FAILURE(ExpectGreetingScrolls("on the form shown at start"));
  ASSERT_NO_FATAL_FAILURE(AddUser("Anna"));
  ASSERT_NO_FATAL_FAILURE(AddUser("Ben"));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(WaitSignedIn());

  // Change User through the menu, then through its key, signing in between.
  ASSERT_TRUE(S().ClickMenu({"&File", "Change &User"}));
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_NO_FATAL_FAILURE(ExpectGreetingScrolls("after File > Change User"));
  ASSERT_NO_FATAL_FAILURE(SelectUser("Anna"));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(WaitSignedIn());
  S().Key("ctrl+u");
  ASSERT_TRUE(S().WaitForActive("Formlogin")) << "Ctrl+U did not show the sign-in form";
  ASSERT_NO_FATAL_FAILURE(ExpectGreetingScrolls("after a second Change User (Ctrl+U)"));
  ASSERT_NO_FATAL_FAILURE(SelectUser("Ben"));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(WaitSignedIn());
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

TEST_F(SignInRealUseE2e, ANameThatLooksLikeAListedOneIsRefusedAndNothingIsStored) {
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  ASSERT_NO_FATAL_FAILURE(AddUser("bob"));
  ASSERT_EQ(StoredUserCount(), "1");

  // "bob" and 17 spaces fill the box's 20 characters; what is typed beyond
  // them ("xyz") does not go in.
  for (const std::string name : {"bob ", " bob", "  BOB  ", "bob                 xyz"}) {
    ASSERT_NO_FATAL_FAILURE(ClearNewUser());
    S().Type(name);
    ASSERT_TRUE(S().WaitFor([&] { return S().Widget("BitBtnAddUser", "Formlogin")["enabled"].toBool(); })) << name;
    ASSERT_TRUE(S().Click("BitBtnAddUser", "Formlogin"));
    ASSERT_NO_FATAL_FAILURE(AnswerVisibleBox("That user name is already in use. Please pick another."));
    ASSERT_TRUE(S().WaitForActive("Formlogin"));
    EXPECT_EQ(ListedUsers(), QStringList{"bob"}) << '"' << name << '"';
    EXPECT_EQ(StoredUserCount(), "1") << '"' << name << '"';
  }

  // Blanks alone are no name: Add User stays off.
  ASSERT_NO_FATAL_FAILURE(ClearNewUser());
  S().Type("   ");
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("EditNewUser", "Formlogin")["text"].toString() == "   "; }));
  EXPECT_FALSE(S().Widget("BitBtnAddUser", "Formlogin")["enabled"].toBool());

  // A new name is listed and stored without the spaces round it.
  ASSERT_NO_FATAL_FAILURE(ClearNewUser());
  ASSERT_NO_FATAL_FAILURE(AddUser(" Ann "));
  EXPECT_EQ(ListedUsers(), (QStringList{"Ann", "bob"}));
  ASSERT_TRUE(S().Click("BtnExitProgram", "Formlogin"));
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();

  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  EXPECT_EQ(ListedUsers(), (QStringList{"Ann", "bob"}));
  EXPECT_EQ(StoredUserCount(), "2");
  ASSERT_NO_FATAL_FAILURE(SelectUser("bob"));
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(WaitSignedIn());
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

}  // namespace
}  // namespace orisonary::e2e
