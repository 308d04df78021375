// The volumes of one archive as files (or the caller's stream): a writer that
// puts its volumes in place only once they are complete, and a reader that
// opens them in turn.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "backup/BackupFormat.h"
#include "backup/PendingFile.h"
#include "platform/Streams.h"

namespace orisonary {

// How the volumes of an archive reach their final names.
enum TVolumePlacement {
  // All in one folder that stays in place (a fixed drive, or no disk is
  // changed between volumes): every volume waits under a temporary name until
  // the last is written; then Commit() puts the whole set in place over a
  // previous archive of that name (VolumeCommitOrder) and removes that
  // archive's later volumes beyond the new ones. Until then, and whenever the
  // backup fails, the previous archive stays as it was, every volume of it.
  vpWhenComplete,
  // One volume a disk, the user changing disks at each prompt: a full volume
  // is put in place before the next disk is asked for, so it lies complete on
  // its own disk when the user takes it out; the last one when the end mark
  // is written. Placing a volume removes the later volumes of a previous
  // archive of that name on the same disk, which could no longer be restored
  // and would be read as this archive's continuation.
  vpEachVolume,
};

// Writes volume after volume, each under a temporary name beside its own
// (TPendingFile), put in place as its TVolumePlacement says. Discard(), or the
// writer's end before Commit(), removes the volumes of this run that are not
// in place and, with vpEachVolume, those it placed that are still there (the
// same file, not a namesake on another disk), so a failed backup leaves no
// part of itself on the disk in the drive. A name held by anything but a
// regular file (a FIFO, a device, a folder) is refused. Write failures raise
// EBackupError(beCannotWriteArchive).
class TVolumeWriter {
 public:
  // CallerStream not null: the archive is that stream, a single volume that
  // the writer never closes or removes.
  TVolumeWriter(std::string archiveName, TStream* callerStream, TVolumePlacement placement);
  TVolumeWriter(const TVolumeWriter&) = delete;
  TVolumeWriter& operator=(const TVolumeWriter&) = delete;
  ~TVolumeWriter();

  // REQUIRES: no volume open.
  void Open(int volume);
  // Ends the open volume, flushed to the device; with vpEachVolume it is put
  // in place under its final name. REQUIRES: a volume open.
  void Close();
  // Puts the closed volumes in place, all or none. REQUIRES: the last volume
  // closed.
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
  // A volume put in place, known by its file's identity.
  struct TPlacedVolume {
    std::string Path;
    dev_t Device;
    ino_t Inode;
  };

  // The number of the last later volume of an archive of this name already
  // in the folder: volumes 2, 3, ... as long as each is a regular file that
  // begins with a segment mark (a file that does not is someone else's); 1
  // when there is none.
  int LastVolumeInPlace() const;
  // Removes the volumes after the open one that belong to an older archive
  // of the same name.
  void RemoveStaleVolumes();

  std::string archiveName_;
  TStream* caller_;
  TVolumePlacement placement_;
  std::unique_ptr<TPendingFile> file_;
  // vpWhenComplete: the closed volumes, in order, under temporary names.
  std::vector<std::unique_ptr<TPendingFile>> finished_;
  // vpEachVolume: the volumes put in place.
  std::vector<TPlacedVolume> placed_;
  int volume_ = 0;
  int64_t position_ = 0;
};

// One step of putting a complete set of volumes in place: volume Volume of
// the new set renamed over its name, or the previous archive's volume of that
// number taken away (kept aside until the whole set is in place).
struct TVolumeCommitStep {
  enum TKind { vcPlace, vcTakeAway } Kind;
  int Volume;
  bool operator==(const TVolumeCommitStep&) const = default;
};

// The order of the steps that put NewVolumes volumes in place over a previous
// archive whose volumes run up to OldVolumes (1: its first alone, or none).
// Whatever step a crash interrupts, the folder holds no mix of the two sets
// that could be read as one archive, and the first volume's name always holds
// one of the two first volumes: first the new volumes beyond the old set, then
// the old later volumes that share a name with new ones are taken away, then
// the first volume is replaced (the step that switches), then the new later
// volumes sharing those names follow. When either set has one volume, the
// previous archive stays complete up to the switch, and the new one is
// complete from it on.
std::vector<TVolumeCommitStep> VolumeCommitOrder(int newVolumes, int oldVolumes);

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
