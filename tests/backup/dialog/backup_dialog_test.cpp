// The backup and restore flows of the dialog, with scripted answers, over a
// program folder of its own.
#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>

#include "backup/BackupFile.h"
#include "backup/dialog/ArchiveListing.h"
#include "backup_dialog_fixture.h"
#include "platform/MyUnit.h"
#include "platform/ProgramFolder.h"

namespace orisonary::dialogtest {
namespace {

namespace fs = testing::fs;

// Reads the day recorded under [Backup] Date. 0.0 comes back when nothing has been written, and
// the failure tests compare against that.
TDateTime LastBackupDate() { return ReadIniDateTime("Backup", "Date", 0.0); }

// Today as the file list shows it: M/d/yyyy.
std::string TodayText() {
  // Built by hand without zero padding, so it matches the list's M/d/yyyy form.
  int year = 0, month = 0, day = 0;
  DecodeDate(Date(), year, month, day);
  return std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year);
}

// Idle means the progress bar is hidden, both close buttons read "&Close" again, the status label
// is empty and the backup component is not busy. Each flow is checked to end in this state.
bool IsIdle(const TBackupDialog& dialog) {
  return dialog.ProgressBar1->isHidden() && dialog.CancelBitBtn->text() == "&Close" &&
         dialog.CancelRestoreBitBtn->text() == "&Close" && dialog.Label1->text().isEmpty() &&
         !dialog.BackupFile1.Busy();
}

TEST_F(BackupDialogTest, OpensWithItsCaptionsAndEverythingChosen) {
  TBackupDialog& d = OpenDialog();
  EXPECT_EQ(d.windowTitle(), "Backup and Restore");
  EXPECT_EQ(d.size(), QSize(533, 453));
  EXPECT_EQ(d.PageControl1->tabText(0), "Backup");
  EXPECT_EQ(d.PageControl1->tabText(1), "Restore");
  EXPECT_EQ(d.PageControl1->currentWidget(), d.TabBackup);
  struct Box {
    QCheckBox* Box;
    const char* Caption;
  };
  for (const Box& b : {Box{d.CheckBoxRequest, "Prayer Requests"}, Box{d.CheckBoxVerseCat, "Bible Verse Categories"},
                       Box{d.CheckBoxToDo, "To Do List"}, Box{d.CheckBoxToDoCat, "To  Do List Categories"},
                       Box{d.CheckBoxVerses, "Bible Verses"}, Box{d.CheckBoxCompress, "Compress"}}) {
    EXPECT_EQ(b.Box->text(), b.Caption);
    EXPECT_TRUE(b.Box->isChecked()) << b.Caption;
  }
  EXPECT_EQ(d.BackupBitBtn->text(), "Start &Backup");
  EXPECT_EQ(d.RestoreBitBtn->text(), "&Restore");
  EXPECT_EQ(d.ArchiveContentEdit->text(), "*.bck");
  EXPECT_TRUE(d.ArchiveTitleEdit->isReadOnly());
  EXPECT_TRUE(d.rgRestoreModeItems[0]->isChecked());
  EXPECT_EQ(d.rgRestoreModeItems[1]->text(), "No Overwrite");
  EXPECT_EQ(d.rgRestoreModeItems[2]->text(), "Newer");
  EXPECT_TRUE(d.rbOrigpath->isChecked());
  EXPECT_EQ(d.EdPath->text().toStdString(), ProgramFolder());
  EXPECT_TRUE(d.BtnContexthelp->isHidden());
  EXPECT_TRUE(IsIdle(d));
  // Directory() has no trailing separator while ProgramFolder() ends in one, so "/" is appended
  // before comparing.
  EXPECT_EQ(d.Directory().toStdString() + "/", ProgramFolder());

  // Only "Other path:" opens the path edit and its browse button.
  EXPECT_FALSE(d.EdPath->isEnabled());
  EXPECT_FALSE(d.RestorePathButton->isEnabled());
  d.rbOtherPath->click();
  EXPECT_TRUE(d.EdPath->isEnabled());
  EXPECT_TRUE(d.RestorePathButton->isEnabled());
  d.rbOrigpath->click();
  EXPECT_FALSE(d.EdPath->isEnabled());
}

TEST_F(BackupDialogTest, BackupThenRestoreBringsBackEveryFileAndRecordsTheDay) {
  const std::vector<std::string> before = Snapshot();
  const std::string archive = Home("backups/journal.bck");
  OpenDialog();
  // RunBackup queues the save dialog's answer before the click, so the scripted dialog returns the
  // archive path at once.
  RunBackup(archive);

  ASSERT_EQ(fileDialogs_.SaveRequests.size(), 1u);
  const TFileDialogRequest& asked = fileDialogs_.SaveRequests[0];
  EXPECT_EQ(asked.Title, "Create Backup");
  EXPECT_EQ(asked.Filter, "Backup archives (*.bck)|*.bck");
  // The save dialog starts in the backups folder under the program folder and proposes the dated
  // archive name.
  EXPECT_EQ(asked.InitialDir.toStdString(), ProgramFolder() + "backups/");
  EXPECT_EQ(asked.FileName.toStdString(), BackupArchiveName(Date()));
  EXPECT_EQ(asked.DefaultExt, "bck");
  EXPECT_TRUE(asked.OverwritePrompt);
  // A successful run shows exactly one box, the one with the compression rate.
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(boxes_.LastText().rfind("Backup sucessful. Compression rate = ", 0), 0u) << boxes_.LastText();
  EXPECT_EQ(boxes_.LastText().substr(boxes_.LastText().size() - 2), " %");
  EXPECT_EQ(LastBackupDate(), Date());
  EXPECT_TRUE(dialog_->Result().BackedUp);
  EXPECT_TRUE(IsIdle(*dialog_));
  // After a successful run, Start Backup stays disabled in this dialog.
  EXPECT_FALSE(dialog_->BackupBitBtn->isEnabled());

  // The title is the proposed name, whatever file was chosen; VerseCat.dbf
  // is ticked but missing, and the backup went on without it.
  TBackupFile reader;
  std::vector<std::string> ids;
  std::string title;
  // A separate TBackupFile reads the archive, so the title and the count come from the file
  // itself, not from the dialog's state.
  reader.GetArchiveInfo(archive, &ids, title);
  EXPECT_EQ(title, BackupArchiveName(Date()));
  // All six journal files are counted, Main.ini included.
  EXPECT_EQ(reader.FileCount(), static_cast<int32_t>(JournalFiles().size()));

  // Damage the journal, lose a file, and restore over them.
  WriteFile(Home("data/journal.bin"), "damaged");
  fs::remove(Home("data/todo.bin"));
  boxes_.Shown.clear();
  // A fresh dialog is opened so that the restore does not rely on anything the backup left in the
  // previous one.
  OpenDialog();
  PickArchive(archive);
  dialog_->RestoreBitBtn->click();
  EXPECT_EQ(boxes_.LastText(), "Restore successfully finished, 6 files of 6 restored");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(dialog_->Result().FilesRestored);
  EXPECT_TRUE(IsIdle(*dialog_));
  EXPECT_FALSE(dialog_->RestoreBitBtn->isEnabled());
}

TEST_F(BackupDialogTest, ArchiveContentsListEachFileWithItsDateAndSize) {
  const std::string archive = Home("backups/requests.bck");
  const std::string mainIni = ReadFile(Home("Main.ini"));
  OpenDialog();
  // Only Prayer Requests stays ticked and compression is off. The archive then holds journal.bin
  // and Main.ini, and the rate is 0 %.
  for (QCheckBox* box : {dialog_->CheckBoxVerseCat, dialog_->CheckBoxToDo, dialog_->CheckBoxToDoCat,
                         dialog_->CheckBoxVerses, dialog_->CheckBoxCompress})
    box->setChecked(false);
  RunBackup(archive);
  ASSERT_EQ(boxes_.LastText(), "Backup sucessful. Compression rate = 0 %");

  OpenDialog();
  PickArchive(archive);
  EXPECT_EQ(dialog_->ArchiveTitleEdit->text().toStdString(), BackupArchiveName(Date()));
  TBackupFile reader;
  std::string title;
  reader.GetArchiveInfo(archive, nullptr, title);
  // The total covers at least the journal's 70000 bytes plus the 18 bytes of Main.ini
  // ("[Main]\r\nUser=ann\r\n").
  EXPECT_GE(reader.TotalSize(), 70000 + 18);
  // The 2 counts the journal and Main.ini.
  EXPECT_EQ(dialog_->ArchiveContentEdit->text().toStdString(), ArchiveContentText(2, reader.TotalSize()));
  // The case-insensitive sort puts the data folder before Main.ini ('d' before 'm'), where plain
  // byte order would reverse them ('M' < 'd'). Lines are joined with a newline and none follows
  // the last.
  EXPECT_EQ(dialog_->MeFiles->toPlainText().toStdString(),
            Home("data/journal.bin") + " from " + TodayText() + ", 70000 bytes\n" + Home("Main.ini") + " from " +
                TodayText() + ", " + std::to_string(mainIni.size()) + " bytes");
}

// Each file's line, a full path with its date and size, shows whole on the
// Restore page: nothing of it lies beyond the list's right edge.
TEST_F(BackupDialogTest, ArchiveContentLinesShowWholeInTheDialog) {
  const std::string archive = Home("backups/whole.bck");
  OpenDialog();
  RunBackup(archive);
  OpenDialog();
  dialog_->PageControl1->setCurrentWidget(dialog_->TabRestore);
  dialog_->show();
  // The window must be exposed so that the viewport and scroll bar have real sizes.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  PickArchive(archive);
  // Lets pending layout events run after the listing is filled, before any widths are measured.
  QApplication::processEvents();
  const QString lines = dialog_->MeFiles->toPlainText();
  ASSERT_TRUE(lines.contains(QString::fromStdString(Home("data/journal.bin")) + " from ")) << lines.toStdString();
  const QFontMetrics metrics(dialog_->MeFiles->font());
  // The first line has to be wider than the viewport; otherwise the scroll checks below would pass
  // whatever the dialog did.
  ASSERT_GT(metrics.horizontalAdvance(lines.section('\n', 0, 0)), dialog_->MeFiles->viewport()->width())
      << "the scratch paths are too short to show the fault";
  // A zero maximum means there is no horizontal range to scroll, so each line fits within the
  // viewport's width.
  EXPECT_EQ(dialog_->MeFiles->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(dialog_->MeFiles->horizontalScrollBar()->isVisible());
}

TEST_F(BackupDialogTest, ArchivesWithoutFileListOrTitleShowWhatTheyHave) {
  // These archives are written straight through TBackupFile, without the per-file list the dialog
  // adds. One has a title and the other an empty one.
  TBackupFile writer;
  writer.SetBackupTitle("Old archive");
  ASSERT_TRUE(writer.Backup({Home("Main.ini")}, Home("backups/old.bck")));
  writer.SetBackupTitle("");
  ASSERT_TRUE(writer.Backup({Home("Main.ini")}, Home("backups/untitled.bck")));

  OpenDialog();
  PickArchive(Home("backups/old.bck"));
  EXPECT_EQ(dialog_->ArchiveTitleEdit->text(), "Old archive");
  // With a title but no file list, the count comes from the archive, and Main.ini's 18 bytes round
  // to 0 KB.
  EXPECT_EQ(dialog_->ArchiveContentEdit->text(), "Content: 1 files, 0 KB total");
  EXPECT_EQ(dialog_->MeFiles->toPlainText(), "No extended file information in this archive");

  PickArchive(Home("backups/untitled.bck"));
  // Without a title, all three fields stay empty and no box appears.
  EXPECT_EQ(dialog_->ArchiveTitleEdit->text(), "");
  EXPECT_EQ(dialog_->ArchiveContentEdit->text(), "");
  EXPECT_EQ(dialog_->MeFiles->toPlainText(), "");
  EXPECT_TRUE(boxes_.Shown.empty());
}

TEST_F(BackupDialogTest, TheDayIsRecordedOnlyAfterABackupThatSucceeded) {
  const std::string archive = Home("backups/kept.bck");
  // A file already at the archive's path lets the later steps check that failures leave it
  // untouched.
  WriteFile(archive, "an older archive");

  // The save dialog cancelled: nothing runs.
  OpenDialog();
  // SaveAnswers is empty here, so the scripted save dialog returns an empty name, which is treated
  // as a cancel.
  dialog_->BackupBitBtn->click();
  EXPECT_TRUE(boxes_.Shown.empty());
  EXPECT_TRUE(dialog_->BackupBitBtn->isEnabled());

  // The archive cannot be created: the component's error, then the failure.
  RunBackup(Home("no such folder/x.bck"));
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"Cannot write to archive", "Backup failed or aborted"}));
  EXPECT_FALSE(fs::exists(Home("no such folder")));
  EXPECT_TRUE(IsIdle(*dialog_));

  // Stopped with the close button while it runs: asked first, then stopped
  // after a block; the archive that was there stays as it was.
  boxes_.Shown.clear();
  OpenDialog();
  boxes_.Answers = {mrYes};
  // The zero-time timer fires from the event loop while the backup is under way, so the Close
  // click lands mid-run, and the queued Yes confirms the abort.
  QTimer::singleShot(0, dialog_->CancelBitBtn, &QPushButton::click);
  RunBackup(archive);
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"Do you want to abort the Backup?", "Backup failed or aborted"}));
  EXPECT_EQ(ReadFile(archive), "an older archive");
  EXPECT_FALSE(dialog_->Result().BackedUp);
  EXPECT_TRUE(IsIdle(*dialog_));

  // None of the three attempts recorded a day.
  EXPECT_EQ(LastBackupDate(), 0.0);
}

