// The volumes of one archive as files (or the caller's stream): a writer that
// puts each volume in place only once it is complete, and a reader that opens
// them in turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backup/BackupFormat.h"
#include "backup/PendingFile.h"
#include "platform/Streams.h"

namespace orisonary {

// Writes volume after volume. Every volume is written under a temporary name
// beside its own (TPendingFile) and waits there until the last one is done:
// Commit() then puts them all in place and removes the later volumes of a
// previous archive of that name that the new one does not replace. Discard(),
// or the writer's end without a commit, drops the new volumes, so a backup
// that fails or is stopped leaves the previous archive whole. A name held by
// anything but a regular file (a FIFO, a device, a folder) is refused. Write
// failures raise EBackupError(beCannotWriteArchive).
class TVolumeWriter {
 public:
  // CallerStream not null: the archive is that stream, a single volume that
  // the writer never closes or removes.
  TVolumeWriter(std::string archiveName, TStream* callerStream);
  TVolumeWriter(const TVolumeWriter&) = delete;
  TVolumeWriter& operator=(const TVolumeWriter&) = delete;
  ~TVolumeWriter();

  // REQUIRES: no volume open.
  void Open(int volume);
  // Ends the open volume; it keeps its temporary name. REQUIRES: a volume open.
  void Close();
  // Puts the volumes in place. REQUIRES: the last volume closed.
  void Commit();
  void Discard();

  void Write(const void* bytes, int64_t count);
  void WriteInt32(int32_t value);
  // Length (4 bytes) and the bytes, no terminator.
  void WriteText(std::string_view text);
  void WriteHeader(const TArchiveHeader& header);
  // Bytes written to the open volume, from its start.
  int64_t Position() const { return position_; }
  int Volume() const { return volume_; }
  bool IsCallerStream() const { return caller_ != nullptr; }

 private:
  // Removes the volumes after the last one written that belong to an older
  // archive of the same name.
  void RemoveStaleVolumes();

  std::string archiveName_;
  TStream* caller_;
  std::unique_ptr<TPendingFile> file_;
  std::vector<std::unique_ptr<TPendingFile>> finished_;
  int volume_ = 0;
  int64_t position_ = 0;
};

// Opens the volumes of an archive for reading, one at a time.
class TVolumeReader {
 public:
  TVolumeReader(std::string archiveName, TStream* callerStream);
  TVolumeReader(const TVolumeReader&) = delete;
  TVolumeReader& operator=(const TVolumeReader&) = delete;

  // True when the volume can be looked for: the caller's stream for volume 1,
  // else the volume's file exists.
  bool Exists(int volume) const;
  // Opens regular files only, never blocking on a FIFO or a device. Raises
  // EFOpenError when volume 1 cannot be opened as a regular file, EBackupError
  // (beCannotReadArchive) when a later volume cannot, and EBackupError
  // (beInvalidArchive) for a second volume of the caller's stream.
  void Open(int volume);
  void Close();
  // REQUIRES: a volume open.
  TArchiveReader& In() { return *reader_; }
  const std::string& ArchiveName() const { return archiveName_; }

 private:
  std::string archiveName_;
  TStream* caller_;
  std::unique_ptr<TFileStream> file_;
  std::unique_ptr<TArchiveReader> reader_;
};

}  // namespace orisonary
