// The dialog's controls, their texts and help contexts, the handlers that
// need no archive, and the "What's this?" help.
#include "backup/dialog/BackupDialog.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "backup/BackupFileSystem.h"
#include "controls/FileDialogs.h"
#include "controls/HelpViewer.h"
#include "controls/MessageBoxes.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

// The dynamic property holding a control's help context. Every control of
// the dialog has it, 0 when the control has no topic of its own; widgets Qt
// builds inside a control (a list's viewport, a combo box's edit) have none.
constexpr char kHelpContext[] = "HelpContext";
// The dialog's own topic, also used by the Backup page's group and Compress box and by F1 on the
// Backup page.
constexpr int kDialogContext = 300;
// Shared by the tab widget and most Restore page controls, and used by F1 on the Restore page.
constexpr int kRestoreListsContext = 301;
// The topic when no control up to the dialog has one.
constexpr int kDefaultContext = 1000;

// Names the widget and always sets its help property, even to 0, so IsControl recognises it; a
// tool tip is set only for a non-empty hint. Returns the same pointer so it can be assigned in one
// line.
template <typename T>
T* Control(T* widget, const char* name, int helpContext = 0, const QString& hint = {}) {
  widget->setObjectName(name);
  widget->setProperty(kHelpContext, helpContext);
  if (!hint.isEmpty()) widget->setToolTip(hint);
  return widget;
}

QPushButton* Button(const QString& caption, const char* name, int helpContext, const QString& hint) {
  auto* button = Control(new QPushButton(caption), name, helpContext, hint);
  // Enter must not start an operation the user did not click.
  button->setAutoDefault(false);
  return button;
}

// A property set through Control is valid even when it is 0, while widgets Qt builds inside a
// control never had it set.
bool IsControl(const QWidget* widget) { return widget->property(kHelpContext).isValid(); }

// The control a widget belongs to, the widget itself when it is one; nullptr
// when there is none below Top.
QWidget* OwningControl(QWidget* widget, const QWidget* top) {
  // Climbs from the widget through its parents, stopping before Top; a null widget returns nullptr
  // at once.
  for (; widget && widget != top; widget = widget->parentWidget())
    if (IsControl(widget)) return widget;
  return nullptr;
}

// Edits and combo boxes keep their own context menus.
bool KeepsOwnMenu(const QWidget* control) {
  return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QComboBox*>(control) ||
         qobject_cast<const QPlainTextEdit*>(control) || qobject_cast<const QTextEdit*>(control) ||
         qobject_cast<const QAbstractSpinBox*>(control);
}

std::function<bool(const std::string& path)>& DefaultDriveQuery() {
  // A function-local static: each dialog copies it when constructed, so SetDefaultDriveQuery
  // affects only dialogs created afterwards.
  static std::function<bool(const std::string& path)> query = IsRemovableDrive;
  return query;
}

}  // namespace

void SetDefaultDriveQuery(std::function<bool(const std::string& path)> query) {
  // An empty function puts IsRemovableDrive back, so the query a dialog copies is never empty.
  DefaultDriveQuery() = query ? std::move(query) : IsRemovableDrive;
}

TBackupDialog::TBackupDialog(QWidget* parent) : QDialog(parent), DriveIsRemovable(DefaultDriveQuery()) {
  setWindowTitle("Backup and Restore");
  // The dialog carries a topic too, so the help lookup reaches 300 for any control without its own
  // topic before it would fall back to kDefaultContext.
  Control(static_cast<QWidget*>(this), "BackupDialog", kDialogContext);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildToolBar();
  PageControl1 = Control(new QTabWidget, "PageControl1", kRestoreListsContext);
  PageControl1->addTab(BuildBackupPage(), "Backup");
  PageControl1->addTab(BuildRestorePage(), "Restore");
  BuildBottomPanel();
  layout->addWidget(ToolBarPanel);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(BottomPanel);
  // A dialog border: 533 x 453, or larger where the controls need more in
  // the font in use.
  setFixedSize(QSize(533, 453).expandedTo(minimumSizeHint()));

  // One menu for every control; its single action's data is set to the clicked control's topic
  // just before each popup.
  WhatsThisPopupmenu = new QMenu(this);
  WhatsThisPopupmenu->setObjectName("WhatsThisPopupmenu");
  Popupwhatsthis = WhatsThisPopupmenu->addAction("What's this?");
  Popupwhatsthis->setObjectName("Popupwhatsthis");
  Popupwhatsthis->setData(0);

  // ConnectHandlers must follow the building of every control it connects to. FormCreate comes
  // last so that the event filter it installs sees a finished dialog.
  SetUpBackupFile();
  ConnectHandlers();
  FormCreate();
}