// Without a journal file (a first session not yet saved) the archive would
// hold no prayer requests: that is no backup of them, so it is not made,
// reported as a success or recorded. With "Prayer Requests" cleared the
// other files are backed up as asked.
TEST_F(BackupDialogTest, ABackupWithoutTheJournalIsNotASuccess) {
  fs::remove(Home("data/journal.bin"));
  const std::string archive = Home("backups/nojournal.bck");
  OpenDialog();
  RunBackup(archive);
  ASSERT_EQ(boxes_.Shown.size(), 2u);
  // The first box names the missing journal by its full path.
  EXPECT_NE(boxes_.Shown[0].Text.find(Home("data/journal.bin")), std::string::npos) << boxes_.Shown[0].Text;
  EXPECT_EQ(boxes_.Shown[1].Text, "Backup failed or aborted");
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(dialog_->Result().BackedUp);
  EXPECT_EQ(LastBackupDate(), 0.0);

  // Leaves only the answer that the next RunBackup queues.
  fileDialogs_.SaveAnswers.clear();
  boxes_.Shown.clear();
  OpenDialog();
  // With Prayer Requests unticked, the missing journal is no longer required, and the remaining
  // ticked files are backed up.
  dialog_->CheckBoxRequest->setChecked(false);
  RunBackup(archive);
  EXPECT_EQ(boxes_.LastText().rfind("Backup sucessful.", 0), 0u) << boxes_.LastText();
  EXPECT_TRUE(fs::exists(archive));
}

