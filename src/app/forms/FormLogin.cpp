#include "app/forms/FormLogin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>

#include <exception>
#include <vector>

#include "app/data/AnsiText.h"
#include "app/data/Application.h"
#include "app/data/DataModule.h"
#include "controls/HelpViewer.h"
#include "controls/EZLabel.h"
#include "controls/MegaPanel.h"
#include "controls/PanelPictures.h"
#include "controls/MessageBoxes.h"
#include "platform/Collation.h"
#include "platform/MyUnit.h"

namespace orisonary {
namespace {

// The messages and captions of the form.
constexpr char kRequirePassword[] = "Require Password";
constexpr char kChangePassword[] = "Change Password";
constexpr char kHighlightName[] = "You must first highlight your name.";
constexpr char kNameInUse[] = "That user name is already in use. Please pick another.";
constexpr char kNameRefused[] = "That name holds a character that cannot be stored: %1. Please type the name without it.";

// Hint lines are joined with CR LF.
QString Hint(std::initializer_list<const char*> lines) {
  QStringList parts;
  for (const char* line : lines) parts << QString::fromUtf8(line);
  return parts.join(QStringLiteral("\r\n"));
}

const char* const kGreeting[] = {
    "Welcome! Come and spend some time with God.",
    "Talk with Him as the day begins,",
    "walk with Him through its hours,",
    "and rest with Him when it ends.",
    "Bring Him your requests and your praise,",
    "listen for what He shows you,",
    "and write your conversations down",
    "to remember His faithfulness.",
};

constexpr int kGreetingStepMs = 34;

// Every button takes Enter while it has the focus, as it takes Space.
QPushButton* NewButton(const char* name, const char* caption, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setAutoDefault(true);
  return button;
}

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

QFrame* NewPanel(const char* name, QWidget* parent) { return Named(new QFrame(parent), name); }

// The list's order, as a sorted list box keeps it: the user's locale without
// regard to case first, then with it.
int NameOrder(const std::string& a, const std::string& b) {
  int order = CompareLocaleStrings(LOCALE_USER_DEFAULT, true, a, b);
  return order != 0 ? order : CompareLocaleStrings(LOCALE_USER_DEFAULT, false, a, b);
}

QString QuotedName(const std::string& name) { return "\"" + FromAnsi(name) + "\""; }

}  // namespace

// ---- the form ----

TFormlogin::TFormlogin(TDataModule1& dataModule, TLoginHooks* hooks, QWidget* parent)
    : QDialog(parent), data_module_(dataModule), hooks_(hooks) {
  setObjectName("Formlogin");
  setWindowTitle("Select User");
  setProperty("HelpContext", kHelpContext);
  // No title-bar buttons: the form is left only by signing in or by Exit
  // Program. Window managers that keep the close, minimise and maximise
  // buttons of any window with a title bar (openbox among them) give a
  // frameless window none, so the form, which fills the screen, has no
  // frame; its caption stays its window title for task lists.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  BuildComponents();
  Guarded([this] { FormCreate(); });
  setWindowState(Qt::WindowMaximized);
  // Until a user signed in no other window of the program takes input.
  setWindowModality(Qt::ApplicationModal);
  // A keyboard user starts by typing a new name or by Tab to the list.
  EditNewUser->setFocus();
  show();
}

TFormlogin::~TFormlogin() = default;

void TFormlogin::BuildComponents() {
  MegaPanel1 = Named(new TMegaPanel(this), "MegaPanel1");
  MegaPanel1->SetPicture(PanelPicture("CLOUDS"));
  MegaPanel2 = NewPanel("MegaPanel2", MegaPanel1);
  MegaPanel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  MegaPanel2->setLineWidth(2);
  MegaPanel2->resize(460, 330);

  EditNewUser = new QLineEdit(MegaPanel2);
  EditNewUser->setObjectName("EditNewUser");
  EditNewUser->setMaxLength(static_cast<int>(kMaxUserNameLength));
  name_validator_ = new TAnsiTextValidator(EditNewUser);
  EditNewUser->setValidator(name_validator_);
  EditNewUser->setToolTip(Hint({"Type your name here", "then click \"Add User\""}));
  ListBoxUserName = new QListWidget(MegaPanel2);
  ListBoxUserName->setObjectName("ListBoxUserName");
  ListBoxUserName->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBoxUserName->setToolTip(
      Hint({"Select your name then click an action.", "Double Click a name to start the program."}));
  BtnExitProgram = NewButton("BtnExitProgram", "Exit Program", MegaPanel2);
  BtnExitProgram->setToolTip(Hint({"Exit the program."}));
  BitBtnREmoveUser = NewButton("BitBtnREmoveUser", "Remove Selected User", MegaPanel2);
  BitBtnREmoveUser->setToolTip(
      Hint({"Use only if you are sure.", "Permanently deletes", " your name and prayers.", ""}));
  BitBtnStart = NewButton("BitBtnStart", "Start With Selected User", MegaPanel2);
  BitBtnStart->setDefault(true);
  BitBtnStart->setToolTip(Hint({"Select a name then click", "to start the program."}));
  BitBtnAddUser = NewButton("BitBtnAddUser", "Add User", MegaPanel2);
  BitBtnAddUser->setToolTip(Hint({"Type your name in the box ", "to the left then click here."}));

  MegaPanel3 = Named(new TMegaPanel(MegaPanel1), "MegaPanel3");
  MegaPanel3->resize(160, 330);
  MegaPanel4 = Named(new TMegaPanel(MegaPanel1), "MegaPanel4");
  MegaPanel4->resize(160, 330);
  for (TMegaPanel* side : {MegaPanel3, MegaPanel4}) {
    side->SetTransparent(true);
    side->SetStretch(true);
  }
  MegaPanel5 = NewPanel("MegaPanel5", MegaPanel1);
  SecretPanel1 = new TSecretPanel(MegaPanel1);
  SecretPanel1->setObjectName("SecretPanel1");
  SecretPanel1->setFrameShape(QFrame::NoFrame);
  QStringList greeting;
  for (const char* line : kGreeting) greeting << QString::fromUtf8(line);
  SecretPanel1->SetLines(greeting);
  SecretPanel1->SetInterval(kGreetingStepMs);
  SecretPanel1->TextColor = clBlue;
  QFont greetingFont = SecretPanel1->font();
  greetingFont.setPixelSize(20);
  SecretPanel1->setFont(greetingFont);

  Label1 = new QLabel("New User", MegaPanel2);
  Label1->setObjectName("Label1");
  Label2 = new QLabel("Established Users", MegaPanel2);
  Label2->setObjectName("Label2");

  EZLabel1 = new TEZLabel(MegaPanel5);
  EZLabel1->setObjectName("EZLabel1");
  EZLabel1->SetCaption(QString::fromUtf8(ApplicationTitle));
  QFont title = EZLabel1->font();
  title.setPixelSize(48);
  title.setBold(true);
  EZLabel1->setFont(title);
  EZLabel1->SetFontColor(clRed);
  EZLabel1->SetAFitType(BestFitVert);
  EZLabel1->SetAStyle3D(Shadowed3d);
  EZLabel1->SetAShadeRightBottom(clBlack);
  EZLabel1->SetAHShadeOffSet(2);
  EZLabel1->SetAVShadeOffSet(2);
  EZLabel1->SetAlignment(Qt::AlignHCenter);

  BitBtn1 = NewButton("BitBtn1", "Help With This Form", MegaPanel2);
  BitBtn1->setToolTip(Hint({"Displays help"}));
  BitBtnPassword = NewButton("BitBtnPassword", kRequirePassword, MegaPanel2);
  BitBtnPassword->setToolTip(Hint({"Add, change, or remove a password.", "", "Use only if you really need it!",
                                   "There is no means provided to", "recover a lost password."}));
  BitBtnProgramOVerview = NewButton("BitBtnProgramOVerview", "Program Overview", MegaPanel2);
  BitBtnProgramOVerview->setToolTip(Hint({"Displays help"}));

  BitBtnAddUser->setEnabled(false);
  BitBtnStart->setEnabled(false);
  BitBtnREmoveUser->setEnabled(false);
  BitBtnPassword->setEnabled(false);

  auto* grid = new QGridLayout(MegaPanel2);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(EditNewUser, 1, 0);
  grid->addWidget(BitBtnAddUser, 1, 1);
  grid->addWidget(BitBtnProgramOVerview, 2, 1);
  grid->addWidget(Label2, 3, 0);
  grid->addWidget(ListBoxUserName, 4, 0, 6, 1);
  grid->addWidget(BitBtnStart, 4, 1);
  grid->addWidget(BitBtnREmoveUser, 5, 1);
  grid->addWidget(BitBtnPassword, 6, 1);
  grid->addWidget(BitBtn1, 7, 1);
  grid->addWidget(BtnExitProgram, 8, 1);
  loading_label_ = new QLabel("Loading the journal...", MegaPanel2);
  loading_label_->setObjectName("LabelLoading");
  loading_label_->setAlignment(Qt::AlignHCenter);
  loading_label_->hide();
  grid->addWidget(loading_label_, 10, 0, 1, 2);

  connect(ListBoxUserName, &QListWidget::itemSelectionChanged, this, [this] { Guarded([this] { ListBoxUserNameClick(); }); });
  connect(ListBoxUserName, &QListWidget::itemDoubleClicked, this,
          [this] { Guarded([this] { ListBoxUserNameDblClick(); }); });
  connect(EditNewUser, &QLineEdit::textChanged, this, [this] { EditNewUserChange(); });
  // Said once the box has dealt with the key or the paste it refused.
  connect(EditNewUser, &QLineEdit::inputRejected, this, [this] {
    QMetaObject::invokeMethod(this, [this] { EditNewUserRefused(); }, Qt::QueuedConnection);
  });
  connect(BitBtnStart, &QPushButton::clicked, this, [this] { Guarded([this] { ListBoxUserNameDblClick(); }); });
  connect(BitBtnAddUser, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtnAddUserClick(); }); });
  connect(BitBtnPassword, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtnPasswordClick(); }); });
  connect(BitBtnREmoveUser, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtnREmoveUserClick(); }); });
  connect(BtnExitProgram, &QPushButton::clicked, this, [this] { BtnExitProgramClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtnProgramOVerview, &QPushButton::clicked, this, [this] { BitBtnProgramOVerviewClick(); });
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, [this] { BitBtn1Click(); });
  ListBoxUserName->installEventFilter(this);
  EditNewUser->installEventFilter(this);

  // Tab follows the panel: the new name and its button, then the list and
  // the buttons that act on the selected name, then the rest. Leaving the
  // box for Add User, or the list for a button of its name, keeps what they
  // hold (see the exit handlers).
  QWidget* const tabOrder[] = {EditNewUser, BitBtnAddUser,  BitBtnProgramOVerview, ListBoxUserName, BitBtnStart,
                               BitBtnREmoveUser, BitBtnPassword, BitBtn1, BtnExitProgram};
  for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TFormlogin::SetDefaultButton(QPushButton* button) {
  if (!button->isDefault()) button->setDefault(true);
}