// Removes the filter FormCreate installed, so the application never calls eventFilter on a
// destroyed dialog.
TBackupDialog::~TBackupDialog() { qApp->removeEventFilter(this); }

void TBackupDialog::BuildToolBar() {
  ToolBarPanel = Control(new QFrame, "ToolBarPanel", 10480);
  auto* bar = new QHBoxLayout(ToolBarPanel);
  bar->setContentsMargins(4, 2, 4, 2);
  BtnHelpTOC = Control(new QToolButton, "BtnHelpTOC", 10460, "Displays the contents of the help file");
  BtnHelpTOC->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  BtnContexthelp = Control(new QToolButton, "BtnContexthelp", 10470);
  BtnContexthelp->setText("?");
  // Built and hidden; ConnectHandlers gives it no handler.
  BtnContexthelp->hide();
  bar->addWidget(BtnHelpTOC);
  bar->addWidget(BtnContexthelp);
  bar->addStretch();
}

QWidget* TBackupDialog::BuildBackupPage() {
  TabBackup = Control(new QWidget, "TabBackup", 1);
  GroupFiles = Control(new QGroupBox("Files to Backup"), "GroupFiles", kDialogContext,
                       "Select the files you will backup. \nDefault is all checked.");
  auto* files = new QVBoxLayout(GroupFiles);
  // The file boxes have topic 0, so "What's this?" on them climbs to GroupFiles and gets 300.
  CheckBoxRequest = Control(new QCheckBox("Prayer Requests"), "CheckBoxRequest", 0, "The Main Data File");
  CheckBoxVerseCat =
      Control(new QCheckBox("Bible Verse Categories"), "CheckBoxVerseCat", 0, "Categories to organize verses");
  CheckBoxToDo = Control(new QCheckBox("To Do List"), "CheckBoxToDo", 0, "To Do Data");
  CheckBoxToDoCat = Control(new QCheckBox("To  Do List Categories"), "CheckBoxToDoCat", 0, "To sort to do list");
  CheckBoxVerses = Control(new QCheckBox("Bible Verses"), "CheckBoxVerses");
  for (QCheckBox* box : {CheckBoxRequest, CheckBoxVerseCat, CheckBoxToDo, CheckBoxToDoCat, CheckBoxVerses})
    files->addWidget(box);
  // The box stands on the page, outside the group, whose topic is the main
  // window's: it takes the topic of backing up, as the file boxes do.
  CheckBoxCompress = Control(new QCheckBox("Compress"), "CheckBoxCompress", kDialogContext,
                             "Checked: Archive is compressed.\nUnchecked: Archive is not compressed.");
  CheckBoxCompress->setChecked(true);
  // The "&" makes Alt+B the button's shortcut, shown underlined.
  BackupBitBtn = Button("Start &Backup", "BackupBitBtn", 10090, "Start Backup");
  CancelBitBtn = Button("&Close", "CancelBitBtn", 10100, "Close Dialog");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BackupBitBtn);
  buttons->addWidget(CancelBitBtn);
  auto* page = new QVBoxLayout(TabBackup);
  page->addWidget(GroupFiles);
  page->addWidget(CheckBoxCompress);
  page->addStretch();
  page->addLayout(buttons);
  return TabBackup;
}