// A ticked file that is there but cannot be read (the journal's name taken
// by a folder) fails the backup: the component's error, the failure box, the
// previous archive kept and the day not recorded.
TEST_F(BackupDialogTest, ATickedFileThatCannotBeReadFailsTheBackup) {
  const std::string archive = Home("backups/a.bck");
  WriteFile(archive, "the previous archive");
  fs::remove(Home("data/journal.bin"));
  // A directory now sits at the journal's path, so the path exists but cannot be read as a file.
  fs::create_directories(Home("data/journal.bin"));
  OpenDialog();
  RunBackup(archive);
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"Cannot read file", "Backup failed or aborted"}));
  EXPECT_EQ(ReadFile(archive), "the previous archive");
  EXPECT_FALSE(dialog_->Result().BackedUp);
  EXPECT_EQ(LastBackupDate(), 0.0);
}

TEST_F(BackupDialogTest, AFailedRestoreReportsTheComponentsErrorAndLeavesTheFiles) {
  const std::string archive = Home("backups/a.bck");
  OpenDialog();
  RunBackup(archive);
  // A recorded day confirms the backup succeeded before the archive is damaged.
  ASSERT_EQ(LastBackupDate(), Date());
  std::string bytes = ReadFile(archive);
  WriteFile(Home("data/journal.bin"), "changed since");
  const std::vector<std::string> now = Snapshot();

  struct Case {
    const char* What;
    std::string Archive;
    const char* Error;
  };
  std::string badMark = bytes;
  // Only the first three characters of the first four-byte mark are replaced, so the NUL after
  // them stays in place.
  badMark.replace(badMark.find(std::string("EC2\0", 4)), 3, "XC2");
  // The last entry's first block, 10 bytes into its zlib stream: every other
  // entry reads whole before it.
  std::string badLastEntry = bytes;
  // rfind finds the last mark, so the damage falls in the last entry only.
  const size_t lastBlock = bytes.rfind(std::string("EC2\0", 4)) + 8;
  // Ten bytes from lastBlock + 2 are bit-inverted, so every earlier entry still decompresses.
  for (size_t i = lastBlock + 2; i < lastBlock + 12; ++i) badLastEntry[i] = static_cast<char>(~badLastEntry[i]);
  const Case cases[] = {
      {"segment mark", badMark, "Invalid archive type"},
      {"cut in its header", bytes.substr(0, 10), "Cannot read archive"},
      {"last entry's block", badLastEntry, "Compression error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(archive, c.Archive);
    boxes_.Shown.clear();
    OpenDialog();
    PickArchive(archive);
    // Cleared again after picking, so only the boxes from the restore itself are compared.
    boxes_.Shown.clear();
    dialog_->RestoreBitBtn->click();
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{c.Error, "Restore failed or user has canceled"}));
    // Even in the last-entry case, where the earlier entries read whole, no file on disk differs
    // afterwards.
    EXPECT_EQ(Snapshot(), now);
    EXPECT_FALSE(dialog_->Result().FilesRestored);
    EXPECT_TRUE(IsIdle(*dialog_));
  }
}