bool TFormlogin::PasswordDialogOpen() const { return FormPassword && !FormPassword->Closed(); }

template <typename F>
void TFormlogin::Guarded(F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    Application().HandleException(e, this);
  }
}

std::optional<std::string> TFormlogin::SelectedName() const {
  QList<QListWidgetItem*> selected = ListBoxUserName->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  return ToAnsi(selected.front()->text());
}

int TFormlogin::InsertSorted(const std::string& name) {
  int row = 0;
  while (row < ListBoxUserName->count() && NameOrder(ToAnsi(ListBoxUserName->item(row)->text()), name) <= 0) ++row;
  QSignalBlocker quiet(ListBoxUserName);
  ListBoxUserName->insertItem(row, FromAnsi(name));
  return row;
}

void TFormlogin::SelectRow(int row) {
  // Selecting from the program is no click of the user's.
  QSignalBlocker quiet(ListBoxUserName);
  ListBoxUserName->clearSelection();
  if (row >= 0) {
    ListBoxUserName->setCurrentRow(row);
    ListBoxUserName->item(row)->setSelected(true);
  }
}

void TFormlogin::FormCreate() {
  PasswordRequired = false;
  MegaPanel3->SetPicture(PanelPicture("HANDS1"));
  MegaPanel4->SetPicture(PanelPicture("HANDSLEFT"));
  for (const std::string& name : users_.Names()) InsertSorted(name);
}

