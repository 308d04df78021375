#include "app/forms/FormPassword.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include "app/data/AnsiText.h"
#include "app/data/Application.h"
#include "app/forms/FormLogin.h"
#include "controls/HelpViewer.h"
#include "controls/MessageBoxes.h"
#include "controls/PasswordEdit.h"

namespace orisonary {
namespace {

// What a title bar needs for Title: the caption in the bar's bold font and
// the window manager's icon and buttons beside it.
int TitleBarWidth(const QString& title) {
  QFont bold = QApplication::font();
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(title) + 110;
}

constexpr char kEnterPassword[] = "Enter Password";

TPasswordEdit* NewEntry(const char* name, const char* hint, QWidget* parent) {
  auto* edit = new TPasswordEdit(parent);
  edit->setObjectName(name);
  edit->setToolTip(hint);
  edit->setFixedWidth(121);
  edit->SetAllowPasswordCharChange(true);
  edit->SetAllowPasswordRead(false);
  edit->setValidator(new TAnsiTextValidator(edit));
  return edit;
}

}  // namespace

TFormPassword::TFormPassword(TFormlogin& login, std::string mode, std::string user, QWidget* parent)
    : QDialog(parent), login_(login), mode_(std::move(mode)), user_(std::move(user)) {
  setObjectName("FormPassword");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  // While it is up no other window takes input: nothing on the sign-in form
  // can choose another user or open a second dialog under it.
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(289, 197);
  // 289 pixels wide, or as wide as the title bar needs for the whole caption.
  connect(this, &QWidget::windowTitleChanged, this, [this](const QString& title) {
    setFixedSize(std::max(289, TitleBarWidth(title)), 197);
  });

  ButtonOK = new QPushButton("OK", this);
  ButtonOK->setObjectName("ButtonOK");
  ButtonOK->setDefault(true);
  ButtonOK->setGeometry(40, 150, 90, 28);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setObjectName("ButtonCancel");
  // Enter on the focused Cancel cancels; elsewhere it presses OK.
  ButtonCancel->setAutoDefault(true);
  ButtonCancel->setGeometry(160, 150, 90, 28);
  PasswordEdit1 = NewEntry("PasswordEdit1", "Enter Password", this);
  PasswordEdit1->move(140, 40);
  PasswordEdit2 = NewEntry("PasswordEdit2", "Enter password again.", this);
  PasswordEdit2->move(140, 90);
  Label1 = new QLabel("Password", this);
  Label1->setObjectName("Label1");
  Label1->move(20, 44);
  Label2 = new QLabel("Confirm Password", this);
  Label2->setObjectName("Label2");
  Label2->move(20, 94);

  connect(ButtonOK, &QPushButton::clicked, this, [this] {
    try {
      ButtonOKClick();
    } catch (const std::exception& e) {
      Application().HandleException(e, this);
    }
  });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
          [this] { HelpViewer().ShowTopic(kHelpContext, THelpWindow::Normal); });
  setTabOrder(PasswordEdit1, PasswordEdit2);
  setTabOrder(PasswordEdit2, ButtonOK);
  setTabOrder(ButtonOK, ButtonCancel);
  FormCreate();
  PasswordEdit1->setFocus();
}

void TFormPassword::FormCreate() {
  PasswordVerified = false;
  move((login_.width() - 2 - width()) / 2, 115);
  PasswordEdit1->clear();
  PasswordEdit2->clear();
  bool oneEntry = mode_ == "Confirm" || mode_ == "Change" || mode_ == "RemoveUser";
  setWindowTitle(oneEntry ? kEnterPassword : "Enter password then confirm it.");
  PasswordEdit2->setVisible(!oneEntry);
  Label2->setVisible(!oneEntry);
}

void TFormPassword::Notify(const QString& text) {
  hide();
  MessageDlg(text, mtInformation, mbOK, this);
  show();
}

void TFormPassword::ButtonOKClick() {
  if (mode_ == "Set" || (mode_ == "Change" && PasswordVerified)) {
    SetPassword();
    return;
  }
  if (login_.Users().CheckPassword(user_, ToAnsi(PasswordEdit1->Text()))) PasswordVerified = true;
  if (!PasswordVerified) {
    PasswordEdit1->clear();
    Notify("Incorrect Password");
    return;
  }
  if (mode_ == "Confirm") {
    login_.StartProgram(user_);
    close();
  } else if (mode_ == "Change") {
    setWindowTitle("Enter new password and confirm");
    PasswordEdit1->clear();
    PasswordEdit2->show();
    Label2->show();
  } else if (mode_ == "RemoveUser") {
    login_.RemoveUser(this, user_);
  }
}

void TFormPassword::SetPassword() {
  QString entry = PasswordEdit1->Text();
  if (entry != PasswordEdit2->Text()) {
    hide();
    PasswordEdit1->clear();
    PasswordEdit2->clear();
    MessageDlg("Password and Confirm Password must be the same.", mtInformation, mbOK, this);
    show();
    return;
  }
  // The form shows the password state of the name selected when the dialog
  // has closed.
  login_.Users().SetPassword(user_, ToAnsi(entry));
  close();
}

void TFormPassword::ButtonCancelClick() { close(); }

void TFormPassword::FormClose() {
  if (closed_) return;
  closed_ = true;
  login_.PasswordDialogClosed();
}

void TFormPassword::reject() { close(); }

void TFormPassword::closeEvent(QCloseEvent* event) {
  // Not QDialog's: it would reject, and rejecting closes.
  FormClose();
  event->accept();
}

}  // namespace orisonary
