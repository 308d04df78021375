// Steps in the backup and restore dialog shared by the journeys that use it:
// a backup to a named archive, and the Restore page with an archive of the
// program's backups/ folder picked.
#pragma once

#include <QJsonArray>

#include "journal_e2e_test.h"

namespace orisonary::e2e {

class BackupE2eSteps : public JournalE2e {
 protected:
  static constexpr const char* kDialog = "Backup and Restore";

  // In the backup dialog: Start Backup, the archive's name typed into the
  // save dialog, and the success box answered.
  void RunBackup(const std::string& archive) {
    ASSERT_NO_FATAL_FAILURE(StartBackup(archive));
    const auto text = S().AnswerMessageBox("OK", "Backup sucessful");
    ASSERT_TRUE(text) << "no success box";
  }

  // In the backup dialog: Start Backup and the archive's name typed into
  // the save dialog; what the backup asks is the caller's to answer.
  void StartBackup(const std::string& archive) {
    ASSERT_TRUE(S().Click("BackupBitBtn", kDialog));
    ASSERT_TRUE(S().WaitForWindow("Create Backup")) << "no save dialog";
    ASSERT_TRUE(S().Click("fileNameEdit", "Create Backup"));
    S().Key("ctrl+a");
    S().Type(archive);
    S().Key("Return");
  }

  // In the backup dialog: the Restore page, the folder backups/ chosen and
  // its one archive picked; "&Restore" is ready.
  void PickTheBackupsArchive() {
    // The "Restore" tab: the right half of the page control's tab bar.
    ASSERT_TRUE(S().WaitForWidget("qt_tabwidget_tabbar", kDialog));
    const QJsonObject bar = S().Widget("qt_tabwidget_tabbar", kDialog);
    S().MouseClick(bar["x"].toInt() + bar["w"].toInt() * 3 / 4, bar["y"].toInt() + bar["h"].toInt() / 2);
    // The Restore page lists the program folder: into backups/, pick the archive.
    ASSERT_TRUE(S().WaitForWidget("DirectoryListBox1", kDialog));
    int row = -1;
    ASSERT_TRUE(S().WaitFor([&] {
      const QJsonArray rows = S().Widget("DirectoryListBox1", kDialog)["rows"].toArray();
      for (int r = 0; r < rows.size(); ++r)
        if (rows[r].toArray()[0].toString() == "backups") row = r;
      return row >= 0;
    }));
    ASSERT_TRUE(S().ClickCell("DirectoryListBox1", kDialog, row, 0, 2));
    ASSERT_TRUE(S().WaitFor([&] { return S().Widget("FileListBox1", kDialog)["rows"].toArray().size() == 1; }))
        << "the archive is not listed";
    ASSERT_TRUE(S().ClickCell("FileListBox1", kDialog, 0, 0));
    ASSERT_TRUE(S().WaitForWidget("RestoreBitBtn", kDialog));
  }
};

}  // namespace orisonary::e2e
