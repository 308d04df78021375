#include "backup/ArchiveVolumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include "backup/BackupErrors.h"
#include "backup/BackupFileSystem.h"
#include "platform/ByteOrder.h"

namespace orisonary {

// ---- TVolumeWriter ----

TVolumeWriter::TVolumeWriter(std::string archiveName, TStream* callerStream)
    : archiveName_(std::move(archiveName)), caller_(callerStream) {}

TVolumeWriter::~TVolumeWriter() {
  if (file_) Discard();
}

void TVolumeWriter::Open(int volume) {
  volume_ = volume;
  position_ = 0;
  if (caller_ != nullptr) return;
  std::string name = VolumeFileName(archiveName_, volume);
  if (IsSpecialFile(name)) throw EBackupError(beCannotWriteArchive);
  try {
    file_ = std::make_unique<TPendingFile>(name);
  } catch (const EStreamError&) {
    throw EBackupError(beCannotWriteArchive);
  }
}

void TVolumeWriter::Close() {
  if (caller_ != nullptr) return;
  std::unique_ptr<TPendingFile> file = std::move(file_);
  // Checked again at the end: a special file may have taken the name meanwhile.
  if (IsSpecialFile(file->Target())) throw EBackupError(beCannotWriteArchive);
  struct stat st {};
  try {
    file->Close();
    file->Place();
  } catch (const EStreamError&) {
    throw EBackupError(beCannotWriteArchive);
  }
  if (::lstat(file->Target().c_str(), &st) == 0) placed_.push_back({file->Target(), st.st_dev, st.st_ino});
  RemoveStaleVolumes();
}

void TVolumeWriter::RemoveStaleVolumes() {
  // A later volume begins with a segment mark; a file of that name that does
  // not is someone else's and ends the search, as does a missing volume.
  for (int volume = volume_ + 1; volume <= kMaxVolumeNumber; ++volume) {
    std::string name = VolumeFileName(archiveName_, volume);
    if (!RegularFileStartsWith(name, std::string_view(kSegmentMark, 4))) break;
    ::unlink(name.c_str());
  }
}

void TVolumeWriter::Discard() {
  file_.reset();
  // Only the very files this run placed: after a change of disk the same
  // name may be another disk's file.
  for (const TPlacedVolume& volume : placed_) {
    struct stat st {};
    if (::lstat(volume.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == volume.Device &&
        st.st_ino == volume.Inode)
      ::unlink(volume.Path.c_str());
  }
  placed_.clear();
}

void TVolumeWriter::Write(const void* bytes, int64_t count) {
  TStream& out = caller_ != nullptr ? *caller_ : file_->Stream();
  if (count != 0 && out.Write(bytes, count) != count) throw EBackupError(beCannotWriteArchive);
  position_ += count;
}

void TVolumeWriter::WriteInt32(int32_t value) {
  char bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(value));
  Write(bytes, 4);
}

void TVolumeWriter::WriteText(std::string_view text) {
  WriteInt32(static_cast<int32_t>(text.size()));
  Write(text.data(), static_cast<int64_t>(text.size()));
}

void TVolumeWriter::WriteHeader(const TArchiveHeader& header) {
  WriteText(header.Title);
  WriteInt32(header.TotalSize);
  WriteInt32(header.FileCount);
}

// ---- TVolumeReader ----

TVolumeReader::TVolumeReader(std::string archiveName, TStream* callerStream)
    : archiveName_(std::move(archiveName)), caller_(callerStream) {}

bool TVolumeReader::Exists(int volume) const {
  if (caller_ != nullptr) return volume == 1;
  return ::access(VolumeFileName(archiveName_, volume).c_str(), F_OK) == 0;
}

void TVolumeReader::Open(int volume) {
  Close();
  if (caller_ != nullptr) {
    if (volume != 1) throw EBackupError(beInvalidArchive);
    reader_ = std::make_unique<TArchiveReader>(*caller_);
    return;
  }
  try {
    file_ = OpenRegularFile(VolumeFileName(archiveName_, volume));
  } catch (const EStreamError&) {
    if (volume == 1) throw;
    throw EBackupError(beCannotReadArchive);
  }
  reader_ = std::make_unique<TArchiveReader>(*file_);
}

void TVolumeReader::Close() {
  reader_.reset();
  file_.reset();
}

}  // namespace orisonary
