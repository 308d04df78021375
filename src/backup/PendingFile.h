// A file written under a short temporary name in its target's folder and put
// in place by a rename, so the file it replaces stays whole until the new one
// is complete. Used for restored files and for archive volumes. A removal is
// the same step without a file: placing it removes what is at the target, so
// that a set of files placed together can also take one away.
//
// The temporary name is short whatever the target's ("~" + 8 random letters
// or digits + ".tmp" beside it), so a target whose name is as long as the file
// system allows still has a temporary file beside it. The file is created with
// mode 0666 and the process's umask; when it replaces a regular file, it takes
// that file's permission bits instead (a private file stays private).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Streams.h"

namespace orisonary {

class TPendingFile {
 public:
  // Raises EFCreateError when the temporary file cannot be created.
  explicit TPendingFile(std::string target);
  // A removal of Target: nothing is written, Place removes it.
  static std::unique_ptr<TPendingFile> Removal(std::string target);
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;
  // Removes the temporary file unless it was put in place, and the kept copy
  // of the replaced file unless that copy is the only one left (an Undo that
  // failed).
  ~TPendingFile();

  // REQUIRES: not yet closed, no removal.
  TFileStream& Stream() { return *stream_; }
  const std::string& Target() const { return target_; }

  // Flushes the data to the device and closes the file, which keeps its
  // temporary name. Raises EWriteError.
  void Close();
  // Closes the file when still open, renames it over the target and syncs
  // the folder; a removal removes the target (when there is one) instead.
  // Raises EWriteError when a step fails; the target is then as it was.
  void Place();

  // For a Place that may have to be taken back: keeps what is at the target
  // (a file, or a link itself) under a second temporary name beside it, as a
  // hard link, or as a copy of a regular file where the file system has no
  // links. Raises EWriteError when it cannot be kept (a folder, say).
  // REQUIRES: not placed.
  void KeepReplaced();
  // Takes a Place back: the kept file becomes the target again, or, when
  // there was none, the target is removed (a removal leaves it absent). False
  // when that failed; the kept file then stays under its temporary name.
  bool Undo();
  // Removes the kept file once the new one is there to stay.
  void DropReplaced();

 private:
  struct TRemovalTag {};
  TPendingFile(std::string target, TRemovalTag) : target_(std::move(target)), removal_(true) {}

  std::string target_;
  std::string temp_;
  std::string kept_;
  std::unique_ptr<TFileStream> stream_;
  bool removal_ = false;
  bool placed_ = false;
};

// Puts files in place in order, all of them or none: each but the last keeps
// the file it replaces (KeepReplaced) until the last is placed, and when one
// cannot be placed, those placed before it are taken back in reverse order.
// (The last needs no copy: when it fails it has changed nothing, and nothing
// after it can fail.) Returns "" when all were placed, else the reason;
// Unchanged is then false when a file could not be taken back (its target
// holds the new file, the old one stays beside it under a temporary name).
std::string PlaceTogether(const std::vector<TPendingFile*>& files, bool& unchanged);

}  // namespace orisonary
