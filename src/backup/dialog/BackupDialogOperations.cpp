// The dialog's work with archives: backup, archive contents, restore, and the
// folder lists of the Restore page.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QToolButton>

#include "backup/BackupErrors.h"
#include "backup/dialog/ArchiveListing.h"
#include "backup/dialog/BackupDialog.h"
#include "controls/BusyCursor.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "platform/MyUnit.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

// Volumes on a removable drive hold at most this many bytes each.
constexpr int32_t kRemovableVolumeSize = 1400000;

// The restore mode of each item of the mode group.
constexpr TRestoreMode kRestoreModes[] = {rmAll, rmNoOverwrite, rmNewer};

// Files of a backup by check box, relative to the data folder.
struct TBackupFiles {
  QCheckBox* TBackupDialog::*Box;
  std::vector<const char*> Names;
};

void Notice(QWidget* parent, const QString& text) { MessageDlg(text, mtCustom, mbOK, parent); }

std::string ToPath(const QString& text) { return QFile::encodeName(text).toStdString(); }
QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The arrow-with-hourglass cursor while it lives.
class TWaitCursor : public TBusyCursor {
 public:
  TWaitCursor() : TBusyCursor(Qt::BusyCursor) {}
};

}  // namespace

// The controls while an operation runs: the progress bar shown, the page's
// close button reading "&Cancel"; put back when the operation ends, however
// it ends.
class TBackupDialog::TOperationScope {
 public:
  TOperationScope(TBackupDialog& dialog, QPushButton* closeButton) : dialog_(dialog), closeButton_(closeButton) {
    dialog_.ProgressBar1->setValue(0);
    dialog_.ProgressBar1->show();
    closeButton_->setText("&Cancel");
  }
  ~TOperationScope() {
    dialog_.Label1->clear();
    dialog_.ProgressBar1->hide();
    closeButton_->setText("&Close");
    dialog_.UpdateControls();
  }
  TOperationScope(const TOperationScope&) = delete;
  TOperationScope& operator=(const TOperationScope&) = delete;

 private:
  TBackupDialog& dialog_;
  QPushButton* closeButton_;
};

void TBackupDialog::SetUpBackupFile() {
  // The component's own prompts and error boxes, shown through the program's
  // message boxes.
  BackupFile1.DiskPrompt = [this](const std::string& text) {
    return MessageDlg(QString::fromStdString(text), mtCustom, mbOK | mbCancel, this) == mrOk;
  };
  BackupFile1.ErrorBox = [this](const std::string& text) {
    MessageDlg(QString::fromStdString(text), mtError, mbOK, this);
  };
  // Lets the close button through between blocks, so that it can stop the run.
  BackupFile1.ProcessMessages = [] { QCoreApplication::processEvents(); };
  BackupFile1.OnProgress = [this](TBackupFile&, const std::string&, int percent, bool&) {
    ProgressBar1->setValue(percent);
  };
}

bool TBackupDialog::RunReported(const std::function<bool()>& operation) {
  try {
    return operation();
  } catch (const EBackupAbort&) {
    return false;  // reported by the component already
  } catch (const std::exception& e) {
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK, this);
    return false;
  }
}

// ---- Backup ----

void TBackupDialog::FillFileList() {
  static const TBackupFiles kFiles[] = {
      {&TBackupDialog::CheckBoxRequest, {"Journal.bin"}},
      {&TBackupDialog::CheckBoxVerseCat, {"VerseCat.dbf"}},
      {&TBackupDialog::CheckBoxToDo, {"ToDo.bin"}},
      {&TBackupDialog::CheckBoxToDoCat, {"ToDoCat.bin"}},
      {&TBackupDialog::CheckBoxVerses, {"BibleVerses.bin", "CatForVerses.bin"}},
  };
  // Plain names, matched by the component without regard to letter case.
  const std::string programFolder = ProgramFolder();
  const std::string dataFolder = programFolder + "data/";
  FileList1.clear();
  FileList1.push_back(programFolder + "main.ini");
  for (const TBackupFiles& files : kFiles) {
    if (!(this->*files.Box)->isChecked()) continue;
    for (const char* name : files.Names) FileList1.push_back(dataFolder + name);
  }
}

void TBackupDialog::BackupBitBtnClick() {
  if (BackupFile1.Busy()) return;
  const std::string title = BackupArchiveName(Date());
  FillFileList();
  // The component leaves out files that do not exist: an archive without
  // the journal must not pass for a backup of it.
  if (CheckBoxRequest->isChecked()) {
    const std::string journal = FindFileNoCase(ProgramFolder(), "data/journal.bin");
    if (!QFile::exists(FromPath(journal))) {
      MessageDlg("There is no journal file to back up (\"" + FromPath(journal) +
                     "\" does not exist), so the backup would not hold the prayer requests.",
                 mtError, mbOK, this);
      Notice(this, "Backup failed or aborted");
      return;
    }
  }
  TFileDialogRequest request;
  request.Title = "Create Backup";
  request.Filter = "Backup archives (*.bck)|*.bck";
  request.InitialDir = FromPath(ProgramFolder() + "backups/");
  request.FileName = QString::fromStdString(title);
  request.DefaultExt = "bck";
  request.OverwritePrompt = true;
  const QString chosen = FileDialogs().SaveFileName(this, request);
  if (chosen.isEmpty()) return;
  const std::string archive = ToPath(chosen);

  if (DriveIsRemovable(archive)) {
    Notice(this, "When you have inserted the floppy disc you want to use push OK to procede");
    BackupFile1.SetMaxSize(kRemovableVolumeSize);
  } else {
    BackupFile1.SetMaxSize(0);
  }
  BackupFile1.SetBackupTitle(title);
  BackupFile1.SetBackupMode(bmAll);
  BackupFile1.SetCompressionLevel(CheckBoxCompress->isChecked() ? clMax : clNone);
  BackupFile1.SetSaveFileID(true);

  bool succeeded = false;
  {
    TWaitCursor wait;
    TOperationScope scope(*this, CancelBitBtn);
    // Stays disabled until the dialog is opened again.
    BackupBitBtn->setEnabled(false);
    succeeded = RunReported([&] { return BackupFile1.Backup(FileList1, archive); });
  }
  if (!succeeded) {
    Notice(this, "Backup failed or aborted");
    return;
  }
  result_.BackedUp = true;
  Notice(this, "Backup sucessful. Compression rate = " + QString::number(BackupFile1.CompressionRate()) + " %");
  WriteIniDateTime("Backup", "Date", Date());
}

