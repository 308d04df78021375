#include "backup/BackupFile.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

#include "backup/ArchiveVolumes.h"
#include "backup/BackupErrors.h"
#include "backup/BackupFileSystem.h"
#include "backup/BackupFormat.h"
#include "backup/PendingFile.h"
#include "backup/RestoreTarget.h"
#include "platform/ByteOrder.h"

namespace orisonary {

namespace {

int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    case clFastest: return 1;
    case clNone: return 0;
    case clDefault: return Z_DEFAULT_COMPRESSION;
    case clMax: return 9;
  }
  return 1;
}

// Nearest integer, halves to the even neighbour (the default FP rounding mode);
// kept within int for ratios of hostile header totals.
int RoundHalfEven(double value) {
  constexpr double kLimit = 1e9;
  return static_cast<int>(std::nearbyint(std::clamp(value, -kLimit, kLimit)));
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

int32_t StampOf(TFileStream& file) {
  struct stat st {};
  return ::fstat(file.Handle(), &st) == 0 ? DosDateTimeFromUnix(st.st_mtime) : 0;
}

bool IsStreamName(const std::string& archiveName) { return archiveName == TBackupFile::kStreamName; }

// Lines as a string list loads them: CR LF, LF or CR end a line; a last line
// without an end counts.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Busy for the lifetime of the scope, whatever leaves it.
class TBusyScope {
 public:
  explicit TBusyScope(bool& busy) : busy_(busy) { busy_ = true; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;
  ~TBusyScope() { busy_ = false; }

 private:
  bool& busy_;
};

// Removes a file when the scope ends.
class TRemoveOnExit {
 public:
  TRemoveOnExit() = default;
  TRemoveOnExit(const TRemoveOnExit&) = delete;
  TRemoveOnExit& operator=(const TRemoveOnExit&) = delete;
  ~TRemoveOnExit() {
    if (!path.empty()) ::unlink(path.c_str());
  }
  std::string path;
};

}  // namespace

// One block moves as [length][bytes] in a single write: the source is read
// into Input after its 4-byte length slot, compressed into Output after its
// own slot, and whichever the block stores goes out whole.
struct TBackupFile::TBackupRun {
  TBackupRun(const std::string& archiveName, TStream* callerStream, TVolumePlacement placement, int level)
      : out(archiveName, callerStream, placement), deflater(level), input(4 + kBlockSize), output(4 + kBlockSize) {}

  TVolumeWriter out;
  TBlockDeflater deflater;
  std::vector<char> input;
  std::vector<char> output;
};

struct TBackupFile::TRestoreRun {
  TRestoreRun(const std::string& archiveName, TStream* callerStream, std::string path)
      : in(archiveName, callerStream), restorePath(std::move(path)) {}

  TVolumeReader in;
  std::string restorePath;
  int volume = 1;
  TSegmentReader segments;
  // The entry being restored, until its data is complete.
  std::unique_ptr<TPendingFile> target;
  std::string targetName;
  int32_t stamp = 0;
  // Entries whose data is complete, in archive order, each under a temporary
  // name beside its target until the whole archive has been read, and the
  // stamps they will give their targets.
  std::vector<std::unique_ptr<TPendingFile>> done;
  std::map<std::string, int32_t> doneStamps;
  // Folders made for entries, outermost first; a failed restore removes
  // those left empty.
  std::vector<std::string> madeFolders;
};

void TBackupFile::SetBackupMode(TBackupMode mode) {
  backupMode_ = mode;
  if (mode == bmIncremental) setArchiveFlag_ = true;
}

int TBackupFile::CompressionRate() const {
  if (totalSize_ == 0) return 0;
  return 100 - RoundHalfEven(static_cast<double>(compressedSize_) / static_cast<double>(totalSize_) * 100.0);
}

void TBackupFile::HandleError(int Code) {
  std::string text = BackupErrorText(Code);
  if (OnError)
    OnError(*this, Code, text);
  else if (ErrorBox)
    ErrorBox(text);
}

void TBackupFile::Fail(int code) {
  errorCode_ = code;
  continue_ = false;
}

void TBackupFile::Progress(const std::string& filename, int percent) {
  if (OnProgress) OnProgress(*this, filename, percent, continue_);
}

int TBackupFile::PercentDone() const {
  if (totalSize_ <= 0) return 0;
  int percent = RoundHalfEven(static_cast<double>(bytesProcessed_) / static_cast<double>(totalSize_) * 100.0);
  return std::clamp(percent, 0, 100);
}

// ---- Backup ----

bool TBackupFile::Backup(const std::vector<std::string>& Files, const std::string& ArchiveName) {
  if (busy_) return false;
  continue_ = true;
  errorCode_ = 0;
  bool result = false;
  {
    TBusyScope busy(busy_);
    std::vector<std::string> unreadable;
    std::vector<std::string> files =
        CollectBackupFiles(Files, IsStreamName(ArchiveName) ? "" : ArchiveName, &unreadable);
    Progress("", 0);
    totalSize_ = 0;
    filesProcessed_ = 0;
    if (!unreadable.empty()) {
      currentFile_ = unreadable.front();
      Fail(beCannotReadFile);
    }
    std::string fileList = continue_ ? MeasureFiles(files) : std::string();
    TRemoveOnExit listFile;
    if (continue_ && saveFileID_) {
      listFile.path = CreateFileIDTempFile();
      try {
        if (listFile.path.empty()) throw EBackupError(beFileIDTemp);
        TFileStream(listFile.path, fmOpenWrite).WriteString(fileList);
        files.insert(files.begin(), listFile.path);
        totalSize_ += static_cast<int64_t>(fileList.size());
      } catch (const Exception&) {
        Fail(beFileIDTemp);
      }
    }
    if (continue_) result = WriteArchive(files, ArchiveName, saveFileID_);
    Progress("", 100);
  }
  if (errorCode_ != 0) HandleError(errorCode_);
  return result;
}

std::string TBackupFile::MeasureFiles(const std::vector<std::string>& files) {
  std::string list;
  for (const std::string& path : files) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    try {
      std::unique_ptr<TFileStream> file = OpenRegularFile(path);
      int64_t size = file->Size();
      totalSize_ += size;
      if (saveFileID_) list += FileIDLine(path, StampOf(*file), size) + "\r\n";
    } catch (const EStreamError&) {
      currentFile_ = path;
      Fail(beCannotReadFile);
      break;
    }
  }
  return list;
}

