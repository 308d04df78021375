// TFormPassword: the password dialog the sign-in form opens for one user, in
// one of four modes:
//   "Set"         two entries; stores the new password
//   "Change"      the old password first (one entry), then the new one twice
//   "Confirm"     one entry; signs the user in once it is right
//   "RemoveUser"  one entry; removes the user once it is right
// It acts only on the name it was opened for, whatever the sign-in form's
// list shows meanwhile: what is checked, stored, signed in or removed is
// that user's. It shows without a modal loop of its own but modal to the
// program, on top, hides itself while one of its message boxes is up, and
// frees itself when it closes; every close lets the sign-in form take input
// again.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace orisonary {

class TFormlogin;
class TPasswordEdit;

class TFormPassword : public QDialog {
 public:
  static constexpr int kHelpContext = 2;

  // Mode: the sign-in form's PasswordMode when the dialog opens; User: the
  // name the dialog acts on. The dialog keeps both. Runs FormCreate; the
  // opener shows the dialog.
  TFormPassword(TFormlogin& login, std::string mode, std::string user, QWidget* parent = nullptr);
  TFormPassword(const TFormPassword&) = delete;
  TFormPassword& operator=(const TFormPassword&) = delete;

  // ---- components ----
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;
  TPasswordEdit* PasswordEdit1;
  TPasswordEdit* PasswordEdit2;
  QLabel* Label1;
  QLabel* Label2;

  // True once the entered password matched the stored one in this dialog.
  bool PasswordVerified = false;
  const std::string& Mode() const { return mode_; }
  const std::string& User() const { return user_; }
  // True once the dialog closed (it is freed when the events next run).
  bool Closed() const { return closed_; }

  // ---- handlers ----
  void FormCreate();
  void ButtonOKClick();
  void ButtonCancelClick();
  void FormClose();
  void SetPassword();
  // Escape: the dialog closes.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Hides the dialog while an information box is up.
  void Notify(const QString& text);

  TFormlogin& login_;
  const std::string mode_;
  const std::string user_;
  bool closed_ = false;
};

}  // namespace orisonary
