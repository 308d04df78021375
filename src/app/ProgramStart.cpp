#include "app/ProgramStart.h"

#include <QDateTime>
#include <QDir>

#include <cstdio>
#include <filesystem>

#include "app/Application.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "platform/MyUnit.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

void ShowError(const std::exception& e) { Application().HandleException(e); }

}  // namespace

bool CreateDataModule(TDataModule1& dataModule) {
  try {
    dataModule.DataModule1Create();
    return true;
  } catch (const std::exception& e) {
    ShowError(e);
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

QString FileText(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

// Unattended: the table goes into a rescue folder.
void Rescue(TDataModule1& dm, const TSaveFailure& failure) {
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
// given up).
void AskAboutFailure(TDataModule1& dm, const TSaveFailure& failure) {
  const std::string& file = failure.Save.Snapshot.FileName;
  QString text = "Orisonary could not save the file \"" + FileText(file) + "\".\n" +
                 QString::fromLocal8Bit(failure.Reason.c_str()) +
                 "\n\nYour changes to it are still in memory.\n"
                 "Retry: try again (for instance once the folder can be written to).\n"
                 "Save As: save the file in another folder.\n"
                 "Discard: end without saving these changes.";
  for (int unanswered = 0; unanswered < 3;) {
    switch (MessageDlg(text, mtError, mbRetry | mbSaveAs | mbDiscard)) {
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
        // Closed without an answer: asked again, but not for ever.
        ++unanswered;
        break;
    }
  }
  Rescue(dm, failure);
}

}  // namespace

void SaveTablesAtExit(TDataModule1& dataModule, TAutoSave* autoSave, bool interactive) {
  if (autoSave) {
    autoSave->Suspend();
    autoSave->Wait();
  }
  for (;;) {
    std::vector<TSaveFailure> failures;
    try {
      failures = dataModule.SaveChangedTables();
    } catch (const std::exception& e) {
      // A pending edit that could not be posted is lost; the tables were
      // saved without it.
      if (interactive)
        ShowError(e);
      else
        std::fprintf(stderr, "Orisonary: %s\n", e.what());
      continue;
    }
    if (failures.empty()) return;
    for (const TSaveFailure& failure : failures) {
      if (interactive)
        AskAboutFailure(dataModule, failure);
      else
        Rescue(dataModule, failure);
    }
  }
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
