// TFormlogin: the sign-in form. It lists the users of the per-user store
// (app/data/Users.h), adds and removes users (a removed user's prayer items and
// to-do items go too), opens the password dialog in the right mode, and
// signs the chosen user in by setting the data module's CurrentUser.
//
// It is shown at start-up, maximised and on top, and again, modally, by the
// main window's Change User command (ShowModal). It is left only by signing
// in or by Exit Program: it has no title-bar buttons, Escape is refused, and
// a close the window system asks for does what Exit Program does.
//
// It works with the keyboard alone: Tab reaches every enabled control in
// the order of the panel, each button takes Space and Enter, Enter in the
// new-user box adds the name (Add User is the default button there) and
// elsewhere starts with the selected name (Start is the default button).
#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>
#include <string>

#include "app/forms/FormPassword.h"
#include "app/data/Users.h"
#include "controls/SecretPanel.h"

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace orisonary {

class TAnsiTextValidator;
class TDataModule1;
class TEZLabel;
class TMegaPanel;

// What the sign-in form asks of the rest of the program; the program wires
// it to the main window and the to-do list.
class TLoginHooks {
 public:
  virtual ~TLoginHooks() = default;
  // The main window re-applies the journal filter for the new CurrentUser.
  virtual void RefreshFilter() = 0;
  // The to-do list deletes every to-do item whose USER equals User, whatever
  // its filter and whoever is signed in, and saves its item table.
  virtual void DeleteTodoItemsOfUser(const std::string& user) = 0;
  // Hides the main window and ends the application, without the close
  // question or the backup offer; the data module still saves at the end.
  virtual void ExitProgram() = 0;
};

class TFormlogin : public QDialog {
 public:
  static constexpr int kHelpContext = 5;
  static constexpr int kOverviewHelpContext = 8;

  // Hooks may be null (nothing is refreshed, no to-do items removed, Exit
  // only hides the form). Fills the list from the store (FormCreate): a
  // damaged user count raises EConvertError.
  TFormlogin(TDataModule1& dataModule, TLoginHooks* hooks, QWidget* parent = nullptr);
  TFormlogin(const TFormlogin&) = delete;
  TFormlogin& operator=(const TFormlogin&) = delete;
  ~TFormlogin() override;

  // ---- components ----
  TMegaPanel* MegaPanel1;  // the background picture
  QFrame* MegaPanel2;
  QLineEdit* EditNewUser;
  QListWidget* ListBoxUserName;
  QPushButton* BtnExitProgram;
  QPushButton* BitBtnREmoveUser;
  QPushButton* BitBtnStart;
  QPushButton* BitBtnAddUser;
  TMegaPanel* MegaPanel3;  // "HANDS1", stretched
  TMegaPanel* MegaPanel4;  // "HANDSLEFT", stretched
  QFrame* MegaPanel5;
  TSecretPanel* SecretPanel1;
  QLabel* Label1;
  QLabel* Label2;
  TEZLabel* EZLabel1;
  QPushButton* BitBtn1;
  QPushButton* BitBtnPassword;
  QPushButton* BitBtnProgramOVerview;

  // ---- state shared with the password dialog ----
  // The name selected in the list, as the buttons last saw it. What a
  // button or the dialog then does acts on the name taken when it was
  // pressed or the dialog opened, never on a name selected since.
  std::string SelectedUser;
  std::string PasswordMode;  // "Set", "Change", "Confirm" or "RemoveUser"
  bool PasswordRequired = false;
  QPointer<TFormPassword> FormPassword;  // the password dialog, while one is up
  TUserList& Users() { return users_; }
  // True while a password dialog is up (also while it hides for one of its
  // message boxes). The form's controls are disabled then and its handlers
  // do nothing: the dialog is the only way on.
  bool PasswordDialogOpen() const;

  // ---- handlers ----
  void FormCreate();
  void FormPaint();
  void ListBoxUserNameClick();
  // NewFocus: the control that takes the focus (may be null).
  void ListBoxUserNameExit(QWidget* newFocus);
  void EditNewUserChange();
  void EditNewUserExit(QWidget* newFocus);
  // The new-user box refused what was typed or pasted: says which character
  // it cannot store (a box past the longest name says nothing).
  void EditNewUserRefused();
  void ListBoxUserNameDblClick();
  // Signs User in: the name whose password, if any, was just checked.
  void StartProgram(const std::string& user);
  void CheckforPassword();
  void BitBtnAddUserClick();
  void BitBtnPasswordClick();
  void BitBtnREmoveUserClick();
  // Sender: the password dialog when it verified the password of User, or
  // the button; User: the name selected when the button was pressed.
  void RemoveUser(QObject* sender, const std::string& user);
  void Disablecontrols();
  void Enablecontrols();
  // The password dialog closed: the controls take input again, the buttons
  // follow the list's selection and the focus goes back where it was.
  void PasswordDialogClosed();
  void BtnExitProgramClick();
  void BitBtn1Click();
  void BitBtnProgramOVerviewClick();

  // The name selected in the list, as Windows-1252 text; none: no selection.
  std::optional<std::string> SelectedName() const;
  // Shows the form again for Change User and returns once a user started.
  void ShowModal();
  // Escape: refused, the form stays.
  void reject() override;

  // While the journal is not ready (it loads at start) the form works, but
  // Start and Remove Selected User, which act on the journal, are off and
  // do nothing. The program says when the load begins and ends: the form
  // then shows that the journal is loading, or no longer.
  void SetJournalLoading(bool loading);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildComponents();
  void OpenPasswordDialog(const std::string& mode, const std::string& user);
  // Enter presses Add User while the new-user box has the focus, else Start.
  void SetDefaultButton(QPushButton* button);
  // Adds Name to the list at its sorted place and returns its row.
  int InsertSorted(const std::string& name);
  void SelectRow(int row);
  void SetControlsEnabled(bool enabled);
  // Start and Remove Selected User stay off while the journal loads.
  void HoldJournalButtons();
  // Runs a handler started by the user; an error is shown as the
  // application shows errors, and the handler stops there.
  template <typename F>
  void Guarded(F&& handler);

  TDataModule1& data_module_;
  TLoginHooks* hooks_;
  TUserList users_;
  TAnsiTextValidator* name_validator_ = nullptr;  // EditNewUser's
  // The control that had the focus when the password dialog opened.
  QPointer<QWidget> focus_before_dialog_;
  QLabel* loading_label_ = nullptr;
};

}  // namespace orisonary
