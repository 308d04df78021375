// TWindowLinks: what ties the journal's windows together. The main window
// reaches the windows it opens through it (TMainWindowLinks), the sign-in
// form reaches the program through it (TLoginHooks), and the small adapters
// below give each other window the calls it declared on the main window.
//
// The windows that live for the whole run are created after the main window
// and the data module, in this order: the new prayer request dialog, the
// sign-in form (which shows itself) and the report set-up window; they go
// in the reverse order, before the data module saves the tables. The other
// windows are made for each use: the verse library, the to-do list, the
// drill, the grid report and the about box; the search dialog is made on
// its first use and kept.
#pragma once

#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "app/forms/FindDlg.h"
#include "app/forms/FormAddRequest.h"
#include "app/forms/FormAddVerse.h"
#include "app/forms/FormLogin.h"
#include "app/mainwindow/FormMain.h"
#include "app/forms/FormMemorize.h"
#include "app/forms/FormSetupReport.h"
#include "app/forms/Formtodo.h"

class QWidget;

namespace orisonary {

// The new prayer request dialog's calls on the main window.
class TMainAddRequestHooks : public TAddRequestHooks {
 public:
  explicit TMainAddRequestHooks(TFormMain& main) : main_(main) {}
  std::string LordsPrayerVersion() override { return main_.LordsPrayerVersion; }
  bool InsertMode() override { return main_.InsertMode; }
  void SetInsertMode(bool value) override { main_.InsertMode = value; }
  void ShowMainWindow() override;
  void CheckForEmptyDataset() override { main_.CheckForEmptyDataset(); }

 private:
  TFormMain& main_;
};

// The search dialog's calls on the main window.
class TMainFindHooks : public TFindHooks {
 public:
  explicit TMainFindHooks(TFormMain& main) : main_(main) {}
  int JournalGridRow() override;
  void UncheckFilterMenus() override;

 private:
  TFormMain& main_;
};

// The report set-up window's order commands on the main window.
class TMainReportWindow : public TReportMainWindow {
 public:
  explicit TMainReportWindow(TFormMain& main) : main_(main) {}
  bool MenuByDateLastPrayedChecked() override;
  void MenuByCategoryClick() override { main_.MenuByCategoryClick(); }
  void MenuByDateLastPrayedClick() override { main_.MenuByDateLastPrayedClick(); }

 private:
  TFormMain& main_;
};

// The verse library's and the drill's calls on the main window.
class TMainVerseHooks : public TAddVerseHooks, public TMemorizeHooks {
 public:
  explicit TMainVerseHooks(TFormMain& main) : main_(main) {}
  QString VerseEditorText() override;
  void EnableVerseButtons(bool enabled) override;
  void AttachSpellChecker(QTextEdit& editor) override;

 private:
  TFormMain& main_;
};

// The to-do list's "Make Prayer Item": the request dialog, on top and not
// modal, starting a request with the to-do item's text.
class TTodoRequestLink : public TTodoRequestDialog {
 public:
  explicit TTodoRequestLink(TFormAddRequest& dialog) : dialog_(dialog) {}
  void ShowFromTodo(const std::string& todoRequestText) override;

 private:
  TFormAddRequest& dialog_;
};

// Prints the to-do grid through the grid report's preview; the to-do window
// leaves its print mode when the preview goes.
class TTodoGridPrinter : public TTodoPrinter, public TTodoPrintWindow {
 public:
  // Runs the preview modally; exec() unless a test replaces it.
  std::function<void(TFormGridReport&)> ShowPreviewModal;
  // The to-do window whose list is printed; null when there is none or it
  // has gone.
  QPointer<TFormtodo> TodoWindow;