// ---- Archive contents ----

void TBackupDialog::FileListBox1Click() {
  const QString archive = SelectedArchive();
  if (archive.isEmpty() || BackupFile1.Busy()) return;
  MeFiles->clear();
  std::vector<std::string> fileIDs;
  std::string title;
  try {
    BackupFile1.GetArchiveInfo(ToPath(archive), &fileIDs, title);
  } catch (const EBackupAbort&) {
    return;  // the component has reported it
  }
  ArchiveTitleEdit->setText(QString::fromStdString(title));
  if (title.empty()) {
    ArchiveContentEdit->clear();
  } else {
    ArchiveContentEdit->setText(
        QString::fromStdString(ArchiveContentText(BackupFile1.FileCount(), BackupFile1.TotalSize())));
    QStringList lines;
    for (const std::string& line : FileIDDisplayLines(fileIDs)) lines << QString::fromStdString(line);
    MeFiles->setPlainText(lines.join('\n'));
  }
  UpdateControls();
}

// ---- Restore ----

void TBackupDialog::RestoreBitBtnClick() {
  if (BackupFile1.Busy()) return;
  TWaitCursor wait;
  int mode = rgRestoreModeButtons->checkedId();
  BackupFile1.SetRestoreMode(kRestoreModes[mode >= 0 ? mode : 0]);
  std::string path;
  if (rbOtherPath->isChecked()) {
    path = ToPath(EdPath->text().trimmed());
    if (path.empty()) {
      Notice(this, "Please enter a target path");
      return;
    }
  }
  bool succeeded = false;
  {
    TOperationScope scope(*this, CancelRestoreBitBtn);
    RestorePathButton->setEnabled(false);
    // Stays disabled until the dialog is opened again.
    RestoreBitBtn->setEnabled(false);
    const std::string archive = ToPath(SelectedArchive());
    // Entries go back to their stored paths only inside this folder.
    BackupFile1.SetProgramFolder(ProgramFolder());
    succeeded = RunReported([&] { return BackupFile1.Restore(archive, path); });
    // A failed restore replaces nothing, unless files it had placed could
    // not be taken back: those count as restored too.
    if (BackupFile1.FilesProcessed() > 0) result_.FilesRestored = true;
  }
  if (succeeded)
    Notice(this, "Restore successfully finished, " + QString::number(BackupFile1.FilesProcessed()) + " files of " +
                     QString::number(BackupFile1.FileCount()) + " restored");
  else
    Notice(this, "Restore failed or user has canceled");
}

// ---- Folders of the Restore page ----

QString TBackupDialog::SelectedArchive() const {
  QList<QListWidgetItem*> selected = FileListBox1->selectedItems();
  if (selected.isEmpty()) return {};
  return QDir(directory_).filePath(selected.front()->text());
}

void TBackupDialog::SetDirectory(const QString& folder) {
  directory_ = QDir::cleanPath(QDir(folder).absolutePath());
  ListRestoreFolder();
  DirectoryListBox1Change();
}

void TBackupDialog::ListRestoreFolder() {
  // The drive box: the mounted volumes, the one holding the folder chosen.
  QSignalBlocker blockDrives(DriveComboBox1);
  DriveComboBox1->clear();
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady() && DriveComboBox1->findText(volume.rootPath()) < 0)
      DriveComboBox1->addItem(volume.rootPath());
  QString root = QStorageInfo(directory_).rootPath();
  if (DriveComboBox1->findText(root) < 0) DriveComboBox1->addItem(root);
  DriveComboBox1->setCurrentIndex(DriveComboBox1->findText(root));

  // The folder list: the folder's parents from the root down, the folder, and
  // its subfolders.
  DirectoryListBox1->clear();
  QStringList parents;
  for (QDir dir(directory_);; ) {
    parents.prepend(dir.absolutePath());
    if (!dir.cdUp()) break;
  }
  for (const QString& parent : parents) {
    QString name = QDir(parent).dirName();
    auto* item = new QListWidgetItem(name.isEmpty() ? parent : name, DirectoryListBox1);
    item->setData(Qt::UserRole, parent);
  }
  DirectoryListBox1->setCurrentRow(DirectoryListBox1->count() - 1);
  QDir here(directory_);
  for (const QString& sub : here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(sub, DirectoryListBox1);
    item->setData(Qt::UserRole, here.filePath(sub));
  }

  // The archives of the folder.
  QSignalBlocker blockFiles(FileListBox1);
  FileListBox1->clear();
  here.setNameFilters({"*.bck"});
  FileListBox1->addItems(here.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
}

void TBackupDialog::DriveComboBox1Change() {
  QString root = DriveComboBox1->currentText();
  if (!root.isEmpty() && QStorageInfo(directory_).rootPath() != root) SetDirectory(root);
  UpdateControls();
}

void TBackupDialog::DirectoryListBox1Change() { UpdateControls(); }

}  // namespace orisonary
