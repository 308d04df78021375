#include "app/program/ProgramStart.h"

#include <QDateTime>
#include <QDir>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>

#include "app/data/Application.h"
#include "app/program/ExitSaveWindow.h"
#include "controls/FileDialogs.h"
#include "controls/SingleInstance.h"
#include "controls/MessageBoxes.h"
#include "platform/MyUnit.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

void ShowError(const std::exception& e) { Application().HandleException(e); }

}  // namespace

bool CreateDataModule(TDataModule1& dataModule, std::function<void()> journalRead) {
  try {
    dataModule.DataModule1Create(std::move(journalRead));
    return true;
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
}

bool FinishJournalLoad(TDataModule1& dataModule, QWidget* parent) {
  try {
    dataModule.FinishJournalLoad();
    return true;
  } catch (const std::exception& e) {
    Application().HandleException(e, parent);
    return false;
  }
}

void DestroyDataModule(TDataModule1& dataModule, bool interactive) {
  try {
    dataModule.DataModuleDestroy();
  } catch (const std::exception& e) {
    if (interactive)
      ShowError(e);
    else
      std::fprintf(stderr, "Orisonary: %s\n", e.what());
  }
}

void MakeProgramFolders() { ForceFolders(ProgramFolder() + "backups", 0700); }

namespace {

// "<name>.$$$.XXXXXX" as the safe file writer makes them for table files.
bool IsSaveTemporaryName(const std::string& name) {
  static const std::string kMark = ".$$$.";
  constexpr size_t kRandom = 6;
  if (name.size() <= kMark.size() + kRandom) return false;
  const size_t mark = name.size() - kRandom - kMark.size();
  if (name.compare(mark, kMark.size(), kMark) != 0) return false;
  for (size_t i = name.size() - kRandom; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

int RemoveStaleSaveFiles(const std::string& folder, const TSingleInstance& instance) {
  if (!instance.HoldsLock()) return 0;
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError) || !IsSaveTemporaryName(entry.path().filename().string())) continue;
    std::error_code removeError;
    if (std::filesystem::remove(entry.path(), removeError)) ++removed;
  }
  return removed;
}

std::string RescueFolder() {
  const std::string name =
      "Orisonary unsaved " + QDateTime::currentDateTime().toString("yyyy-MM-dd HH-mm-ss").toStdString();
  for (const std::string& base : {HomeFolder(), QDir::tempPath().toStdString()}) {
    if (base.empty()) continue;
    const std::string folder = (std::filesystem::path(base) / name).string();
    if (ForceFolders(folder, 0700)) return folder;
  }
  return {};
}

namespace {

bool g_ending_without_questions = false;

}  // namespace

void EndWithoutQuestions(bool on) { g_ending_without_questions = on; }
bool EndingWithoutQuestions() { return g_ending_without_questions; }

namespace {

QString FileText(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

// Unattended: the table goes into a rescue folder.
void Rescue(TDataModule1& dm, TSaveFailure& failure) {
  const std::string folder = RescueFolder();
  std::fprintf(stderr, "Orisonary: could not save %s: %s\n", failure.Save.Snapshot.FileName.c_str(),
               failure.Reason.c_str());
  try {
    if (folder.empty()) throw EWriteError("no folder for the rescued file can be made");
    WriteTableSnapshot(failure.Save.Snapshot, folder);
    std::fprintf(stderr, "Orisonary: its contents were saved as %s\n",
                 SnapshotTarget(failure.Save.Snapshot, folder).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Orisonary: the changes to it are lost: %s\n", e.what());
  }
  dm.DiscardChanges(failure.Save.Table);
}

// Asks what to do with a table that cannot be written; returns when the
// user has chosen Retry, or the table was settled (saved elsewhere or
// given up). Retries: how many of the user's retries failed already; the
// box says so, or a failed retry would look like a click that did nothing.
void AskAboutFailure(TDataModule1& dm, TSaveFailure& failure, int retries) {
  const std::string& file = failure.Save.Snapshot.FileName;
  QString text = "Orisonary could not save the file \"" + FileText(file) + "\".\n" +
                 QString::fromLocal8Bit(failure.Reason.c_str()) + "\n";
  if (retries == 1)
    text += "Tried again once: it still cannot be saved.\n";
  else if (retries > 1)
    text += QString("Tried again %1 times: it still cannot be saved.\n").arg(retries);
  text += "\nYour changes to it are still in memory.\n"
                 "Retry: try again (for instance once the folder can be written to).\n"
                 "Save As: save the file in another folder.\n"
                 "Discard: end without saving these changes.";
  for (int unanswered = 0; unanswered < 3;) {
    const TModalResult answer = MessageDlg(text, mtError, mbRetry | mbSaveAs | mbDiscard);
    // A signal or the session's end came while the box was up: nobody is
    // there to answer any more.
    if (EndingWithoutQuestions()) break;
    switch (answer) {
      case mrRetry:
        return;
      case mrDiscard:
        dm.DiscardChanges(failure.Save.Table);
        return;
      case mrSaveAs: {
        const QString folder = FileDialogs().SelectDirectory(nullptr, QString::fromStdString(ProgramFolder()));
        if (folder.isEmpty()) continue;
        try {
          WriteTableSnapshot(failure.Save.Snapshot, folder.toStdString());
        } catch (const std::exception& e) {
          Application().HandleException(e);
          continue;
        }
        // The table's own file keeps what it held: the saved copy is
        // where the user put it.
        dm.DiscardChanges(failure.Save.Table);
        MessageDlg("The changes were saved as \"" +
                       FileText(SnapshotTarget(failure.Save.Snapshot, folder.toStdString())) +
                       "\".\nThe file \"" + FileText(file) +
                       "\" keeps what it held; put the saved file in its place to use it.",
                   mtInformation, mbOK);
        return;
      }
      default:
        // Closed without an answer (the box cannot be closed but through
        // its buttons, so something else closed it): asked again, but not
        // for ever.
        ++unanswered;
        break;
    }
  }
  Rescue(dm, failure);
}

}  // namespace

void SaveTablesAtExit(TDataModule1& dataModule, TAutoSave* autoSave, bool interactive, TExitSaveWait* wait) {
  const auto report = [interactive](const std::exception& e) {
    if (interactive && !EndingWithoutQuestions())
      ShowError(e);
    else
      std::fprintf(stderr, "Orisonary: %s\n", e.what());
  };
  // The edits first, so that the one save below writes them with the rest.
  // One that could not be posted is lost; the tables are saved without it.
  try {
    dataModule.PostPendingEdits();
  } catch (const std::exception& e) {
    report(e);
  }
  if (autoSave) {
    autoSave->Suspend();
    // A running save that holds every change is waited for and is the one
    // save; one that lacks some is stopped (the files it has yet to
    // replace stay as they were), and the save below writes everything:
    // each file is written once. Its results may be taken while the
    // window paints: its progress is asked for anew each time.
    const bool stopped = autoSave->Busy() && !autoSave->HoldsEveryChange();
    if (stopped) autoSave->Stop();
    if (wait && autoSave->Busy())
      wait->Wait([autoSave](std::chrono::milliseconds timeout) { return autoSave->WaitFor(timeout); },
                 [autoSave, stopped] {
                   return stopped ? 0 : autoSave->Progress() ? autoSave->Progress()->Percent() : 100;
                 });
    autoSave->Wait();
  }
  TSaveRunner run;
  if (wait)
    run = [wait](const std::function<void()>& write, const TSaveProgress& progress) { wait->Run(write, progress); };
  const auto hide = [wait] {
    if (wait) wait->Hide();
  };
  // Failed retries per table, for the box.
  std::map<int, int> retries;
  for (;;) {
    std::vector<TSaveFailure> failures;
    try {
      failures = dataModule.SaveChangedTables(run);
    } catch (const std::exception& e) {
      hide();
      report(e);
      continue;
    }
    hide();
    if (failures.empty()) return;
    for (TSaveFailure& failure : failures) {
      if (interactive && !EndingWithoutQuestions())
        AskAboutFailure(dataModule, failure, retries[failure.Save.Table]++);
      else
        Rescue(dataModule, failure);
    }
  }
}

void SaveAtUnattendedEnd(TDataModule1& dataModule, TAutoSave* autoSave, bool windowsUsable) {
  EndWithoutQuestions();
  dataModule.WaitForJournalWorker();
  if (!windowsUsable)
    for (TvyrMemTable* table : {&dataModule.TablePrayers, &dataModule.TableVerseCategory,
                                &dataModule.TableCategoriesForVerses})
      if (table != &dataModule.TablePrayers || dataModule.JournalReady()) table->DisableControls();
  try {
    SaveTablesAtExit(dataModule, autoSave, false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Orisonary: %s\n", e.what());
  }
}

bool IsDisplayLostMessage(const QString& message) {
  return message.contains("connection broke") && (message.contains("X11") || message.contains("Wayland"));
}

std::vector<TSaveFailure> CommitSessionData(TAutoSave& autoSave, const std::function<void()>& postPendingEdit) {
  std::vector<TSaveFailure> failures;
  try {
    if (postPendingEdit) postPendingEdit();
  } catch (const std::exception& e) {
    // The edit stays pending; the rest is saved all the same.
    std::fprintf(stderr, "Orisonary: %s\n", e.what());
  }
  try {
    failures = autoSave.Flush();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Orisonary: %s\n", e.what());
  }
  for (const TSaveFailure& failure : failures)
    std::fprintf(stderr, "Orisonary: could not save %s: %s\n", failure.Save.Snapshot.FileName.c_str(),
                 failure.Reason.c_str());
  return failures;
}

void ApplyStartupAppearance(TFormMain& form) {
  try {
    // The first read's default only tells "nothing stored" from "none"; the
    // comparison is case-sensitive.
    if (ReadIniString("PANELS", "PICTURE", "NONE") != "none")
      form.ChangePanelPictures(ReadIniString("PANELS", "PICTURE", "MARBLE"));
    else
      form.setpanelcolor(ReadIniString("PANELS", "COLOR", "CLSILVER"));
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

}  // namespace orisonary