bool TBackupFile::WriteArchive(const std::vector<std::string>& files, const std::string& archiveName,
                               bool withFileList) {
  TStream* callerStream = IsStreamName(archiveName) ? backupStream_ : nullptr;
  bool sizeRefused = callerStream == nullptr && maxSize_ != 0 && maxSize_ < kMinVolumeSize;
  if ((IsStreamName(archiveName) && callerStream == nullptr) || sizeRefused) {
    Fail(beCannotWriteArchive);
    return false;
  }
  TBackupRun run(archiveName, callerStream, DisksChange(archiveName) ? vpEachVolume : vpWhenComplete,
                 ZlibLevel(compressionLevel_));
  try {
    run.out.Open(1);
    fileCount_ = static_cast<int32_t>(files.size()) - (withFileList ? 1 : 0);
    run.out.WriteHeader({backupTitle_, ClampToInt32(totalSize_), fileCount_});
    bytesProcessed_ = 0;
    compressedSize_ = 0;
    for (size_t i = 0; i < files.size() && continue_; ++i) {
      if (::access(files[i].c_str(), F_OK) == 0) WriteEntry(run, files[i], withFileList && i == 0);
    }
    if (continue_) {
      run.out.WriteInt32(0);
      run.out.Close();
      run.out.Commit();
      return true;
    }
  } catch (const EBackupError& e) {
    Fail(e.Code());
  } catch (...) {
    run.out.Discard();
    throw;
  }
  run.out.Discard();
  return false;
}