void TFormlogin::FormPaint() {
  MegaPanel1->setGeometry(rect());
  const int width = MegaPanel1->width();
  MegaPanel5->setGeometry(0, 0, width, 100);
  EZLabel1->setGeometry(MegaPanel5->rect().adjusted(8, 8, -8, -8));
  MegaPanel2->move((width - MegaPanel2->width()) / 2, 110);
  MegaPanel3->move((MegaPanel2->x() - MegaPanel3->width()) / 2, 110);
  MegaPanel4->move(MegaPanel2->x() + MegaPanel2->width() + MegaPanel3->x(), 110);
  SecretPanel1->setGeometry(MegaPanel3->x() + MegaPanel3->width() - 8, 450,
                            MegaPanel4->x() - MegaPanel3->x() - MegaPanel3->width() + 18,
                            std::max(0, MegaPanel1->height() - 450 - 8));
  // A layout that reaches the form after a user started (the window
  // system's late resize of a hidden form) leaves the greeting stopped.
  if (isVisible()) SecretPanel1->SetActive(true);
}

void TFormlogin::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormPaint();
}

// Change User shows the form again at the size it had, so no resize lays it
// out then: the greeting, stopped when the last user started, starts here.
void TFormlogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormPaint();
}

void TFormlogin::ListBoxUserNameClick() {
  if (PasswordDialogOpen()) return;
  std::optional<std::string> name = SelectedName();
  if (!name) {
    BitBtnStart->setEnabled(false);
    BitBtnREmoveUser->setEnabled(false);
    return;
  }
  SelectedUser = *name;
  BitBtnStart->setEnabled(true);
  BitBtnREmoveUser->setEnabled(true);
  CheckforPassword();
  BitBtnPassword->setText(PasswordRequired ? kChangePassword : kRequirePassword);
  BitBtnPassword->setEnabled(true);
  HoldJournalButtons();
}

