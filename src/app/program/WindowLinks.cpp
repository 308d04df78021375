#include "app/program/WindowLinks.h"

#include <QApplication>
#include <QBrush>
#include <QDialog>
#include <QPalette>
#include <QPrinter>
#include <QPushButton>
#include <QTextEdit>

#include "app/forms/FormAbout.h"
#include "app/forms/FormGridReport.h"
#include "backup/dialog/BackupDialog.h"
#include "controls/DbGrid.h"
#include "controls/PrinterSetup.h"
#include "controls/QtColors.h"
#include "controls/SpellCheck.h"
#include "platform/Cp1252.h"

namespace orisonary {

namespace {

// Live spelling in Editor with the main window's checker: the red
// underlines and the pop-up menu, and with Correction the live correction.
// None without a dictionary (spelling is then off everywhere). The speller
// belongs to the editor.
TLiveSpelling* AttachLiveSpelling(TFormMain& main, QTextEdit& editor,
                                  TLiveSpelling::TCorrection correction = TLiveSpelling::kNoCorrection) {
  if (!main.AddictSpell31) return nullptr;
  return new TLiveSpelling(editor, *main.AddictSpell31, {}, correction);
}

// The to-do list's help topic, which its preview opens on F1.
constexpr int kTodoHelpContext = 16;
}  // namespace

// ---- adapters over the main window ----

void TMainAddRequestHooks::ShowMainWindow() {
  main_.show();
  main_.raise();
  main_.activateWindow();
}

// The grid's rows count from 1, under its title row.
int TMainFindHooks::JournalGridRow() { return main_.ExRxDBGrid1->Model().CurrentRow() + 1; }

void TMainFindHooks::UncheckFilterMenus() {
  main_.MenuPrayerCategory->setChecked(false);
  main_.MenuPrayerFrequency->setChecked(false);
}

bool TMainReportWindow::MenuByDateLastPrayedChecked() { return main_.MenuByDateLastPrayed->isChecked(); }

QString TMainVerseHooks::VerseEditorText() { return main_.DBMemo1->toPlainText(); }

void TMainVerseHooks::EnableVerseButtons(bool enabled) {
  main_.PracticeVerseBtn->setEnabled(enabled);
  main_.ButtonRemoveVerse->setEnabled(enabled);
}

// Without a dictionary spelling is off in every editor. The live speller
// watches the editor's viewport, so it goes when the dialog finishes,
// before the editor is torn down.
void TMainVerseHooks::AttachSpellChecker(QTextEdit& editor) {
  QPointer<TLiveSpelling> live = AttachLiveSpelling(main_, editor);
  if (!live) return;
  if (auto* dialog = qobject_cast<QDialog*>(editor.window()))
    QObject::connect(dialog, &QDialog::finished, dialog, [live] { delete live.data(); });
}

// ---- the to-do list's links ----

void TTodoRequestLink::ShowFromTodo(const std::string& todoRequestText) {
  dialog_.FromTodo = true;
  dialog_.TodoRequestText = QString::fromStdString(Cp1252ToUtf8(todoRequestText));
  dialog_.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  dialog_.show();
}

TTodoGridPrinter::TTodoGridPrinter() : ShowPreviewModal([](TFormGridReport& report) { report.exec(); }) {}

// The preview has no parent: it frees itself once control is back in the
// event loop, which may be after the to-do window has gone.
void TTodoGridPrinter::PrintTodoGrid(TDBGrid& grid, const QString& headerText, const QString& exportFileName) {
  QPointer<TFormGridReport> report = new TFormGridReport(nullptr);
  report->PrintingTodo = true;
  report->setProperty("HelpContext", kTodoHelpContext);
  report->TodoWindow = this;
  TDBGridPrint& print = *report->DBGridPrint1;
  print.DBGrid = &grid;
  print.HeaderText = headerText;
  print.ExportFileName = exportFileName;
  report->LPToolBar1->SetZoomSlider(print.Zoom());
  print.BuildPages();
  ShowPreviewModal(*report);
}

void TTodoGridPrinter::EndPrintMode() {
  if (TodoWindow) TodoWindow->GridReportClosed();
}

// ---- the links ----

TWindowLinks::TWindowLinks(TDataModule1& dataModule) : dm_(dataModule) {}

TWindowLinks::~TWindowLinks() { ReleaseWindows(); }

void TWindowLinks::CreateWindows(TFormMain& main) {
  main_ = &main;
  main.SetLinks(this);
  add_request_hooks_ = std::make_unique<TMainAddRequestHooks>(main);
  find_hooks_ = std::make_unique<TMainFindHooks>(main);
  report_window_ = std::make_unique<TMainReportWindow>(main);
  verse_hooks_ = std::make_unique<TMainVerseHooks>(main);
  add_request_ = std::make_unique<TFormAddRequest>(dm_, *add_request_hooks_, &main);
  // The request is typed with the main window's live spelling and live
  // correction. The dialog goes in ReleaseWindows, while the main window and
  // its checker are there.
  AttachLiveSpelling(main, *add_request_->RichAddPrayerRequest(), TLiveSpelling::kLiveCorrection);
  todo_request_ = std::make_unique<TTodoRequestLink>(*add_request_);
  DressPanel(*add_request_->MegaPanel1());
  login_ = std::make_unique<TFormlogin>(dm_, this);
  setup_report_ = std::make_unique<TFormSetupReport>(dm_, report_window_.get(), &main);
  DressPanel(*setup_report_->MegaPanel1);
}

void TWindowLinks::ReleaseWindows() {
  find_.reset();
  setup_report_.reset();
  login_.reset();
  todo_request_.reset();
  add_request_.reset();
}

void TWindowLinks::DressPanel(QWidget& panel) const {
  QPalette palette = panel.palette();
  palette.setBrush(QPalette::Window,
                   panel_picture_.isNull() ? QBrush(ToQColor(panel_color_)) : QBrush(panel_picture_));
  panel.setPalette(palette);
  panel.setAutoFillBackground(true);
}

void TWindowLinks::ApplyPanelPicture(const QPixmap& picture) {
  panel_picture_ = picture;
  DressPanels();
}

void TWindowLinks::ApplyPanelColor(TColor color) {
  panel_picture_ = QPixmap();
  panel_color_ = color;
  DressPanels();
}

// The decorated panels of the windows that live for the whole run.
void TWindowLinks::DressPanels() const {
  if (add_request_) DressPanel(*add_request_->MegaPanel1());
  if (setup_report_) DressPanel(*setup_report_->MegaPanel1);
}

// The main window detaches the journal's controls; the dialog attaches
// them again when it starts its record.
void TWindowLinks::ShowAddRequest() {
  if (!add_request_) return;
  dm_.TablePrayers.DisableControls();
  add_request_->exec();
}

void TWindowLinks::ShowSignIn() {
  if (login_) login_->ShowModal();
}

void TWindowLinks::ShowSetupReport(const QString& title) {
  if (!setup_report_) return;
  setup_report_->EditPrintHeader->setText(title);
  setup_report_->exec();
}

void TWindowLinks::ShowPrinterSetup() {
  QPrinter printer;
  PrinterSetup().SetUp(printer, main_, QStringLiteral("Printer Setup"));
}

void TWindowLinks::ShowTodoList(TColor rowColor1, TColor rowColor2, TColor highlight) {
  TFormtodo todo(dm_, todo_request_.get(), &todo_printer_, main_);
  todo_printer_.TodoWindow = &todo;
  todo.DBGrid1->SetRowColors(rowColor1, rowColor2);
  todo.DBGrid1->SetHighlightColors(highlight, main_ ? main_->GridHighlightTextColor() : clBlack);
  todo.exec();
}

void TWindowLinks::ShowVerseLibrary() {
  if (!verse_hooks_) return;
  RunFormAddVerse(dm_, *verse_hooks_, main_, [this](TFormAddVerse& form) { DressPanel(*form.MegaPanel5); });
}

void TWindowLinks::ShowDrill(const QString& verseText, const QPixmap& picture, TColor panelColor) {
  if (verse_hooks_) RunFormMemorize(*verse_hooks_, verseText, picture, panelColor, main_);
}

TFindResult TWindowLinks::RunFind(const TFindRequest& request) {
  TFindResult result;
  if (!find_hooks_) return result;
  if (request.Again && (!find_ || find_->Editfindtext()->text().isEmpty())) {
    result.NoSearchText = true;
    return result;
  }
  if (!find_) {
    find_ = std::make_unique<TFindDlg>(dm_, *find_hooks_, main_);
    // The search text is spelt as it is typed, but never corrected: a slip
    // the journal holds must stay findable.
    AttachLiveSpelling(*main_, *find_->Editfindtext());
  }
  find_->FindRecNo = request.FindRecNo;
  find_->FindField = request.FindField;
  find_->FindStartPos = request.FindStartPos;
  find_->FindFound = false;
  if (request.Again)
    find_->FindAgain();
  else
    find_->ExecuteFind();
  result.FindFound = find_->FindFound;
  result.FoundField = find_->FoundField;
  result.FoundPos = find_->FoundPos;
  result.FoundLength = find_->FoundLength;
  return result;
}

void TWindowLinks::ShowAbout() { ShowAboutBox(main_); }

TBackupOutcome TWindowLinks::ShowBackupDialog() {
  if (BeforeBackupDialog) BeforeBackupDialog();
  TBackupDialogResult result;
  try {
    result = orisonary::ShowBackupDialog(main_);
  } catch (...) {
    if (AfterBackupDialog) AfterBackupDialog();
    throw;
  }
  if (AfterBackupDialog) AfterBackupDialog();
  return {result.BackedUp, result.FilesRestored};
}

void TWindowLinks::FilesRestored() {
  if (main_ && main_->isVisible() && TakeUpRestoredFiles && TakeUpRestoredFiles()) return;
  restored_ = true;
}

void TWindowLinks::RefreshFilter() {
  if (main_) main_->RefreshFilter();
}

// The to-do window is made hidden for this and destroyed unshown: its
// tables write todo.bin as they delete and TodoCat.bin as they close, and
// its placement settings stay as the user left them. A list that failed to
// load has been reported by the window and is left alone.
void TWindowLinks::DeleteTodoItemsOfUser(const std::string& user) {
  TFormtodo todo(dm_, nullptr, nullptr, main_);
  if (todo.Tables().ItemsLoaded()) todo.Tables().DeleteItemsOfUser(user);
}

// No close question and no backup offer; the tables are saved after the
// loop as at every end.
void TWindowLinks::ExitProgram() {
  if (main_) main_->hide();
  // exit(), not quit(): quit() first asks every window to close, and the
  // sign-in form and the main window refuse that, so the program would go
  // on with no window. The tables are saved after the event loop ends.
  QCoreApplication::exit(0);
}

}  // namespace orisonary