bool TBackupFile::DisksChange(const std::string& archiveName) const {
  // Only where a next disk is asked for and the archive lies on a drive whose
  // disk can be taken out; anywhere else every volume goes to the same
  // folder, and the previous archive there stays whole until the new one is.
  bool asksForDisks = !IsStreamName(archiveName) && maxSize_ != 0 && (OnNeedDisk || DiskPrompt);
  return asksForDisks && DriveIsRemovable && DriveIsRemovable(archiveName);
}

void TBackupFile::WriteEntry(TBackupRun& run, const std::string& path, bool isFileList) {
  currentFile_ = isFileList ? std::string(kFileListName) : path;
  std::unique_ptr<TFileStream> source;
  try {
    source = OpenRegularFile(path);
  } catch (const EStreamError&) {
    throw EBackupError(beCannotReadFile);
  }
  run.out.WriteText(currentFile_);
  currentFile_ = path;
  run.out.WriteInt32(StampOf(*source));
  int64_t remaining = source->Size();
  while (WriteSegment(run, *source, remaining)) {
    ChangeVolume(run);
    if (!continue_) break;
  }
  if (!isFileList) ++filesProcessed_;
}

bool TBackupFile::WriteSegment(TBackupRun& run, TFileStream& source, int64_t& remaining) {
  run.out.Write(kSegmentMark, 4);
  compressedSize_ += 4;
  bool volumeFull = false;
  while (remaining > 0 && continue_) {
    if (!run.out.IsCallerStream() && maxSize_ != 0 && run.out.Position() >= maxSize_ - kVolumeReserve) {
      volumeFull = true;
      break;
    }
    int32_t count = static_cast<int32_t>(std::min<int64_t>(remaining, kBlockSize));
    // A file that shrank since it was measured cannot be read as listed.
    if (source.Read(run.input.data() + 4, count) != count) throw EBackupError(beCannotReadFile);
    remaining -= count;
    bytesProcessed_ += count;
    int32_t n = run.deflater.Compress(run.input.data() + 4, count, run.output.data() + 4);
    std::vector<char>& block = n > 0 ? run.output : run.input;
    PutLE32(block.data(), static_cast<uint32_t>(n));
    int32_t stored = n > 0 ? n : count;
    run.out.Write(block.data(), 4 + stored);
    compressedSize_ += 4 + stored;
    if (ProcessMessages) ProcessMessages();
    Progress(currentFile_, PercentDone());
  }
  run.out.WriteInt32(0);
  return volumeFull && continue_;
}

void TBackupFile::ChangeVolume(TBackupRun& run) {
  int next = run.out.Volume() + 1;
  // Three digits name a volume; the 1000th would wrap to ".000".
  if (next > kMaxVolumeNumber) throw EBackupError(beCannotWriteArchive);
  run.out.WriteText(NextDiskName(next));
  // Where disks are changed, the full volume is complete under its own name
  // before the user is asked to take its disk out.
  run.out.Close();
  if (OnNeedDisk)
    OnNeedDisk(*this, static_cast<uint16_t>(next), continue_);
  else if (DiskPrompt)
    continue_ = DiskPrompt(NeedDiskText(next));
  if (continue_) run.out.Open(next);
}

// ---- Restore ----