void TFormlogin::ListBoxUserNameExit(QWidget* newFocus) {
  // The focus that leaves while the dialog opens comes back when it closes.
  if (PasswordDialogOpen()) return;
  if (newFocus == BitBtnStart || newFocus == BitBtnPassword || newFocus == BitBtnREmoveUser) return;
  SelectRow(-1);
  BitBtnStart->setEnabled(false);
  BitBtnPassword->setEnabled(false);
  BitBtnREmoveUser->setEnabled(false);
}

void TFormlogin::EditNewUserRefused() {
  const char32_t refused = name_validator_->TakeRefused();
  // The box also refuses keys past the longest name: that needs no word.
  if (refused == 0) return;
  MessageDlg(QString(kNameRefused).arg(RefusedCharacterName(refused)), mtInformation, mbOK, this);
}

// Blanks alone are no name.
void TFormlogin::EditNewUserChange() { BitBtnAddUser->setEnabled(!NewUserName(ToAnsi(EditNewUser->text())).empty()); }

void TFormlogin::EditNewUserExit(QWidget* newFocus) {
  if (PasswordDialogOpen()) return;
  if (newFocus != BitBtnAddUser) BitBtnAddUser->setEnabled(false);
}

bool TFormlogin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditNewUser && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // Enter in the box adds the name typed there; a name left in the box
    // can be added again once the box has the focus back.
    const bool in = event->type() == QEvent::FocusIn;
    SetDefaultButton(in ? BitBtnAddUser : BitBtnStart);
    if (in && !PasswordDialogOpen()) EditNewUserChange();
  }
  if (event->type() == QEvent::FocusOut) {
    // Focus that leaves with the whole window is no exit of the control.
    Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (watched == ListBoxUserName) ListBoxUserNameExit(QApplication::focusWidget());
      if (watched == EditNewUser) EditNewUserExit(QApplication::focusWidget());
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormlogin::CheckforPassword() {
  std::optional<std::string> name = SelectedName();
  if (name) PasswordRequired = users_.HasPassword(*name);
}

void TFormlogin::ListBoxUserNameDblClick() {
  if (PasswordDialogOpen() || !data_module_.JournalReady()) return;
  ListBoxUserNameClick();
  std::optional<std::string> name = SelectedName();
  if (!name) {
    MessageDlg(kHighlightName, mtInformation, mbOK, this);
    return;
  }
  if (PasswordRequired) {
    OpenPasswordDialog("Confirm", *name);
    return;
  }
  // A legacy value of the empty password is re-stored hashed on the way in.
  users_.CheckPassword(*name, "");
  StartProgram(*name);
}

void TFormlogin::StartProgram(const std::string& user) {
  if (!data_module_.JournalReady()) return;
  data_module_.CurrentUser = user;
  SecretPanel1->SetActive(false);
  accept();
  if (hooks_) hooks_->RefreshFilter();
}

void TFormlogin::ShowModal() {
  setWindowState(Qt::WindowMaximized);
  exec();
}

void TFormlogin::BitBtnAddUserClick() {
  if (PasswordDialogOpen()) return;
  // The name as it will be listed and stored: "bob " and " bob" are "bob",
  // and a name alike to one listed is refused, whatever its case.
  const std::string name = NewUserName(ToAnsi(EditNewUser->text()));
  if (name.empty()) return;
  std::vector<std::string> names;
  for (int row = 0; row < ListBoxUserName->count(); ++row) names.push_back(ToAnsi(ListBoxUserName->item(row)->text()));
  if (IsNameInUse(names, name)) {
    MessageDlg(kNameInUse, mtConfirmation, mbOK, this);
    return;
  }
  // The store first: a name that could not be stored is not listed.
  users_.AddUser(name);
  int row = InsertSorted(name);
  ListBoxUserName->setFocus();
  SelectRow(row);
  SelectedUser = name;

  EditNewUser->clear();
  BitBtnAddUser->setEnabled(false);
  BitBtnStart->setEnabled(true);
  BitBtnREmoveUser->setEnabled(true);
  BitBtnPassword->setText(kRequirePassword);
  BitBtnPassword->setEnabled(true);
  PasswordRequired = false;
  HoldJournalButtons();
}

// The mode follows the stored password of the name selected now, never a
// caption left from an earlier state: "Set", which asks no old password, is
// only for a name that has none.
void TFormlogin::BitBtnPasswordClick() {
  if (PasswordDialogOpen()) return;
  std::optional<std::string> name = SelectedName();
  if (!name) return;
  ListBoxUserNameClick();
  OpenPasswordDialog(BitBtnPassword->text() == kRequirePassword ? "Set" : "Change", *name);
}

// The dialog is modal and the form's controls are disabled while it is up,
// so that no other name can be chosen and no second dialog opened under it.
void TFormlogin::OpenPasswordDialog(const std::string& mode, const std::string& user) {
  if (PasswordDialogOpen()) return;
  PasswordMode = mode;
  focus_before_dialog_ = QApplication::focusWidget();
  FormPassword = new TFormPassword(*this, mode, user, this);
  Disablecontrols();
  FormPassword->show();
}

void TFormlogin::PasswordDialogClosed() {
  Enablecontrols();
  // The buttons that act on a name are for the name selected now.
  ListBoxUserNameClick();
  if (!SelectedName()) BitBtnPassword->setEnabled(false);
  if (focus_before_dialog_ && focus_before_dialog_->isEnabled()) focus_before_dialog_->setFocus();
  focus_before_dialog_.clear();
}

void TFormlogin::BitBtnREmoveUserClick() {
  if (PasswordDialogOpen() || !data_module_.JournalReady()) return;
  std::optional<std::string> name = SelectedName();
  if (!name) {
    MessageDlg(kHighlightName, mtInformation, mbOK, this);
    return;
  }
  SelectedUser = *name;
  CheckforPassword();
  if (PasswordRequired) {
    OpenPasswordDialog("RemoveUser", *name);
    return;
  }
  RemoveUser(BitBtnREmoveUser, *name);
}

void TFormlogin::RemoveUser(QObject* sender, const std::string& user) {
  if (!data_module_.JournalReady()) return;
  auto* dialog = dynamic_cast<TFormPassword*>(sender);
  if (dialog) {
    dialog->close();
    update();
    activateWindow();
  }
  // The name is the one confirmed: the dialog's, whose password was checked,
  // or the one selected when the button was pressed; the questions below
  // name it and the removal acts on it alone.
  if (!user.empty()) {
    const QString quoted = QuotedName(user);
    if (MessageDlg("Are you sure? This will permanently remove all prayer items for user " + quoted + ".",
                   mtConfirmation, mbYes | mbNo, this) != mrYes)
      return;
    if (MessageDlg("Are you really sure you want to delete user " + quoted + " and associated prayer items.",
                   mtConfirmation, mbYes | mbCancel, this) != mrYes)
      return;
    DeleteUserItems(data_module_.TablePrayers, "USER_NAME", user);
    if (hooks_) hooks_->DeleteTodoItemsOfUser(user);
    users_.RemoveUser(user);
    for (int row = ListBoxUserName->count() - 1; row >= 0; --row)
      if (ToAnsi(ListBoxUserName->item(row)->text()) == user) {
        QSignalBlocker quiet(ListBoxUserName);
        delete ListBoxUserName->takeItem(row);
      }
  }
  ListBoxUserName->setFocus();
  SelectRow(-1);
  // No name is selected any more: none of the three buttons that act on the
  // selected name may act on the removed one.
  BitBtnStart->setEnabled(false);
  BitBtnREmoveUser->setEnabled(false);
  BitBtnPassword->setEnabled(false);
}

void TFormlogin::SetControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{EditNewUser, ListBoxUserName, BtnExitProgram, BitBtnPassword,
                                                          BitBtnREmoveUser, BitBtnStart})
    control->setEnabled(enabled);
  HoldJournalButtons();
}

