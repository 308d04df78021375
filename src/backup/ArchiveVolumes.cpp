#include "backup/ArchiveVolumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "backup/BackupErrors.h"
#include "backup/BackupFileSystem.h"
#include "platform/ByteOrder.h"

namespace orisonary {

// ---- TVolumeWriter ----

TVolumeWriter::TVolumeWriter(std::string archiveName, TStream* callerStream, TVolumePlacement placement)
    : archiveName_(std::move(archiveName)), caller_(callerStream), placement_(placement) {}

TVolumeWriter::~TVolumeWriter() {
  if (file_ || !finished_.empty()) Discard();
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
  try {
    file->Close();
  } catch (const EStreamError&) {
    throw EBackupError(beCannotWriteArchive);
  }
  if (placement_ == vpWhenComplete) {
    finished_.push_back(std::move(file));
    return;
  }
  // Checked again at the end: a special file may have taken the name meanwhile.
  if (IsSpecialFile(file->Target())) throw EBackupError(beCannotWriteArchive);
  try {
    file->Place();
  } catch (const EStreamError&) {
    throw EBackupError(beCannotWriteArchive);
  }
  struct stat st {};
  if (::lstat(file->Target().c_str(), &st) == 0) placed_.push_back({file->Target(), st.st_dev, st.st_ino});
  RemoveStaleVolumes();
}

void TVolumeWriter::Commit() {
  if (caller_ != nullptr || placement_ != vpWhenComplete) return;
  for (const auto& volume : finished_)
    if (IsSpecialFile(volume->Target())) throw EBackupError(beCannotWriteArchive);
  std::vector<std::unique_ptr<TPendingFile>> takenAway;
  std::vector<TPendingFile*> steps;
  for (const TVolumeCommitStep& step : VolumeCommitOrder(static_cast<int>(finished_.size()), LastVolumeInPlace())) {
    if (step.Kind == TVolumeCommitStep::vcPlace) {
      steps.push_back(finished_[step.Volume - 1].get());
    } else {
      takenAway.push_back(TPendingFile::Removal(VolumeFileName(archiveName_, step.Volume)));
      steps.push_back(takenAway.back().get());
    }
  }
  bool unchanged = true;
  if (!PlaceTogether(steps, unchanged).empty()) throw EBackupError(beCannotWriteArchive);
  finished_.clear();
  RemoveStaleVolumes();
}

int TVolumeWriter::LastVolumeInPlace() const {
  int last = 1;
  while (last < kMaxVolumeNumber &&
         RegularFileStartsWith(VolumeFileName(archiveName_, last + 1), std::string_view(kSegmentMark, 4)))
    ++last;
  return last;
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
  finished_.clear();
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

std::vector<TVolumeCommitStep> VolumeCommitOrder(int newVolumes, int oldVolumes) {
  std::vector<TVolumeCommitStep> steps;
  // Names both sets use beyond the first: 2 .. shared.
  const int shared = std::min(newVolumes, oldVolumes);
  // New volumes no old one names: the previous archive never reads them.
  for (int volume = newVolumes; volume > std::max(shared, 1); --volume)
    steps.push_back({TVolumeCommitStep::vcPlace, volume});
  // The previous archive's volumes under shared names go first, so that its
  // first volume never leads into a new one ...
  for (int volume = 2; volume <= shared; ++volume) steps.push_back({TVolumeCommitStep::vcTakeAway, volume});
  steps.push_back({TVolumeCommitStep::vcPlace, 1});
  // ... and the new ones take those names only after the new first volume,
  // so it never leads into an old one.
  for (int volume = 2; volume <= shared; ++volume) steps.push_back({TVolumeCommitStep::vcPlace, volume});
  return steps;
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
