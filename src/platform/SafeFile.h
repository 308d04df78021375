// Replacing a file without ever losing the old one.
//
// TSafeFileWriter writes into a fresh temporary file in the target's folder
// (same file system, so the rename is atomic), and Commit() flushes it to the
// device, renames it over the target and syncs the folder. Until Commit()
// returns, the target is untouched; if the writer is destroyed without a
// commit, or any step fails, the temporary file is removed and the target
// stays byte-identical.
#pragma once

#include <memory>
#include <string>

#include "platform/Streams.h"

namespace orisonary {

class TSafeFileWriter {
 public:
  // Raises EFCreateError when the temporary file cannot be created.
  // Suffix is inserted in the temporary name (e.g. ".$$$").
  explicit TSafeFileWriter(std::string target, const std::string& suffix = ".tmp");
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;
  ~TSafeFileWriter();

  TStream& Stream() { return *stream_; }
  const std::string& TempName() const { return temp_; }
  const std::string& Target() const { return target_; }

  // Flushes, renames over the target and syncs the folder. Raises EWriteError
  // when a step fails; the target is then as it was.
  // REQUIRES: not yet committed.
  void Commit();

 private:
  std::string target_;
  std::string temp_;
  std::unique_ptr<TFileStream> stream_;
  bool committed_ = false;
};

// Writes Bytes to Path through a TSafeFileWriter.
void SafeWriteFile(const std::string& path, const std::string& bytes);

// The two halves of Commit, for writers that place several files together:
// flush a written temporary file to the device and give it the permission
// bits of the regular file it will replace; then rename it over Target and
// sync the folder (EWriteError when the rename fails).
void FinishTemporaryFile(TFileStream& stream, const std::string& target);
void PlaceTemporaryFile(const std::string& temp, const std::string& target);
// Flushes the entries of the folder holding Path (a rename or a removal in
// it) to the device.
void SyncFolderOf(const std::string& path);

}  // namespace orisonary
