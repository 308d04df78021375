// TBackupFile: the archive component. Backs a list of files up into one
// archive of zlib-compressed blocks (docs/formats/backup-archive.md), spanning
// volumes when a largest volume size is set, restores files from an archive,
// and reads an archive's title, counts and file list.
//
// It runs on the caller's thread one block at a time. After every block it
// calls ProcessMessages (where the dialog lets its events through, so that
// its Cancel can call Abort) and reports through the events. Failures set
// ErrorCode (1 to 8, BackupErrors.h) and end with HandleError, which calls
// OnError or, when that is not set, ErrorBox.
//
// Archives are outside input: every length read is checked, no entry is
// written outside the restore folder, and a restore is all or nothing: every
// entry is expanded and checked into a temporary file beside its target, and
// only when the whole archive was read without error are they renamed into
// place (those already placed are taken back when a later rename fails).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup/BackupFileSystem.h"
#include "platform/Streams.h"

namespace orisonary {

enum TBackupMode { bmAll, bmIncremental };
// zlib levels 1, 0, -1 (zlib's default) and 9.
enum TCompressionLevel { clFastest, clNone, clDefault, clMax };
enum TRestoreMode { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };

class TBackupFile {
 public:
  using TProgressEvent =
      std::function<void(TBackupFile& sender, const std::string& filename, int percent, bool& Continue)>;
  using TNeedDiskEvent = std::function<void(TBackupFile& sender, uint16_t diskID, bool& Continue)>;
  using TRestoreFileEvent =
      std::function<void(TBackupFile& sender, std::string& filename, int32_t FA, bool& DoRestore)>;
  // Stream is the restored data (a temporary file until the entry is put in place).
  using TFileRestoredEvent = std::function<void(TBackupFile& sender, std::string& filename, TStream& stream)>;
  using TBackupErrorEvent = std::function<void(TBackupFile& sender, int error, const std::string& errString)>;

  // The archive name that stands for BackupStream / RestoreStream.
  static constexpr const char* kStreamName = ":STREAM";

  TBackupFile() = default;
  TBackupFile(const TBackupFile&) = delete;
  TBackupFile& operator=(const TBackupFile&) = delete;

  // ---- Properties ----
  // Linux keeps no archive attribute: with bmIncremental every file counts as
  // changed, and SetArchiveFlag changes nothing on disk.
  std::string Version() const { return "5.10"; }
  const std::string& BackupTitle() const { return backupTitle_; }
  void SetBackupTitle(std::string title) { backupTitle_ = std::move(title); }
  TBackupMode BackupMode() const { return backupMode_; }
  // bmIncremental also turns SetArchiveFlag on.
  void SetBackupMode(TBackupMode mode);
  TCompressionLevel CompressionLevel() const { return compressionLevel_; }
  void SetCompressionLevel(TCompressionLevel level) { compressionLevel_ = level; }
  TRestoreMode RestoreMode() const { return restoreMode_; }
  void SetRestoreMode(TRestoreMode mode) { restoreMode_ = mode; }
  // Largest volume size in bytes; 0: one volume of any size. Otherwise at
  // least kMinVolumeSize, or Backup fails with "Cannot write to archive".
  // Ignored when the archive is BackupStream.
  int32_t MaxSize() const { return maxSize_; }
  void SetMaxSize(int32_t size) { maxSize_ = size; }
  bool SetArchiveFlag() const { return setArchiveFlag_; }
  void SetSetArchiveFlag(bool on) { setArchiveFlag_ = on; }
  bool RestoreFullPath() const { return restoreFullPath_; }
  void SetRestoreFullPath(bool on) { restoreFullPath_ = on; }
  bool SaveFileID() const { return saveFileID_; }
  void SetSaveFileID(bool on) { saveFileID_ = on; }
  // The folder a restore to the original paths may write into; "" means
  // DefaultProgramFolder().
  const std::string& ProgramFolder() const { return programFolder_; }
  void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }

  // ---- Events and the caller's user interface ----
  TProgressEvent OnProgress;
  TNeedDiskEvent OnNeedDisk;
  TRestoreFileEvent OnRestoreFile;
  TFileRestoredEvent OnFileRestored;
  TBackupErrorEvent OnError;
  // Called after every block.
  std::function<void()> ProcessMessages;
  // The disk prompt when OnNeedDisk is not set: shows the text with OK and
  // Cancel, true for OK. When neither is set, a backup goes on to the next
  // volume and a restore goes on when the volume's file is there.
  std::function<bool(const std::string& text)> DiskPrompt;
  // The error message box when OnError is not set.
  std::function<void(const std::string& text)> ErrorBox;
  // Whether the file at a path lies on a drive whose disk the user can change
  // (tests replace it).
  std::function<bool(const std::string& path)> DriveIsRemovable = IsRemovableDrive;