TEST_F(BackupDialogTest, RestoreStoppedWithTheCloseButtonWritesNothing) {
  const std::string archive = Home("backups/a.bck");
  OpenDialog();
  RunBackup(archive);
  WriteFile(Home("data/journal.bin"), "changed since");
  const std::vector<std::string> now = Snapshot();

  OpenDialog();
  PickArchive(archive);
  boxes_.Shown.clear();
  boxes_.Answers = {mrYes};
  // As in the backup test, the timer clicks Close while the restore runs, and the queued Yes
  // confirms.
  QTimer::singleShot(0, dialog_->CancelRestoreBitBtn, &QPushButton::click);
  dialog_->RestoreBitBtn->click();
  EXPECT_EQ(boxes_.Texts(),
            (std::vector<std::string>{"Do you want to abort the Backup?", "Restore failed or user has canceled"}));
  EXPECT_EQ(Snapshot(), now);
  EXPECT_TRUE(IsIdle(*dialog_));
}

TEST_F(BackupDialogTest, TheRestoreModeDecidesWhichFilesAreWritten) {
  const std::string archive = Home("backups/a.bck");
  const std::string journal = Home("data/journal.bin");
  const std::vector<std::string> before = Snapshot();
  OpenDialog();
  RunBackup(archive);
  // The journal's modification time right after the backup serves as the base for the ages below.
  const time_t backedUp = testing::MTime(journal);

  // The journal changed after the backup (its stamp older or newer than the
  // archived one), and the to-do list is gone.
  struct Case {
    int Mode;
    long JournalAge;  // seconds from the archived stamp
    bool JournalRestored;
    const char* Done;
  };
  const Case cases[] = {
      {0, +3600, true, "Restore successfully finished, 6 files of 6 restored"},
      {1, -3600, false, "Restore successfully finished, 1 files of 6 restored"},
      {2, -3600, true, "Restore successfully finished, 2 files of 6 restored"},
      {2, +3600, false, "Restore successfully finished, 1 files of 6 restored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    WriteFile(journal, "changed since");
    testing::SetMTime(journal, backedUp + c.JournalAge);
    fs::remove(Home("data/todo.bin"));
    OpenDialog();
    PickArchive(archive);
    dialog_->rgRestoreModeItems[c.Mode]->click();
    dialog_->RestoreBitBtn->click();
    EXPECT_EQ(boxes_.LastText(), c.Done);
    EXPECT_EQ(ReadFile(journal), c.JournalRestored ? before[1] : "changed since");
    EXPECT_EQ(ReadFile(Home("data/todo.bin")), before[4]);
  }
}

TEST_F(BackupDialogTest, TheDialogStaysOpenWhileABackupRuns) {
  OpenDialog();
  dialog_->show();
  // Escape during the run asks; No lets the backup go on to the end.
  boxes_.Answers = {mrNo};
  // Escape arrives mid-run. The queued No answers the abort question, so the backup goes on.
  QTimer::singleShot(0, dialog_.get(), [this] { QTest::keyClick(dialog_.get(), Qt::Key_Escape); });
  RunBackup(Home("backups/a.bck"));
  ASSERT_EQ(boxes_.Shown.size(), 2u);
  EXPECT_EQ(boxes_.Shown[0].Text, "Do you want to abort the Backup?");
  EXPECT_EQ(boxes_.Shown[1].Text.rfind("Backup sucessful.", 0), 0u);
  // Escape during the run leaves the dialog open once the backup has finished.
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(LastBackupDate(), Date());
}

TEST_F(BackupDialogTest, RestoreToAnotherPathWritesEveryEntryFlatIntoIt) {
  const std::string archive = Home("backups/a.bck");
  const std::vector<std::string> before = Snapshot();
  OpenDialog();
  RunBackup(archive);

  OpenDialog();
  PickArchive(archive);
  dialog_->rbOtherPath->click();
  // No path: refused before anything runs.
  dialog_->EdPath->setText("   ");
  boxes_.Shown.clear();
  dialog_->RestoreBitBtn->click();
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"Please enter a target path"}));
  EXPECT_TRUE(dialog_->RestoreBitBtn->isEnabled());

  // The browse button starts at the typed folder when it exists.
  const std::string flat = Home("flat");
  fs::create_directories(flat);
  // An existing folder typed in the edit becomes the folder dialog's start, and the scripted
  // answer replaces the edit's text.
  dialog_->EdPath->setText(QString::fromStdString(Home("backups")));
  fileDialogs_.FolderAnswers = {QString::fromStdString(flat)};
  dialog_->RestorePathButton->click();
  EXPECT_EQ(fileDialogs_.FolderStarts, (std::vector<QString>{QString::fromStdString(Home("backups"))}));
  EXPECT_EQ(dialog_->EdPath->text().toStdString(), flat);

  dialog_->RestoreBitBtn->click();
  EXPECT_EQ(boxes_.LastText(), "Restore successfully finished, 6 files of 6 restored");
  // Each entry lands under its file name alone, with the data folder dropped, Main.ini included.
  for (size_t i = 0; i < JournalFiles().size(); ++i)
    EXPECT_EQ(ReadFile(flat + "/" + fs::path(JournalFiles()[i].Path).filename().string()), before[i])
        << JournalFiles()[i].Path;
  // Other path stays chosen after the restore, so the edit remains enabled.
  EXPECT_TRUE(dialog_->EdPath->isEnabled());
}

