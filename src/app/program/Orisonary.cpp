// The program block: the application, the single-instance check, the main
// window, the data module and the windows that live for the whole run, the
// message loop, and the saving of the tables at the end.
//
// Saving: changes reach their files a few seconds after they are posted
// (TAutoSave); the rest is saved at the end, however the program ends:
// through its Exit (with questions when a file cannot be written), on
// SIGTERM, SIGHUP or SIGINT, at the end of the desktop session, and when
// the display goes away (without questions: nobody can answer them).
#include <QApplication>
#include <QSessionManager>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/data/Application.h"
#include "app/data/AutoSave.h"
#include "app/data/DataModule.h"
#include "app/program/DisplayCheck.h"
#ifdef ORISONARY_WITH_E2E_PROBE
#include "app/probe/E2eProbe.h"
#endif
#include "app/program/ExitSaveWindow.h"
#include "app/forms/FormLogin.h"
#include "app/mainwindow/FormMain.h"
#include "app/program/ProgramStart.h"
#include "app/program/ShutdownSignals.h"
#include "app/program/WindowLinks.h"
#include "backup/BackupFileSystem.h"
#include "backup/dialog/BackupDialog.h"
#include "controls/HelpWindow.h"
#include "controls/MessageBoxes.h"
#include "controls/SingleInstance.h"
#include "controls/WindowTitles.h"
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
      Application().HandleException(e);
      return false;
    }
  }
};

// While the message loop runs and the exit save asks its questions: what an
// exit from inside a loop (the display connection lost makes the platform
// end the process there, with exit()) must save, and the copy's lock to
// give up, since exit() unwinds nothing. Cleared once the exit save is done.
TDataModule1* g_running_data = nullptr;
TAutoSave* g_running_saver = nullptr;
TSingleInstance* g_running_instance = nullptr;

// Saves what is left, once (see SaveAtUnattendedEnd).
void SaveAtUnexpectedEnd(bool windowsUsable) {
  TDataModule1* dm = g_running_data;
  if (!dm) return;
  g_running_data = nullptr;
  std::fprintf(stderr, "Orisonary: ending unexpectedly; saving the journal\n");
  SaveAtUnattendedEnd(*dm, g_running_saver, windowsUsable);
  if (g_running_instance) g_running_instance->Release();
}

void SaveAtUnexpectedExit() { SaveAtUnexpectedEnd(false); }

// Passes every message on; the display's loss is the last one the platform
// gives before it calls exit(): the tables are saved then, with Qt whole.
QtMessageHandler g_previous_messages = nullptr;

void WatchForDisplayLoss(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_previous_messages)
    g_previous_messages(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  // The tables belong to the main thread; from another the exit handler
  // saves.
  if (IsDisplayLostMessage(message) && QCoreApplication::instance() &&
      QThread::currentThread() == QCoreApplication::instance()->thread())
    SaveAtUnexpectedEnd(true);
}

// The tables after a restore: reloaded and shown, or, when that fails, the
// program ends without writing over the restored files.
bool TakeUpRestoredFiles(TDataModule1& dm, TAutoSave& saver, TFormMain& main) {
  saver.Wait();
  try {
    // The controls follow the tables as they close and open again: the
    // fields are made anew, so they must not be detached meanwhile.
    dm.ReloadTables();
    main.RefreshFilter();
    return true;
  } catch (const std::exception& e) {
    MessageDlg("The restored files could not be loaded:\n" + QString::fromLocal8Bit(e.what()) +
                   "\n\nOrisonary will now end without saving, so that the restored files are kept as they are.",
               mtError, mbOK, &main);
    main.hide();
    QCoreApplication::exit(0);
    return false;
  }
}

// Before a backup: what is pending reaches the files, so that the archive
// holds it; a table that cannot be written is named.
void SaveForBackup(TAutoSave& saver, QWidget* parent) {
  for (const TSaveFailure& failure : saver.Flush())
    MessageDlg("The file \"" + QString::fromLocal8Bit(failure.Save.Snapshot.FileName.c_str()) +
                   "\" could not be saved before the backup:\n" + QString::fromLocal8Bit(failure.Reason.c_str()) +
                   "\nThe backup holds it as it was last saved.",
               mtWarning, mbOK, parent);
  saver.Suspend();
}