bool TBackupFile::Restore(const std::string& ArchiveName, const std::string& RestorePath) {
  if (busy_) return false;
  std::string path = RestorePath;
  if (!path.empty() && path.back() != '/') path += '/';
  errorCode_ = 0;
  filesProcessed_ = 0;
  continue_ = true;
  TStream* callerStream = IsStreamName(ArchiveName) ? restoreStream_ : nullptr;
  if (IsStreamName(ArchiveName) ? callerStream == nullptr : ::access(ArchiveName.c_str(), F_OK) != 0) return false;
  bool result = false;
  {
    TBusyScope busy(busy_);
    TRestoreRun run(ArchiveName, callerStream, path);
    try {
      run.in.Open(1);
      TArchiveHeader header = run.in.In().ReadHeader();
      totalSize_ = header.TotalSize;
      fileCount_ = header.FileCount;
    } catch (const Exception&) {
      throw EBackupError(beCannotReadArchive);
    }
    bytesProcessed_ = 0;
    try {
      RestoreEntries(run);
    } catch (const EBackupError& e) {
      Fail(e.Code());
    } catch (const EStreamError&) {
      Fail(beInvalidArchive);
    }
    run.target.reset();
    run.in.Close();
    // All or nothing: the entries go in place only when every one was read
    // whole. Otherwise the temporary files go with the run, and every file
    // the restore would have replaced stays as it was.
    if (errorCode_ == 0 && continue_) PlaceRestoredFiles(run);
    result = errorCode_ == 0 && continue_;
    if (!result) {
      run.done.clear();
      for (auto folder = run.madeFolders.rbegin(); folder != run.madeFolders.rend(); ++folder)
        ::rmdir(folder->c_str());  // only when empty
    }
    Progress("", 100);
  }
  if (errorCode_ != 0) HandleError(errorCode_);
  return result;
}

void TBackupFile::RestoreEntries(TRestoreRun& run) {
  while (continue_) {
    int32_t length = run.in.In().ReadInt32();
    if (length == 0) {
      FinishEntry(run);
      return;
    }
    std::string name = run.in.In().ReadText(length, kMaxNameLength);
    int volume = 0;
    if (IsNextDiskName(name, volume)) {
      // Only the next volume in order: a mark pointing back would loop.
      if (volume != run.volume + 1) throw EBackupError(beInvalidArchive);
      if (!OpenNextVolume(run, volume)) return;
      run.volume = volume;
      ReadEntrySegment(run);
      continue;
    }
    // A new entry: the one before it has all its data.
    FinishEntry(run);
    if (!continue_) return;
    int32_t stamp = run.in.In().ReadInt32();
    currentFile_ = name;
    StartEntry(run, name, stamp);
    ReadEntrySegment(run);
  }
}

void TBackupFile::ReadEntrySegment(TRestoreRun& run) {
  TStream* sink = run.target ? &run.target->Stream() : nullptr;
  run.segments.Read(run.in.In(), sink, continue_, std::numeric_limits<int64_t>::max(), [&](int32_t written) {
    if (ProcessMessages) ProcessMessages();
    if (sink == nullptr) return;
    bytesProcessed_ += written;
    if (totalSize_ != 0) Progress(currentFile_, PercentDone());
  });
}

bool TBackupFile::Wanted(int32_t targetAge, int32_t stamp) const {
  bool exists = targetAge != -1;
  switch (restoreMode_) {
    case rmAll: return true;
    case rmNoOverwrite: return !exists;
    case rmNewer: return !exists || targetAge < stamp;
    case rmExisting: return exists;
    case rmExistingNewer: return exists && targetAge < stamp;
  }
  return false;
}

void TBackupFile::StartEntry(TRestoreRun& run, const std::string& name, int32_t stamp) {
  if (name == kFileListName) return;
  std::optional<TRestoreTarget> resolved = ResolveRestoreTarget(
      name, run.restorePath, restoreFullPath_, programFolder_.empty() ? DefaultProgramFolder() : programFolder_);
  if (!resolved) {
    Fail(beUnsafeName);
    return;
  }
  std::string target = resolved->Path();
  // An earlier entry of the same target counts as restored already.
  auto earlier = run.doneStamps.find(target);
  bool doRestore = Wanted(earlier != run.doneStamps.end() ? earlier->second : FileAge(target), stamp);
  if (OnRestoreFile) OnRestoreFile(*this, target, stamp, doRestore);
  if (!doRestore) return;
  // A target chosen by the handler is the caller's own; its folder is made
  // as named.
  TFolderResult folders = target == resolved->Path()
                              ? EnsureFolders(resolved->Base, resolved->Folders, &run.madeFolders)
                              : EnsureFolders(target.substr(0, target.find_last_of('/') + 1), {});
  if (folders == TFolderResult::Unsafe) Fail(beUnsafeName);
  if (folders != TFolderResult::Ok) return;
  try {
    run.target = std::make_unique<TPendingFile>(target);
    run.targetName = target;
    run.stamp = stamp;
  } catch (const EStreamError&) {
    Fail(beCannotReadFile);
  }
}

