// The volumes of one archive as files (or the caller's stream): a writer that
// puts each volume in place once it is complete, and a reader that opens them
// in turn.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "backup/BackupFormat.h"
#include "backup/PendingFile.h"
#include "platform/Streams.h"

namespace orisonary {

// Writes volume after volume. A volume is written under a temporary name
// beside its own (TPendingFile) and put in place when it is closed: a full
// volume before the next disk is asked for, so it lies complete on its own
// disk when the user changes it; the last one when the end mark is written.
// A backup of one volume therefore keeps the previous archive of that name
// until the new one is complete.
//
// Placing a volume removes the later volumes of a previous archive of that
// name on the same disk, which can no longer be restored and would be read as
// this archive's continuation. Discard(), or the writer's end while a volume
// is open, removes the volume being written and the volumes of this run that
// are still there (the same file, not a namesake on another disk), so a
// failed backup leaves no part of itself on the disk in the drive. A name held
// by anything but a regular file (a FIFO, a device, a folder) is refused.
// Write failures raise EBackupError(beCannotWriteArchive).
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
  // Ends the open volume: flushed to the device, put in place under its
  // final name. REQUIRES: a volume open.
  void Close();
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
  // A volume put in place, known by its file's identity.
  struct TPlacedVolume {
    std::string Path;
    dev_t Device;
    ino_t Inode;
  };

  // Removes the volumes after the open one that belong to an older archive
  // of the same name.
  void RemoveStaleVolumes();

  std::string archiveName_;
  TStream* caller_;
  std::unique_ptr<TPendingFile> file_;
  std::vector<TPlacedVolume> placed_;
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
