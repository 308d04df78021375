// TBackupDialog: where the user backs the journal's data files and settings
// up into one archive and restores them from one.
//
// The Backup page builds the file list from its check boxes, asks for the
// archive file, spans volumes when that file lies on a removable drive, runs
// the archive component and records the day of the last backup in Main.ini
// (section Backup, key Date) after a backup that succeeded, and only then.
// The Restore page lists the archives of a folder, shows the title and file
// list of the one picked, and restores it by one of three modes to the paths
// stored in it (which must lie inside the program's folder) or flat into
// another folder.
//
// Operations run on the user-interface thread; the component lets window
// events through after every block, so the page's close button, which reads
// "&Cancel" meanwhile, can stop it. The dialog cannot be closed while an
// operation runs. A right click on a control (edits and combo boxes keep
// their own menus) offers "What's this?" with that control's help topic.
//
// The dialog works on the files on disk only: it neither saves nor reloads
// the tables the program holds in memory. ShowBackupDialog tells the caller
// whether a restore replaced files, so that it can take them up.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "backup/BackupFile.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace orisonary {

// What happened while the dialog was open.
struct TBackupDialogResult {
  // A backup completed.
  bool BackedUp = false;
  // A restore put at least one file in place. The tables the program holds
  // loaded are then older than their files: the caller reloads them, or ends
  // without writing them over the restored files.
  bool FilesRestored = false;
};

// Creates the dialog, shows it modally and frees it when the user closes it.
TBackupDialogResult ShowBackupDialog(QWidget* parent);

// The removable-drive query each new dialog starts with: IsRemovableDrive,
// unless one is set here (the end-to-end test build of the program sets one
// that also answers for a folder of its choosing).
void SetDefaultDriveQuery(std::function<bool(const std::string& path)> query);

class TBackupDialog : public QDialog {
 public:
  explicit TBackupDialog(QWidget* parent = nullptr);
  ~TBackupDialog() override;
  TBackupDialog(const TBackupDialog&) = delete;
  TBackupDialog& operator=(const TBackupDialog&) = delete;

  const TBackupDialogResult& Result() const { return result_; }

  // ---- Handlers ----
  void FormCreate();
  void BackupBitBtnClick();
  // Both close buttons: closes the dialog, or offers to stop the running
  // operation.
  void CancelBitBtnClick();
  void RestoreBitBtnClick();
  // Both path radio buttons.
  void rbOrigpathClick();
  void RestorePathButtonClick();
  void FileListBox1Click();
  void DriveComboBox1Change();
  void DirectoryListBox1Change();
  void BtnHelpTOCClick();
  void PopupwhatsthisClick();

  // The folder the Restore page lists; SetDirectory also moves the drive box
  // to the volume holding it and lists the folder's archives.
  QString Directory() const { return directory_; }
  void SetDirectory(const QString& folder);
  // The archive picked in FileListBox1; "" when none is.
  QString SelectedArchive() const;

  // Whether the file at a path lies on a removable drive, where a backup is
  // spanned over disks (tests replace it).
  std::function<bool(const std::string& path)> DriveIsRemovable;

  // ---- Controls ----
  QWidget* ToolBarPanel = nullptr;
  QToolButton* BtnHelpTOC = nullptr;
  QToolButton* BtnContexthelp = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabBackup = nullptr;
  QWidget* TabRestore = nullptr;
  QGroupBox* GroupFiles = nullptr;
  QCheckBox* CheckBoxRequest = nullptr;
  QCheckBox* CheckBoxVerseCat = nullptr;
  QCheckBox* CheckBoxToDo = nullptr;
  QCheckBox* CheckBoxToDoCat = nullptr;
  QCheckBox* CheckBoxVerses = nullptr;
  QCheckBox* CheckBoxCompress = nullptr;
  QPushButton* BackupBitBtn = nullptr;
  QPushButton* CancelBitBtn = nullptr;
  QComboBox* DriveComboBox1 = nullptr;
  QListWidget* DirectoryListBox1 = nullptr;
  QListWidget* FileListBox1 = nullptr;
  QLineEdit* ArchiveTitleEdit = nullptr;
  QLineEdit* ArchiveContentEdit = nullptr;
  QPlainTextEdit* MeFiles = nullptr;
  QGroupBox* rgRestoreMode = nullptr;
  // "All", "No Overwrite", "Newer": the index is the restore mode's.
  QRadioButton* rgRestoreModeItems[3] = {};
  QButtonGroup* rgRestoreModeButtons = nullptr;
  QGroupBox* GroupRestorePath = nullptr;
  QRadioButton* rbOrigpath = nullptr;
  QRadioButton* rbOtherPath = nullptr;
  QLineEdit* EdPath = nullptr;
  QToolButton* RestorePathButton = nullptr;
  QPushButton* RestoreBitBtn = nullptr;
  QPushButton* CancelRestoreBitBtn = nullptr;
  QWidget* BottomPanel = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* Label1 = nullptr;
  QMenu* WhatsThisPopupmenu = nullptr;
  QAction* Popupwhatsthis = nullptr;

  // The masks of the files a backup takes.
  std::vector<std::string> FileList1;
  TBackupFile BackupFile1;

 protected:
  // Escape and the window's close box go the way of the close button.
  void reject() override;
  // The application event hook of the "What's this?" help.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TOperationScope;

  void BuildToolBar();
  QWidget* BuildBackupPage();
  QWidget* BuildRestorePage();
  void BuildBottomPanel();
  void ConnectHandlers();
  // The topic of the page shown: the backup's or the restore's.
  int PageHelpContext() const;
  void SetUpBackupFile();

  // The masks of the checked boxes into FileList1.
  void FillFileList();
  // The folder list and the archives of the current folder.
  void ListRestoreFolder();
  // Runs a handler from a Qt signal: what it raises is reported, never
  // passed on into Qt's event loop.
  void Guarded(void (TBackupDialog::*handler)());
  // Runs an operation of the component; an exception that passes out of it is
  // reported and counts as a failure.
  bool RunReported(const std::function<bool()>& operation);

  bool AppMessage(QObject* receiver, QEvent* event);
  // True when the event was taken for the "What's this?" menu.
  bool ShowControlHelp(QWidget* window, const QPoint& point);
  QWidget* FindChildControl(QWidget* window);
  static int GetControlHelpContext(QWidget* control);
  void UpdateControls();

  QString directory_;
  TBackupDialogResult result_;
};

}  // namespace orisonary