  // ---- Public state ----
  int32_t FileCount() const { return fileCount_; }
  // Files written into the archive, or restored files put in place (all of
  // a restore's files are placed together at its end).
  int32_t FilesProcessed() const { return filesProcessed_; }
  int64_t TotalSize() const { return totalSize_; }
  int64_t BytesProcessed() const { return bytesProcessed_; }
  int64_t CompressedSize() const { return compressedSize_; }
  const std::string& CurrentFile() const { return currentFile_; }
  bool Busy() const { return busy_; }
  int ErrorCode() const { return errorCode_; }
  // Caller-owned streams used when the archive name is kStreamName.
  void SetBackupStream(TStream* stream) { backupStream_ = stream; }
  void SetRestoreStream(TStream* stream) { restoreStream_ = stream; }

  // ---- Operations ----
  // Each item of Files is a path mask, optionally followed by " /s" for
  // subfolders; a mask without wildcards that names something other than a
  // regular file (a folder, a FIFO, a broken link) is a file that cannot be
  // read and fails the backup before anything is written. True when the
  // archive was completed with its end mark. Its volumes are put in place
  // together once the last is written, so a backup that fails, is stopped or
  // is cancelled at a disk prompt leaves a previous archive of that name as
  // it was, every volume, and no file of its own. Only where disks are
  // changed (a prompt for the next disk, and DriveIsRemovable for the
  // archive) does each full volume go in place on its disk before the next
  // is asked for; a backup that fails then leaves no volume of its own on
  // the disk in the drive (TVolumeWriter). False at once while another
  // operation runs.
  bool Backup(const std::vector<std::string>& Files, const std::string& ArchiveName);
  // True when no error code was set and the run was not stopped; false at
  // once, without message, when the archive does not exist or another
  // operation runs. Raises EBackupError "Cannot read archive" when the header
  // cannot be read. RestorePath "" restores to the stored paths, which must
  // lie inside ProgramFolder(). Files are replaced only when the result is
  // true (FilesProcessed() of them); after a false result every file is as it
  // was, FilesProcessed() is 0, and the folders made for entries are gone.
  bool Restore(const std::string& ArchiveName, const std::string& RestorePath);
  // Fills Title, TotalSize and FileCount from the header and, when FileIDs is
  // given and the archive starts with the file list, loads it into FileIDs
  // (lines: path, tab, stamp, "=", size). Raises EBackupAbort after reporting
  // an archive that exists but cannot be opened.
  void GetArchiveInfo(const std::string& ArchiveName, std::vector<std::string>* FileIDs, std::string& Title);
  // 100 minus CompressedSize as a percentage of TotalSize; 0 when TotalSize is 0.
  int CompressionRate() const;
  // The running operation stops after the current block or file.
  void Abort() { continue_ = false; }
  void HandleError(int Code);

 private:
  struct TBackupRun;
  struct TRestoreRun;

  // Backup steps.
  std::string MeasureFiles(const std::vector<std::string>& files);
  bool WriteArchive(const std::vector<std::string>& files, const std::string& archiveName, bool withFileList);
  void WriteEntry(TBackupRun& run, const std::string& path, bool isFileList);
  // Writes one segment; true when the volume is full and data remains.
  bool WriteSegment(TBackupRun& run, TFileStream& source, int64_t& remaining);
  void ChangeVolume(TBackupRun& run);
  // True when the user changes disks between the volumes of this archive.
  bool DisksChange(const std::string& archiveName) const;
  // Restore steps.
  void RestoreEntries(TRestoreRun& run);
  void StartEntry(TRestoreRun& run, const std::string& name, int32_t stamp);
  void FinishEntry(TRestoreRun& run);
  void PlaceRestoredFiles(TRestoreRun& run);
  void ReadEntrySegment(TRestoreRun& run);
  bool OpenNextVolume(TRestoreRun& run, int volume);
  bool Wanted(int32_t targetAge, int32_t stamp) const;

  void Progress(const std::string& filename, int percent);
  int PercentDone() const;
  // Sets the error code and stops the running operation.
  void Fail(int code);

  std::string backupTitle_;
  TBackupMode backupMode_ = bmAll;
  TCompressionLevel compressionLevel_ = clFastest;
  TRestoreMode restoreMode_ = rmAll;
  int32_t maxSize_ = 0;
  bool setArchiveFlag_ = false;
  bool restoreFullPath_ = false;
  bool saveFileID_ = false;
  std::string programFolder_;

  int32_t fileCount_ = 0;
  int32_t filesProcessed_ = 0;
  int64_t totalSize_ = 0;
  int64_t bytesProcessed_ = 0;
  int64_t compressedSize_ = 0;
  std::string currentFile_;
  bool busy_ = false;
  bool continue_ = false;
  int errorCode_ = 0;
  TStream* backupStream_ = nullptr;
  TStream* restoreStream_ = nullptr;
};

}  // namespace orisonary