int RunProgram(QApplication& app) {
  // A second copy on the same folder shows nothing, loads nothing and
  // writes nothing: it brings the running copy forward and ends.
  TSingleInstance instance(QString::fromStdString(ProgramFolder()), ApplicationTitle);
  if (!instance.Acquire()) return 0;
  MakeProgramFolders();
  // Saves killed while they wrote left their temporary files behind; no
  // copy writes any now that this one holds the folder.
  RemoveStaleSaveFiles(FindFileNoCase(ProgramFolder(), "data"), instance);
#ifdef ORISONARY_WITH_E2E_PROBE
  // Test builds only; off unless ORISONARY_E2E_PROBE names a socket. It
  // only reads the windows.
  TE2eProbe::StartFromEnvironment(&app);
  // Test builds only: ORISONARY_E2E_REMOVABLE_FOLDER names a folder that the
  // backup dialog takes for a removable drive, so that a journey spans a
  // backup over disk prompts there. The archive component asks the system
  // itself, and knows that the folder stays in place.
  if (const char* folder = std::getenv("ORISONARY_E2E_REMOVABLE_FOLDER"); folder && *folder) {
    std::error_code ec;
    SetDefaultDriveQuery([removable = std::filesystem::weakly_canonical(folder, ec)](const std::string& path) {
      std::error_code error;
      return std::filesystem::weakly_canonical(path, error).parent_path() == removable || IsRemovableDrive(path);
    });
  }
#endif

  TDataModule1 DataModule1;
  TAutoSave saver(DataModule1);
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
    // The journal's file is read on a worker thread (a large journal takes
    // seconds) while the windows show and the sign-in form works; the
    // journal is taken up here when the worker is done. The main window's
    // context drops the call once the window is gone.
    const auto takeUpJournal = [&] {
      if (DataModule1.JournalReady()) return;
      FinishJournalLoad(DataModule1, links.Formlogin());
      if (DataModule1.HasUnsavedChanges()) saver.TablesChanged();
      if (TFormlogin* login = links.Formlogin()) login->SetJournalLoading(false);
    };
    CreateDataModule(DataModule1, [&FormMain, &takeUpJournal] {
      QMetaObject::invokeMethod(&FormMain, takeUpJournal, Qt::QueuedConnection);
    });
    // Files a first start has yet to make are written soon, not at the end.
    if (DataModule1.HasUnsavedChanges()) saver.TablesChanged();
    links.BeforeBackupDialog = [&] { SaveForBackup(saver, &FormMain); };
    links.AfterBackupDialog = [&] { saver.Resume(); };
    links.TakeUpRestoredFiles = [&] { return TakeUpRestoredFiles(DataModule1, saver, FormMain); };
    // The request dialog, the sign-in form (which shows itself, maximised
    // and on top of the main window) and the report set-up window.
    links.CreateWindows(FormMain);
    if (!DataModule1.JournalReady()) links.Formlogin()->SetJournalLoading(true);
    ApplyStartupAppearance(FormMain);
    FormMain.show();
    // The sign-in form is modal: nothing of the main window acts before a
    // user signed in. It takes the activation the main window's showing
    // may have had from the window manager.
    BringForward(links.Formlogin());

    // A save the running program could not write is shown in the status
    // bar until a later one succeeds.
    saver.OnProblemsChanged = [&] {
      const int seconds = saver.RetryDelay / 1000;
      FormMain.ShowSaveProblems(QString::fromLocal8Bit(saver.Problems().Line(seconds).c_str()),
                                QString::fromLocal8Bit(saver.Problems().Details(seconds).c_str()));
    };

    // Ends without questions: a signal, or the session's end. One that
    // comes while the exit save asks about a file ends the asking too.
    TShutdownSignals shutdownSignals;
    shutdownSignals.OnSignal = [&](int) {
      if (EndingWithoutQuestions()) return;
      EndWithoutQuestions();
      try {
        FormMain.PostPendingEdit();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Orisonary: %s\n", e.what());
      }
      FormMain.hide();
      // Every loop returns, those of open dialogs and boxes too.
      QCoreApplication::exit(0);
    };
    // The session manager asks for the work to be saved; the session may
    // still be cancelled, so the program goes on.
    const QMetaObject::Connection commitData = QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&](QSessionManager&) {
      CommitSessionData(saver, [&] { FormMain.PostPendingEdit(); });
    });

    g_running_data = &DataModule1;
    g_running_saver = &saver;
    g_running_instance = &instance;
    result = app.exec();
    // The exit save handles what is queued while its window paints: a later
    // start must not bring the hidden main window back, nor the session
    // start a save of its own beside it (the exit saves everything).
    instance.OnActivationRequest = nullptr;
    QObject::disconnect(commitData);
    // Ended while the journal loaded: it was never taken up and is not
    // saved.
    DataModule1.AbandonJournalLoad();
    saver.OnProblemsChanged = nullptr;
    links.ReleaseWindows();
    // Restored files that could not be taken up are newer than the tables
    // in memory: keep them.
    if (links.Restored()) DataModule1.ForgetLoadedTables();
    // The questions of the exit save run loops of their own, where the
    // display may still go away.
    TExitSaveWait wait;
    SaveTablesAtExit(DataModule1, &saver, !EndingWithoutQuestions(), &wait);
    g_running_data = nullptr;
    g_running_saver = nullptr;
    g_running_instance = nullptr;
    DestroyDataModule(DataModule1, !EndingWithoutQuestions());
    DataModule1.JournalWindow = nullptr;
  }
  return result;
}

}  // namespace
}  // namespace orisonary

int main(int argc, char* argv[]) {
  // Without a display Qt would abort with a core dump: say what is missing.
  if (const std::string missing = orisonary::MissingDisplayMessage(); !missing.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return 1;
  }
  std::unique_ptr<orisonary::TOrisonaryApplication> made;
  {
    orisonary::TDisplayFailureGuard guard;
    made = std::make_unique<orisonary::TOrisonaryApplication>(argc, argv);
  }
  orisonary::TOrisonaryApplication& app = *made;
  orisonary::Application().HelpFile.clear();
  QApplication::setApplicationName(orisonary::ApplicationTitle);
  // No display name: the window manager shows each window's own caption
  // ("Find", "Enter Password"), which a name appended to it would push out
  // of a small dialog's title bar.
  orisonary::Application().OnProcessMessages = [] { QCoreApplication::processEvents(); };
  std::atexit(orisonary::SaveAtUnexpectedExit);
  orisonary::g_previous_messages = qInstallMessageHandler(orisonary::WatchForDisplayLoss);
  orisonary::THelpBrowserViewer help;
  orisonary::SetHelpViewer(&help);
  orisonary::THelpKey helpKey;
  app.installEventFilter(&helpKey);
  orisonary::TWindowTitles titles;
  app.installEventFilter(&titles);
  const int result = orisonary::RunProgram(app);
  orisonary::SetHelpViewer(nullptr);
  return result;
}