TEST_F(BackupDialogTest, ARemovableDriveGetsVolumesOfAtMost1400000Bytes) {
  // Random bytes barely compress, so 3000000 of them need three volumes of at most 1400000 bytes
  // (3000000 / 1400000 is about 2.14).
  const std::string big = testing::RandomBytes(3000000, 7);
  WriteFile(Home("data/journal.bin"), big);
  const std::vector<std::string> before = Snapshot();
  const std::string archive = Home("backups/span.bck");
  OpenDialog(/*removable=*/true);
  RunBackup(archive);
  ASSERT_GE(boxes_.Shown.size(), 3u);
  // The first box asks for the first disc, and the next one asks for disk 2.
  EXPECT_EQ(boxes_.Shown.front().Text, "When you have inserted the floppy disc you want to use push OK to procede");
  EXPECT_EQ(boxes_.Shown[1].Text.rfind("Please insert disk 2", 0), 0u) << boxes_.Shown[1].Text;
  EXPECT_EQ(boxes_.LastText().rfind("Backup sucessful.", 0), 0u) << boxes_.LastText();
  // Volumes after the first keep the archive's base name, with .002 and .003 in place of .bck.
  for (const char* volume : {"span.bck", "span.002", "span.003"}) {
    std::string path = Home(std::string("backups/") + volume);
    ASSERT_TRUE(fs::exists(path)) << volume;
    EXPECT_LE(fs::file_size(path), 1400000u) << volume;
  }

  WriteFile(Home("data/journal.bin"), "changed since");
  OpenDialog();
  PickArchive(archive);
  boxes_.Shown.clear();
  dialog_->RestoreBitBtn->click();
  EXPECT_EQ(boxes_.LastText(), "Restore successfully finished, 6 files of 6 restored");
  EXPECT_EQ(Snapshot(), before);
}

