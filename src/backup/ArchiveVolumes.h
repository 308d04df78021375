// The volumes of one archive as files (or the caller's stream): a writer that
// puts each volume in place only once it is complete, and a reader that opens
// them in turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backup/BackupFormat.h"
#include "platform/SafeFile.h"
#include "platform/Streams.h"

namespace orisonary {

// Writes volume after volume. Each volume file is written through a temporary
// file and renamed over its name when closed, so an existing file of that
// name stays whole until the new volume is complete. Discard() drops the
// volume being written and removes the ones this writer put in place: a backup
// that fails leaves no archive behind, rather than one a restore would misread.
// Write failures raise EBackupError(beCannotWriteArchive).
class TVolumeWriter {
 public:
  // CallerStream not null: the archive is that stream, a single volume that
  // the writer never closes or removes.
  TVolumeWriter(std::string archiveName, TStream* callerStream);
  TVolumeWriter(const TVolumeWriter&) = delete;
  TVolumeWriter& operator=(const TVolumeWriter&) = delete;
  ~TVolumeWriter() = default;

  // REQUIRES: no volume open.
  void Open(int volume);
  // Puts the open volume in place. REQUIRES: a volume open.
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
  std::string archiveName_;
  TStream* caller_;
  std::unique_ptr<TSafeFileWriter> file_;
  std::vector<std::string> placed_;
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
  // Raises EFOpenError when the file cannot be opened, EBackupError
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
