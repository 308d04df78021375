// The program block: the application, the single-instance check, the main
// window, the data module and the windows that live for the whole run, the
// message loop, and the saving of the tables at the end.
#include <QApplication>

#include "app/Application.h"
#include "app/DataModule.h"
#include "app/E2eProbe.h"
#include "app/FormMain.h"
#include "app/ProgramStart.h"
#include "app/WindowLinks.h"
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

int RunProgram(QApplication& app) {
  // A second copy on the same folder shows nothing, loads nothing and
  // writes nothing: it brings the running copy forward and ends.
  TSingleInstance instance(QString::fromStdString(ProgramFolder()), ApplicationTitle);
  if (!instance.Acquire()) return 0;
  // Off unless ORISONARY_E2E_PROBE names a socket; it only reads the windows.
  TE2eProbe::StartFromEnvironment(&app);

  TDataModule1 DataModule1;
  TWindowLinks links(DataModule1);
  int result = 0;
  {
    TFormMain FormMain(DataModule1, &links);
    // A later start brings forward the window the user must answer first
    // (the sign-in form, a dialog, a message box), else the main window.
    instance.OnActivationRequest = [&FormMain] {
      QWidget* modal = QApplication::activeModalWidget();
      BringForward(modal ? modal : &FormMain);
    };
    DataModule1.JournalWindow = &FormMain;
    CreateDataModule(DataModule1);
    // The request dialog, the sign-in form (which shows itself, maximised
    // and on top of the main window) and the report set-up window.
    links.CreateWindows(FormMain);
    ApplyStartupAppearance(FormMain);
    FormMain.show();
    // The sign-in form is modal: nothing of the main window acts before a
    // user signed in. It takes the activation the main window's showing
    // may have had from the window manager.
    BringForward(links.Formlogin());
    result = app.exec();
    links.ReleaseWindows();
    // Restored files are newer than the tables in memory: keep them.
    if (links.Restored()) DataModule1.ForgetLoadedTables();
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