// The dialog spans a backup wherever it takes the drive for removable. Where
// the disk is in fact never changed (the folder stays in place), a Cancel at
// the disk prompt leaves the previous archive as it was, every volume and no
// file beside it, and the day of the last backup as it was; that archive
// still restores the earlier files.
TEST_F(BackupDialogTest, ASpannedBackupCancelledAtTheDiskPromptKeepsThePreviousArchiveAndTheDay) {
  // Maps every file name in the backups folder to its contents, so the whole folder can be
  // compared before and after.
  auto backups = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(Home("backups")))
      files[entry.path().filename()] = ReadFile(entry.path());
    return files;
  };
  auto openSpanningDialog = [&] {
    OpenDialog(/*removable=*/true);
    // The dialog's own query from OpenDialog says removable, so it spans. The component's query
    // says not removable.
    dialog_->BackupFile1.DriveIsRemovable = [](const std::string&) { return false; };
  };
  WriteFile(Home("data/journal.bin"), testing::RandomBytes(3000000, 7));
  const std::vector<std::string> earlier = Snapshot();
  const std::string archive = Home("backups/span.bck");
  openSpanningDialog();
  RunBackup(archive);
  ASSERT_EQ(boxes_.LastText().rfind("Backup sucessful.", 0), 0u) << boxes_.LastText();
  const std::map<std::string, std::string> previous = backups();
  // The first run left span.bck, span.002 and span.003.
  ASSERT_EQ(previous.size(), 3u);
  // A day 20 days back is written so the check below can tell it from today.
  const TDateTime lastBackup = Date() - 20;
  WriteIniDateTime("Backup", "Date", lastBackup);

  WriteFile(Home("data/journal.bin"), testing::RandomBytes(3000000, 8));
  boxes_.Shown.clear();
  openSpanningDialog();
  // OK at the first disc prompt, then Cancel at the prompt for disk 2.
  boxes_.Answers = {mrOk, mrCancel};
  RunBackup(archive);
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{
                                "When you have inserted the floppy disc you want to use push OK to procede",
                                "Please insert disk 2 and click OK to continue.", "Backup failed or aborted"}));
  // The whole folder is unchanged: no volume differs and no extra file lies beside them.
  EXPECT_TRUE(backups() == previous);
  EXPECT_EQ(LastBackupDate(), lastBackup);
  EXPECT_FALSE(dialog_->Result().BackedUp);
  EXPECT_TRUE(IsIdle(*dialog_));

  OpenDialog();
  PickArchive(archive);
  boxes_.Shown.clear();
  dialog_->RestoreBitBtn->click();
  EXPECT_EQ(boxes_.LastText(), "Restore successfully finished, 6 files of 6 restored");
  EXPECT_EQ(Snapshot(), earlier);
}

