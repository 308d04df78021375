#include "backup/ArchiveVolumes.h"

#include <unistd.h>

#include "backup/BackupErrors.h"
#include "platform/ByteOrder.h"

namespace orisonary {

// ---- TVolumeWriter ----

TVolumeWriter::TVolumeWriter(std::string archiveName, TStream* callerStream)
    : archiveName_(std::move(archiveName)), caller_(callerStream) {}

void TVolumeWriter::Open(int volume) {
  volume_ = volume;
  position_ = 0;
  if (caller_ != nullptr) return;
  try {
    file_ = std::make_unique<TSafeFileWriter>(VolumeFileName(archiveName_, volume));
  } catch (const EStreamError&) {
    throw EBackupError(beCannotWriteArchive);
  }
}

void TVolumeWriter::Close() {
  if (caller_ != nullptr) return;
  try {
    file_->Commit();
  } catch (const EStreamError&) {
    file_.reset();
    throw EBackupError(beCannotWriteArchive);
  }
  placed_.push_back(file_->Target());
  file_.reset();
}

void TVolumeWriter::Discard() {
  file_.reset();
  for (const std::string& path : placed_) ::unlink(path.c_str());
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
  file_ = std::make_unique<TFileStream>(VolumeFileName(archiveName_, volume), fmOpenRead | fmShareDenyNone);
  reader_ = std::make_unique<TArchiveReader>(*file_);
}

void TVolumeReader::Close() {
  reader_.reset();
  file_.reset();
}

}  // namespace orisonary
