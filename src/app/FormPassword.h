// TFormPassword: the password dialog the sign-in form opens for its selected
// user, in one of four modes:
//   "Set"         two entries; stores the new password
//   "Change"      the old password first (one entry), then the new one twice
//   "Confirm"     one entry; signs the user in once it is right
//   "RemoveUser"  one entry; removes the user once it is right
// It shows without a modal loop, on top, hides itself while one of its
// message boxes is up, and frees itself when it closes; every close lets the
// sign-in form enable its controls again.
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

  // Mode: the sign-in form's PasswordMode when the dialog opens; the dialog
  // keeps it. Runs FormCreate; the opener shows the dialog.
  TFormPassword(TFormlogin& login, std::string mode, QWidget* parent = nullptr);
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
  std::string mode_;
};

}  // namespace orisonary
