// The steps of the program's start and end that the program block runs
// around the main window: loading and saving the data module with errors
// reported as messages, and the panels' appearance at start.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "app/data/AutoSave.h"
#include "app/data/DataModule.h"
#include "app/mainwindow/FormMain.h"

namespace orisonary {

class TExitSaveWait;

// DataModule1Create; an error is shown as a message and the start goes on
// with what was loaded. Returns whether every table loaded (JournalRead
// given: whether every table but the journal, which then loads in the
// background, see DataModule1Create).
bool CreateDataModule(TDataModule1& dataModule, std::function<void()> journalRead = {});

// FinishJournalLoad; an error is shown as a message over Parent and the
// program goes on without the journal. Returns whether the journal loaded.
bool FinishJournalLoad(TDataModule1& dataModule, QWidget* parent);

// DataModuleDestroy; an error is shown as a message, or with Interactive
// false written to the standard error.
void DestroyDataModule(TDataModule1& dataModule, bool interactive = true);

// The program's folders that must exist: backups/ (where the backup dialog
// proposes archives). A folder that cannot be made is left to the dialogs.
void MakeProgramFolders();

// Removes from Folder the temporary files that saves of tables leave when
// they are killed while writing ("<file>.$$$.<6 letters or digits>"), and
// returns how many went. Only while Instance holds the program folder's
// lock: a copy holding it may be writing one of them.
int RemoveStaleSaveFiles(const std::string& folder, const class TSingleInstance& instance);

// The exit save: posts pending edits, lets the running save finish when it
// holds every change or else stops it (AutoSave may be null), and writes
// every table that still holds changes: each file is written once. With
// Wait (the windows work) the writing runs on a worker while Wait shows the
// saving window once it lasts (also while the running save finishes); the
// window is gone before any question. A table that cannot be written:
//  - Interactive (the user ends the program): a message names the file and
//    the reason and offers Retry, Save As (the file written into a folder
//    the user chooses) and Discard (end without those changes); asked
//    again until one of them settles it.
//  - Otherwise (a signal, the session's or the display's end, where nobody
//    can answer): the file is written into RescueFolder() and the place
//    is written to the standard error.
// Afterwards no table holds changes its file lacks, except those given up.
void SaveTablesAtExit(TDataModule1& dataModule, TAutoSave* autoSave, bool interactive,
                      TExitSaveWait* wait = nullptr);

// Once called, the program ends without asking anything: a signal or the
// session's end came (perhaps while the exit save's question was up), and
// nobody may be there to answer. The exit save then goes the unattended
// way for what is left. (Off again only for tests.)
void EndWithoutQuestions(bool on = true);
bool EndingWithoutQuestions();

// The desktop session's request to save the work (its end may still be
// cancelled, so the program goes on afterwards): PostPendingEdit posts the
// edit in progress, and every table holding unsaved changes is written now.
// A table that cannot be written is named on the standard error and left
// to the running saves, which try it again and show it; returns those.
std::vector<TSaveFailure> CommitSessionData(TAutoSave& autoSave, const std::function<void()>& postPendingEdit);

// The save of an end the program did not choose (the display's loss, an
// exit() from inside a loop), without questions. A journal still loading
// is waited for (the process's exit must not tear down what its worker
// uses), and neither taken up nor saved. WindowsUsable false: parts of Qt
// may be gone already, so the data-aware controls are detached first and
// an edit is posted with what its fields hold.
void SaveAtUnattendedEnd(TDataModule1& dataModule, TAutoSave* autoSave, bool windowsUsable);

// Whether a message of the platform says that the connection to the display
// broke (the X server or the Wayland compositor went away). The platform
// ends the process with exit() right after it, while everything still
// works: the moment to save.
bool IsDisplayLostMessage(const QString& message);

// Where a table that cannot be written at an unattended end goes: a new
// folder "Orisonary unsaved <date> <time>" in the home folder, else in the
// temporary folder. "" when neither can be made.
std::string RescueFolder();

// The panels take the stored picture (PANELS/PICTURE, "MARBLE" when none is
// stored) or, when it is "none", the stored plain colour (PANELS/COLOR,
// "CLSILVER" when none is stored). An unknown picture or colour is shown as
// a message and the panels keep what they have.
void ApplyStartupAppearance(TFormMain& form);

}  // namespace orisonary
