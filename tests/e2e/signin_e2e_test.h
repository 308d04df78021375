// Steps of the sign-in journeys shared by their tests: choosing and adding
// users on the sign-in form, typing into a window's edit, answering its
// notices, and where the keyboard focus is.
#pragma once

#include <QJsonArray>

#include "journal_e2e_test.h"

namespace orisonary::e2e {

class SignInFormE2e : public JournalE2e {
 protected:
  // The row of User in the sign-in form's list; -1 when it is not listed.
  int UserRow(const std::string& user) {
    const QJsonArray rows = S().Widget("ListBoxUserName", "Formlogin")["rows"].toArray();
    for (int r = 0; r < rows.size(); ++r)
      if (rows[r].toArray()[0].toString() == QString::fromStdString(user)) return r;
    return -1;
  }

  QStringList ListedUsers() {
    QStringList names;
    for (const QJsonValue& row : S().Widget("ListBoxUserName", "Formlogin")["rows"].toArray())
      names << row.toArray()[0].toString();
    return names;
  }

  void SelectUser(const std::string& user) {
    const int row = UserRow(user);
    ASSERT_GE(row, 0) << user << " is not listed";
    ASSERT_TRUE(S().ClickCell("ListBoxUserName", "Formlogin", row, 0));
    ASSERT_TRUE(S().WaitFor([&] { return S().Widget("BitBtnStart", "Formlogin")["enabled"].toBool(); }));
  }

  void AddUser(const std::string& user) {
    ASSERT_TRUE(S().Click("EditNewUser", "Formlogin"));
    S().Type(user);
    ASSERT_TRUE(S().Click("BitBtnAddUser", "Formlogin"));
    ASSERT_TRUE(S().WaitFor([&] { return S().Widget("BitBtnStart", "Formlogin")["enabled"].toBool(); }));
  }

  // The box is the active window, so the user sees it and it takes keys.
  void AnswerVisibleBox(const QString& text) {
    ASSERT_TRUE(S().WaitForMessageBox(text)) << "no box \"" << text.toStdString() << "\"";
    ASSERT_TRUE(S().WaitFor([&] { return S().Windows()["activeWindow"].toObject()["class"].toString() == "QMessageBox"; }))
        << "the box \"" << text.toStdString() << "\" is not the active window";
    ASSERT_TRUE(S().AnswerMessageBox("OK", text)) << "the box could not be answered with a click";
  }

  void TypeInto(const QString& edit, const QString& window, const std::string& text) {
    ASSERT_TRUE(S().Click(edit, window));
    S().Type(text);
  }

  // The sign-in form is gone and the main window is active.
  bool WaitSignedIn() {
    return S().WaitFor([&] { return !S().Window("Formlogin") && S().ActiveWindow() == "FormMain"; });
  }
  // The password dialog is gone and the sign-in form is active again.
  bool WaitDialogClosed() {
    return S().WaitFor([&] { return !S().Window("FormPassword") && S().ActiveWindow() == "Formlogin"; });
  }
  // Presses Key (an xdotool key name) Times times.
  void Press(const std::string& key, int times) {
    for (int i = 0; i < times; ++i) S().Key(key);
  }

  // The objectName of the widget that has the keyboard focus; empty when none.
  QString Focus() { return S().Windows()["focus"].toObject()["name"].toString(); }
  bool WaitForFocus(const QString& name) { return S().WaitFor([&] { return Focus() == name; }); }

  // Gives the password of the listed User through the dialog, which must
  // show "Enter password then confirm it.".
  void RequirePassword(const std::string& user, const std::string& password) {
    ASSERT_NO_FATAL_FAILURE(SelectUser(user));
    ASSERT_EQ(S().Widget("BitBtnPassword", "Formlogin")["text"].toString(), "Require Password");
    ASSERT_TRUE(S().Click("BitBtnPassword", "Formlogin"));
    ASSERT_TRUE(S().WaitForActive("FormPassword"));
    ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit1", "FormPassword", password));
    ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit2", "FormPassword", password));
    ASSERT_TRUE(S().Click("ButtonOK", "FormPassword"));
    ASSERT_TRUE(WaitDialogClosed());
  }

  // Start with the listed User, whose password the dialog asks: Wrong is
  // refused ("Incorrect Password"), then Right signs in.
  void SignInWithPassword(const std::string& user, const std::string& wrong, const std::string& right) {
    ASSERT_NO_FATAL_FAILURE(SelectUser(user));
    ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
    ASSERT_TRUE(S().WaitForActive("FormPassword"));
    ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit1", "FormPassword", wrong));
    ASSERT_TRUE(S().Click("ButtonOK", "FormPassword"));
    ASSERT_NO_FATAL_FAILURE(AnswerVisibleBox("Incorrect Password"));
    ASSERT_TRUE(S().WaitForActive("FormPassword"));
    ASSERT_NO_FATAL_FAILURE(TypeInto("PasswordEdit1", "FormPassword", right));
    ASSERT_TRUE(S().Click("ButtonOK", "FormPassword"));
    ASSERT_TRUE(WaitSignedIn()) << "the right password did not sign " << user << " in";
  }
};

}  // namespace orisonary::e2e
