// TFormAbout: the about box. It shows the program's name and version and a
// line to write to the author by e-mail, and on request scrolls the credits
// over itself. The main window makes a new one for each About command
// (ShowAboutBox); it stays on top, runs without a modal loop, and frees
// itself when it closes.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

namespace orisonary {

class TEZLabel;
class TSecretPanel;

// A mail link: executing it hands "mailto:" and the address to the system,
// which opens a new message in the mail program.
class TURL {
 public:
  QString Address;
  // How the link reaches the system; tests replace it.
  std::function<bool(const QUrl&)> Open;

  TURL();
  QUrl Url() const { return QUrl("mailto:" + Address); }
  bool Execute() const { return Open(Url()); }
};

class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);
  TFormAbout(const TFormAbout&) = delete;
  TFormAbout& operator=(const TFormAbout&) = delete;

  // The author's address and the credits: a heading and groups of short
  // lines, the groups two blank lines apart.
  static const QString kAuthorMail;
  static QStringList CreditLines();

  TURL URL1;

  // ---- handlers ----
  // Both toggle the credits.
  void SecretPanel1DblClick();
  void BitBtnCreditClick();
  void Label1Click();
  void OkBtnClick();
  void FormClose();

  TSecretPanel* SecretPanel1() const { return panel_; }
  TEZLabel* LabelProgramName() const { return name_; }
  QLabel* LabelVersion() const { return version_; }
  QLabel* Label1() const { return mail_; }
  QPushButton* OkBtn() const { return ok_; }
  QPushButton* BitBtnCredit() const { return credit_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ToggleCredits();

  TSecretPanel* panel_ = nullptr;
  TEZLabel* name_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* mail_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* credit_ = nullptr;
};

// Makes a new about box and shows it without a modal loop.
TFormAbout* ShowAboutBox(QWidget* parent);

}  // namespace orisonary