QWidget* TBackupDialog::BuildRestorePage() {
  TabRestore = Control(new QWidget, "TabRestore", 10220);
  DriveComboBox1 = Control(new QComboBox, "DriveComboBox1", kRestoreListsContext);
  DirectoryListBox1 = Control(new QListWidget, "DirectoryListBox1", kRestoreListsContext);
  FileListBox1 = Control(new QListWidget, "FileListBox1", kRestoreListsContext);
  // FileListBox1Click runs on selection changes, so keyboard moves load an archive as clicks do.
  FileListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ArchiveTitleEdit = Control(new QLineEdit, "ArchiveTitleEdit");
  ArchiveTitleEdit->setReadOnly(true);
  ArchiveTitleEdit->setFrame(false);
  ArchiveTitleEdit->setStyleSheet("QLineEdit { background: silver; font-size: 7pt; }");
  ArchiveContentEdit = Control(new QLineEdit("*.bck"), "ArchiveContentEdit", 10260);
  ArchiveContentEdit->setReadOnly(true);
  MeFiles = Control(new QPlainTextEdit, "MeFiles", kRestoreListsContext);
  MeFiles->setReadOnly(true);
  // A line (a full path, its date and size) wraps rather than hiding its
  // date and size past the right edge.
  MeFiles->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  rgRestoreMode = Control(new QGroupBox("Restore mode"), "rgRestoreMode", kRestoreListsContext,
                          "All: Will restore all files in the backup. Overwrite if files exist.\n"
                          "No: Restores backup files only if they do not already exist.\n"
                          "Newer: Restores backup files only if newer or not already present.");
  // Button ids 0, 1, 2 follow the captions All, No Overwrite, Newer, so the checked id gives the
  // mode.
  rgRestoreModeButtons = new QButtonGroup(rgRestoreMode);
  auto* modes = new QHBoxLayout(rgRestoreMode);
  const char* const kModeCaptions[] = {"All", "No Overwrite", "Newer"};
  for (int i = 0; i < 3; ++i) {
    rgRestoreModeItems[i] = Control(new QRadioButton(kModeCaptions[i]), "rgRestoreModeItem");
    rgRestoreModeButtons->addButton(rgRestoreModeItems[i], i);
    modes->addWidget(rgRestoreModeItems[i]);
  }
  rgRestoreModeItems[0]->setChecked(true);

  GroupRestorePath = Control(new QGroupBox("Restore path"), "GroupRestorePath", kRestoreListsContext);
  rbOrigpath = Control(new QRadioButton("Original path"), "rbOrigpath", 10300,
                       "Files are only functional if\nresored to the original path.");
  rbOtherPath = Control(new QRadioButton("Other path:"), "rbOtherPath", 10310,
                        "Files restored here\nare for uncompressed\nbackup purpose only.");
  // With Original path checked, UpdateControls disables the path box and its browse button.
  rbOrigpath->setChecked(true);
  EdPath = Control(new QLineEdit, "EdPath", kRestoreListsContext);
  // A small browse button, as wide as its "...".
  RestorePathButton = Control(new QToolButton, "RestorePathButton", 10290, "Browse Data Path");
  RestorePathButton->setText("...");
  // "Other path:" with its box and browse button on one row, the box taking
  // the width that is left.
  auto* paths = new QGridLayout(GroupRestorePath);
  // Row 0 spans all three columns; column 1 stretches so the path box takes the width left over.
  paths->addWidget(rbOrigpath, 0, 0, 1, 3);
  paths->addWidget(rbOtherPath, 1, 0);
  paths->addWidget(EdPath, 1, 1);
  paths->addWidget(RestorePathButton, 1, 2);
  paths->setColumnStretch(1, 1);

  RestoreBitBtn = Button("&Restore", "RestoreBitBtn", 10360, "Start Restore");
  CancelRestoreBitBtn = Button("&Close", "CancelRestoreBitBtn", 10370, "Close Dialog");

  // The folder and archive lists side by side, the archive's title, summary,
  // files and the restore mode on the right; below both, across the whole
  // page, the restore path, so that its box has the room a path needs.
  auto* folders = new QVBoxLayout;
  folders->addWidget(DriveComboBox1);
  folders->addWidget(DirectoryListBox1, 1);
  folders->addWidget(FileListBox1, 1);
  auto* archive = new QVBoxLayout;
  archive->addWidget(ArchiveTitleEdit);
  archive->addWidget(ArchiveContentEdit);
  archive->addWidget(MeFiles, 1);
  archive->addWidget(rgRestoreMode);
  auto* lists = new QHBoxLayout;
  // Folder lists and archive details share the width in the ratio 2 to 3.
  lists->addLayout(folders, 2);
  lists->addLayout(archive, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(RestoreBitBtn);
  buttons->addWidget(CancelRestoreBitBtn);
  auto* page = new QVBoxLayout(TabRestore);
  page->addLayout(lists, 1);
  page->addWidget(GroupRestorePath);
  page->addLayout(buttons);
  return TabRestore;
}

void TBackupDialog::BuildBottomPanel() {
  BottomPanel = Control(new QFrame, "BottomPanel", 10380);
  auto* bottom = new QHBoxLayout(BottomPanel);
  bottom->setContentsMargins(4, 2, 4, 2);
  ProgressBar1 = Control(new QProgressBar, "ProgressBar1", 10390);
  // A percentage; the bar is hidden until something shows it.
  ProgressBar1->setRange(0, 100);
  ProgressBar1->hide();
  Label1 = Control(new QLabel, "Label1");
  bottom->addWidget(ProgressBar1, 1);
  bottom->addWidget(Label1, 1);
}

// An exception deriving from std::exception that a handler throws is shown as an error box instead
// of leaving through Qt's event loop.
void TBackupDialog::Guarded(void (TBackupDialog::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& e) {
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK, this);
  }
}