void TBackupFile::FinishEntry(TRestoreRun& run) {
  if (!run.target) return;
  std::unique_ptr<TPendingFile> target = std::move(run.target);
  if (OnFileRestored) OnFileRestored(*this, run.targetName, target->Stream());
  try {
    time_t when = 0;
    TFileStream& file = target->Stream();
    if (UnixFromDosDateTime(run.stamp, when)) {
      struct timeval times[2] = {{when, 0}, {when, 0}};
      ::futimes(file.Handle(), times);
    }
    target->Close();
    run.doneStamps[run.targetName] = run.stamp;
    run.done.push_back(std::move(target));
  } catch (const EStreamError&) {
    Fail(beCannotReadFile);
  }
}

void TBackupFile::PlaceRestoredFiles(TRestoreRun& run) {
  std::vector<TPendingFile*> files;
  for (const auto& file : run.done) files.push_back(file.get());
  bool unchanged = true;
  if (PlaceTogether(files, unchanged).empty()) {
    filesProcessed_ = static_cast<int32_t>(files.size());
    return;
  }
  Fail(beCannotReadFile);
  // Only when a file could not be taken back is anything changed; the
  // caller then takes the files up as restored.
  filesProcessed_ = unchanged ? 0 : static_cast<int32_t>(files.size());
}

bool TBackupFile::OpenNextVolume(TRestoreRun& run, int volume) {
  run.in.Close();
  // The caller's stream is a single volume.
  if (IsStreamName(run.in.ArchiveName())) throw EBackupError(beInvalidArchive);
  do {
    if (OnNeedDisk)
      OnNeedDisk(*this, static_cast<uint16_t>(volume), continue_);
    else if (DiskPrompt)
      continue_ = DiskPrompt(NeedDiskText(volume));
    else if (!run.in.Exists(volume))
      continue_ = false;
  } while (continue_ && !run.in.Exists(volume));
  if (!continue_) return false;
  run.in.Open(volume);
  return true;
}

// ---- Archive information ----

void TBackupFile::GetArchiveInfo(const std::string& ArchiveName, std::vector<std::string>* FileIDs,
                                 std::string& Title) {
  // The counters belong to a running operation until it ends.
  if (busy_) return;
  Title.clear();
  totalSize_ = 0;
  fileCount_ = 0;
  filesProcessed_ = 0;
  TStream* callerStream = IsStreamName(ArchiveName) ? restoreStream_ : nullptr;
  if (IsStreamName(ArchiveName) ? callerStream == nullptr : ::access(ArchiveName.c_str(), F_OK) != 0) return;
  TVolumeReader volumes(ArchiveName, callerStream);
  try {
    volumes.Open(1);
  } catch (const Exception&) {
    errorCode_ = beCannotReadArchive;
    HandleError(errorCode_);
    throw EBackupAbort("");
  }
  try {
    TArchiveReader& in = volumes.In();
    TArchiveHeader header = in.ReadHeader();
    Title = header.Title;
    totalSize_ = header.TotalSize;
    fileCount_ = header.FileCount;
    int32_t length = in.ReadInt32();
    if (length > 0 && FileIDs != nullptr && in.ReadText(length, kMaxNameLength) == kFileListName) {
      in.ReadInt32();  // the list's stamp
      TMemoryStream list;
      // Its own continue flag: an Abort meant for another run stays pending.
      bool readOn = true;
      TSegmentReader().Read(in, &list, readOn, kMaxFileListSize, [](int32_t) {});
      *FileIDs = SplitLines(list.Bytes());
    }
  } catch (const Exception&) {
    errorCode_ = beInvalidArchive;
    HandleError(errorCode_);
  }
}

}  // namespace orisonary