  TTodoGridPrinter();
  void PrintTodoGrid(TDBGrid& grid, const QString& headerText, const QString& exportFileName) override;
  void EndPrintMode() override;
};

class TWindowLinks : public TMainWindowLinks, public TLoginHooks {
 public:
  explicit TWindowLinks(TDataModule1& dataModule);
  ~TWindowLinks() override;
  TWindowLinks(const TWindowLinks&) = delete;
  TWindowLinks& operator=(const TWindowLinks&) = delete;

  // Connects Main (created first, with these links) and creates the windows
  // that live for the whole run. REQUIRES: the data module was created.
  // The sign-in form shows itself. Raises what the sign-in form raises on a
  // damaged user list; the windows created before it stay.
  void CreateWindows(TFormMain& main);
  // Destroys the windows of CreateWindows, the last created first, and the
  // search dialog. Must run before the data module is destroyed.
  void ReleaseWindows();

  TFormMain* FormMain() const { return main_; }
  TFormAddRequest* FormAddRequest() const { return add_request_.get(); }
  TFormlogin* Formlogin() const { return login_.get(); }
  TFormSetupReport* FormSetupReport() const { return setup_report_.get(); }
  // Null until the first search.
  TFindDlg* FindDlg() const { return find_.get(); }
  TTodoGridPrinter& TodoPrinter() { return todo_printer_; }
  // A restore replaced the data files during this run.
  bool Restored() const { return restored_; }

  // ---- TMainWindowLinks ----
  void ShowAddRequest() override;
  void ShowSignIn() override;
  void ShowSetupReport(const QString& title) override;
  void ShowPrinterSetup() override;
  void ShowTodoList(TColor rowColor1, TColor rowColor2, TColor highlight) override;
  void ShowVerseLibrary() override;
  void ShowDrill(const QString& verseText, const QPixmap& picture, TColor panelColor) override;
  TFindResult RunFind(const TFindRequest& request) override;
  void ShowAbout() override;
  TBackupOutcome ShowBackupDialog() override;
  // While the main window is shown (the Backup command) the restored files
  // are taken up through TakeUpRestoredFiles; at the close (the window is
  // hidden, the program is ending) and when they cannot be taken up, the
  // tables are only kept from being written over them.
  void FilesRestored() override;
  void ApplyPanelPicture(const QPixmap& picture) override;
  void ApplyPanelColor(TColor color) override;

  // Set by the program block. BeforeBackupDialog brings the tables to their
  // files, so that a backup holds this session's work, and stops the saving
  // while the dialog may replace the files; AfterBackupDialog lets it go on.
  std::function<void()> BeforeBackupDialog, AfterBackupDialog;
  // Reloads the tables and refreshes the windows; false when it could not
  // (it has told the user and is ending the program).
  std::function<bool()> TakeUpRestoredFiles;

  // ---- TLoginHooks ----
  void RefreshFilter() override;
  void DeleteTodoItemsOfUser(const std::string& user) override;
  void ExitProgram() override;

 private:
  // The current appearance on a decorated panel of another window.
  void DressPanel(QWidget& panel) const;
  void DressPanels() const;

  TDataModule1& dm_;
  TFormMain* main_ = nullptr;
  std::unique_ptr<TMainAddRequestHooks> add_request_hooks_;
  std::unique_ptr<TMainFindHooks> find_hooks_;
  std::unique_ptr<TMainReportWindow> report_window_;
  std::unique_ptr<TMainVerseHooks> verse_hooks_;
  TTodoGridPrinter todo_printer_;
  // The panels' appearance last applied: a picture, or else the colour.
  QPixmap panel_picture_;
  TColor panel_color_ = clSilver;
  bool restored_ = false;
  // Declared in creation order, so that they go in the reverse order.
  std::unique_ptr<TFormAddRequest> add_request_;
  std::unique_ptr<TTodoRequestLink> todo_request_;
  std::unique_ptr<TFormlogin> login_;
  std::unique_ptr<TFormSetupReport> setup_report_;
  std::unique_ptr<TFindDlg> find_;
};

}  // namespace orisonary