void TBackupDialog::ConnectHandlers() {
  // Wraps each handler in Guarded, taking any sender and its signal as a member pointer.
  auto on = [this](auto* sender, auto signal, void (TBackupDialog::*handler)()) {
    connect(sender, signal, this, [this, handler] { Guarded(handler); });
  };
  on(BackupBitBtn, &QPushButton::clicked, &TBackupDialog::BackupBitBtnClick);
  on(CancelBitBtn, &QPushButton::clicked, &TBackupDialog::CancelBitBtnClick);
  on(CancelRestoreBitBtn, &QPushButton::clicked, &TBackupDialog::CancelBitBtnClick);
  on(RestoreBitBtn, &QPushButton::clicked, &TBackupDialog::RestoreBitBtnClick);
  on(rbOrigpath, &QRadioButton::clicked, &TBackupDialog::rbOrigpathClick);
  // Both radio buttons only refresh which path controls are enabled.
  on(rbOtherPath, &QRadioButton::clicked, &TBackupDialog::rbOrigpathClick);
  on(RestorePathButton, &QPushButton::clicked, &TBackupDialog::RestorePathButtonClick);
  on(FileListBox1, &QListWidget::itemSelectionChanged, &TBackupDialog::FileListBox1Click);
  // activated fires only on a user's choice, not on a programmatic index change.
  on(DriveComboBox1, &QComboBox::activated, &TBackupDialog::DriveComboBox1Change);
  on(BtnHelpTOC, &QToolButton::clicked, &TBackupDialog::BtnHelpTOCClick);
  // F1 opens the topic of the page shown, as the help button does, whatever
  // control has the focus: the controls' own topics are for "What's this?".
  setProperty("HelpKeyContext", PageHelpContext());
  // HelpKeyContext is set once above for the first page and renewed on every tab change.
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this] { setProperty("HelpKeyContext", PageHelpContext()); });
  on(Popupwhatsthis, &QAction::triggered, &TBackupDialog::PopupwhatsthisClick);
  // Each folder item holds its path in Qt::UserRole; activating it, by double click or Enter,
  // moves into that folder.
  connect(DirectoryListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    SetDirectory(item->data(Qt::UserRole).toString());
  });
}

void TBackupDialog::FormCreate() {
  // The backup file list starts empty, and every file box starts checked.
  FileList1.clear();
  for (QCheckBox* box : {CheckBoxRequest, CheckBoxVerseCat, CheckBoxToDo, CheckBoxToDoCat, CheckBoxVerses})
    box->setChecked(true);
  QString programFolder = QString::fromStdString(ProgramFolder());
  // The restore lists start at the program folder, which is also the first Other path.
  SetDirectory(programFolder);
  EdPath->setText(programFolder);
  // Removed again by the destructor.
  qApp->installEventFilter(this);
  // Brings the path controls in line with the default Original path choice.
  UpdateControls();
}

void TBackupDialog::UpdateControls() {
  bool otherPath = rbOtherPath->isChecked();
  EdPath->setEnabled(otherPath);
  RestorePathButton->setEnabled(otherPath);
}

void TBackupDialog::rbOrigpathClick() { UpdateControls(); }

void TBackupDialog::RestorePathButtonClick() {
  // The start folder is used only when the box names an existing folder. An empty text is refused
  // explicitly, since QDir with an empty path is the current folder, which exists.
  QString start = QDir(EdPath->text()).exists() && !EdPath->text().isEmpty() ? EdPath->text() : QString();
  QString chosen = FileDialogs().SelectDirectory(this, start);
  // An empty result, a cancelled dialog, leaves the box as it was.
  if (!chosen.isEmpty()) EdPath->setText(chosen);
}