TEST_F(BackupDialogTest, AFixedDriveGetsOneVolumeWhateverItsSize) {
  // 1600000 random bytes exceed the volume limit, yet a fixed drive takes them in a single file.
  WriteFile(Home("data/journal.bin"), testing::RandomBytes(1600000, 3));
  OpenDialog();
  RunBackup(Home("backups/one.bck"));
  // Only the success box appears, with no disc prompts.
  EXPECT_EQ(boxes_.Shown.size(), 1u) << boxes_.LastText();
  EXPECT_GT(fs::file_size(Home("backups/one.bck")), 1600000u);
  EXPECT_FALSE(fs::exists(Home("backups/one.002")));
}

TEST_F(BackupDialogTest, EscapeClosesTheDialogWhenIdle) {
  OpenDialog();
  dialog_->show();
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog_->isVisible());
  // Escape while idle closes the dialog as rejected.
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

TEST_F(BackupDialogTest, ShowBackupDialogReturnsWhenTheUserClosesIt) {
  // ShowBackupDialog runs the dialog modally. The zero-time timer fires inside that loop, finds
  // the visible dialog among the top-level widgets and sends Escape, so the call returns.
  QTimer::singleShot(0, [] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (dynamic_cast<TBackupDialog*>(window) && window->isVisible()) QTest::keyClick(window, Qt::Key_Escape);
  });
  TBackupDialogResult result = ShowBackupDialog(nullptr);
  // Nothing ran, so both flags come back false.
  EXPECT_FALSE(result.BackedUp);
  EXPECT_FALSE(result.FilesRestored);
}

}  // namespace
}  // namespace orisonary::dialogtest
