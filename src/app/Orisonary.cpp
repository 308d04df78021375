// The program block: the application, the single-instance check, the data
// module and the main window, the message loop, and the saving of the
// tables at the end.
#include <QApplication>

#include "app/Application.h"
#include "app/DataModule.h"
#include "app/FormLogin.h"
#include "app/FormMain.h"
#include "app/ProgramStart.h"
#include "backup/dialog/BackupDialog.h"
#include "controls/MessageBoxes.h"
#include "controls/SingleInstance.h"
#include "platform/MyUnit.h"
#include "platform/ProgramFolder.h"

namespace orisonary {
namespace {

// The application's exception handler: an error that reaches the event
// loop is shown as a message, and the program goes on (ending it there would
// cost the journal's unsaved changes).
class TOrisonaryApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      MessageDlg(QString::fromLocal8Bit(e.what()), mtError, mbOK);
      return false;
    }
  }
};

// The windows the main window opens, and what the sign-in form asks of the
// program. The backup dialog and the sign-in form are wired here; the other
// windows are added as they are built.
class TProgramLinks : public TMainWindowLinks, public TLoginHooks {
 public:
  TFormMain* Main = nullptr;
  TFormlogin* Formlogin = nullptr;
  bool Restored = false;

  void ShowSignIn() override {
    if (Formlogin) Formlogin->ShowModal();
  }
  void RefreshFilter() override {
    if (Main) Main->RefreshFilter();
  }
  // The to-do list is not wired yet; its items stay until it is.
  void DeleteTodoItemsOfUser(const std::string&) override {}
  // No close question and no backup offer; the tables are saved after the
  // loop as at every end.
  void ExitProgram() override {
    if (Main) Main->hide();
    QCoreApplication::quit();
  }

  TBackupOutcome ShowBackupDialog() override {
    TBackupDialogResult result = orisonary::ShowBackupDialog(Main);
    return {result.BackedUp, result.FilesRestored};
  }
  void FilesRestored() override { Restored = true; }
};

int RunProgram(QApplication& app) {
  // A second copy on the same folder shows nothing, loads nothing and
  // writes nothing: it brings the running copy forward and ends.
  TSingleInstance instance(QString::fromStdString(ProgramFolder()), ApplicationTitle);
  if (!instance.Acquire()) return 0;

  TProgramLinks links;
  TDataModule1 DataModule1;
  int result = 0;
  {
    TFormMain FormMain(DataModule1, &links);
    links.Main = &FormMain;
    instance.OnActivationRequest = [&FormMain] { BringForward(&FormMain); };
    DataModule1.JournalWindow = &FormMain;
    CreateDataModule(DataModule1);
    // Shows itself, maximised and on top of the main window.
    TFormlogin Formlogin(DataModule1, &links);
    links.Formlogin = &Formlogin;
    ApplyStartupAppearance(FormMain);
    FormMain.show();
    Formlogin.raise();
    result = app.exec();
    // Restored files are newer than the tables in memory: keep them.
    if (links.Restored) DataModule1.ForgetLoadedTables();
    DestroyDataModule(DataModule1);
    DataModule1.JournalWindow = nullptr;
  }
  return result;
}

}  // namespace
}  // namespace orisonary

int main(int argc, char* argv[]) {
  orisonary::TOrisonaryApplication app(argc, argv);
  orisonary::Application().HelpFile.clear();
  QApplication::setApplicationName(orisonary::ApplicationTitle);
  QApplication::setApplicationDisplayName(orisonary::ApplicationTitle);
  orisonary::Application().OnProcessMessages = [] { QCoreApplication::processEvents(); };
  return orisonary::RunProgram(app);
}
