// A file written under a short temporary name in its target's folder and put
// in place by a rename, so the file it replaces stays whole until the new one
// is complete. Used for restored files and for archive volumes.
//
// The temporary name is short whatever the target's ("~" + 8 random letters
// or digits + ".tmp" beside it), so a target whose name is as long as the file
// system allows still has a temporary file beside it. The file is created with
// mode 0666 and the process's umask; when it replaces a regular file, it takes
// that file's permission bits instead (a private file stays private).
#pragma once

#include <memory>
#include <string>

#include "platform/Streams.h"

namespace orisonary {

class TPendingFile {
 public:
  // Raises EFCreateError when the temporary file cannot be created.
  explicit TPendingFile(std::string target);
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;
  // Removes the temporary file unless it was put in place.
  ~TPendingFile();

  // REQUIRES: not yet closed.
  TFileStream& Stream() { return *stream_; }
  const std::string& Target() const { return target_; }

  // Flushes the data to the device and closes the file, which keeps its
  // temporary name. Raises EWriteError.
  void Close();
  // Closes the file when still open, renames it over the target and syncs
  // the folder. Raises EWriteError when a step fails; the target is then as
  // it was.
  void Place();

 private:
  std::string target_;
  std::string temp_;
  std::unique_ptr<TFileStream> stream_;
  bool placed_ = false;
};

}  // namespace orisonary