void TFormlogin::HoldJournalButtons() {
  if (data_module_.JournalReady()) return;
  BitBtnStart->setEnabled(false);
  BitBtnREmoveUser->setEnabled(false);
}

void TFormlogin::SetJournalLoading(bool loading) {
  loading_label_->setVisible(loading);
  if (loading) {
    HoldJournalButtons();
    return;
  }
  // The buttons follow the selection again (the password dialog, while it
  // is up, sets them when it closes).
  if (!PasswordDialogOpen()) ListBoxUserNameClick();
}

void TFormlogin::Disablecontrols() { SetControlsEnabled(false); }

void TFormlogin::Enablecontrols() { SetControlsEnabled(true); }

void TFormlogin::BtnExitProgramClick() {
  if (PasswordDialogOpen()) return;
  if (hooks_) hooks_->ExitProgram();
  else hide();
}

void TFormlogin::BitBtn1Click() { HelpViewer().ShowTopic(kHelpContext, THelpWindow::Normal); }

void TFormlogin::BitBtnProgramOVerviewClick() { HelpViewer().ShowTopic(kOverviewHelpContext, THelpWindow::Normal); }

void TFormlogin::reject() {
  // Escape does not leave the form: only signing in or Exit Program does.
}

// A close the window system asks for (a task list's close, a window
// manager's close key) is the user's wish to leave: it does what Exit
// Program does, while Exit Program can be clicked. The form itself never
// closes otherwise: it hides when a user signs in.
void TFormlogin::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (event->spontaneous() && BtnExitProgram->isEnabled()) BtnExitProgramClick();
}

}  // namespace orisonary