void TBackupDialog::CancelBitBtnClick() {
  // When no backup runs the dialog closes. During one, the user is asked, a yes requests an abort,
  // and the dialog stays open either way.
  if (!BackupFile1.Busy()) {
    QDialog::reject();
    return;
  }
  if (MessageDlg("Do you want to abort the Backup?", mtConfirmation, mbYes | mbNo, this) == mrYes)
    BackupFile1.Abort();
}

// Escape and the window's close box call reject, so they go through the same check and cannot
// close the dialog under a running backup.
void TBackupDialog::reject() { Guarded(&TBackupDialog::CancelBitBtnClick); }

// ---- Help ----

int TBackupDialog::PageHelpContext() const {
  return PageControl1->currentWidget() == TabBackup ? kDialogContext : kRestoreListsContext;
}

void TBackupDialog::BtnHelpTOCClick() { HelpViewer().ShowTopic(PageHelpContext(), THelpWindow::Normal); }

void TBackupDialog::PopupwhatsthisClick() {
  // The sign of the stored topic picks the window: zero or more shows it as a popup, a negative
  // value shows its absolute value in a normal window.
  int context = Popupwhatsthis->data().toInt();
  if (context >= 0)
    HelpViewer().ShowTopic(context, THelpWindow::Popup);
  else
    HelpViewer().ShowTopic(-context, THelpWindow::Normal);
}

bool TBackupDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only mouse releases are examined; true consumes the event, so the control gets no release of
  // its own.
  if (event->type() == QEvent::MouseButtonRelease && AppMessage(watched, event)) return true;
  return QDialog::eventFilter(watched, event);
}

bool TBackupDialog::AppMessage(QObject* receiver, QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  auto* widget = qobject_cast<QWidget*>(receiver);
  // Only right clicks on this dialog's own widgets while it is active; clicks in message boxes or
  // the popup menu pass untouched.
  if (widget == nullptr || mouse->button() != Qt::RightButton || QApplication::activeWindow() != this ||
      widget->window() != this)
    return false;
  // The position is relative to the receiving widget.
  return ShowControlHelp(widget, mouse->position().toPoint());
}

QWidget* TBackupDialog::FindChildControl(QWidget* window) {
  QWidget* control = OwningControl(window, this);
  return control ? control : this;
}

bool TBackupDialog::ShowControlHelp(QWidget* window, const QPoint& point) {
  QWidget* found = FindChildControl(window);
  // Maps the point from the receiver through their common window into Found's coordinates.
  QPoint inFound = window->mapTo(found->window(), point);
  inFound = found->mapFrom(found->window(), inFound);
  // childAt finds disabled controls too, which get no mouse events of their own.
  QWidget* atPoint = OwningControl(found->childAt(inFound), found);
  QWidget* control = atPoint ? atPoint : found;
  // Returning false lets the release reach an edit or combo box, whose own context menu then
  // appears.
  if (KeepsOwnMenu(control)) return false;
  // PopupwhatsthisClick reads this data when the menu item is chosen.
  Popupwhatsthis->setData(GetControlHelpContext(control));
  WhatsThisPopupmenu->popup(window->mapToGlobal(point));
  return true;
}

int TBackupDialog::GetControlHelpContext(QWidget* control) {
  for (QWidget* widget = control; widget; widget = widget->parentWidget()) {
    int context = widget->property(kHelpContext).toInt();
    // A label with a buddy takes the buddy's topic in place of its own; when that is 0, the climb
    // goes on from the label's parent.
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
      context = label->buddy()->property(kHelpContext).toInt();
    if (context != 0) return context;
    // The climb stops at the first window, after checking its own property. Any widget inside the
    // dialog therefore stops at the dialog's 300, and only a chain without any nonzero topic gets
    // kDefaultContext.
    if (widget->isWindow()) break;
  }
  return kDefaultContext;
}

// ---- Showing the dialog ----

TBackupDialogResult ShowBackupDialog(QWidget* parent) {
  TBackupDialog dialog(parent);
  // Centres the dialog in its screen's available area before exec shows it.
  if (QScreen* screen = dialog.screen()) dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  dialog.exec();
  // Read after exec returns, while the dialog still exists.
  return dialog.Result();
}

}  // namespace orisonary
