#include "backup/PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/SafeFile.h"

namespace orisonary {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "~" + 8 letters or digits + ".tmp": 13 bytes.
std::string RandomTempName() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string name = "~";
  for (int i = 0; i < 8; ++i) name += kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return name + ".tmp";
}

// Creates a new file of a random temporary name in Folder (O_EXCL, never
// through a link); returns its descriptor, -1 with errno on failure.
int CreateTempIn(const std::string& folder, std::string& path, mode_t mode) {
  constexpr int kAttempts = 100;
  int fd = -1;
  for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
    path = folder + "/" + RandomTempName();
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

// A hard link to what is at Target (a link itself, not what it points to)
// under a random temporary name in Folder; false with errno on failure.
bool LinkTempTo(const std::string& target, const std::string& folder, std::string& path) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    path = folder + "/" + RandomTempName();
    if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, path.c_str(), 0) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Copies the regular file at Target to a new temporary file in Folder, with
// its permission bits, flushed to the device; false on failure (nothing left).
bool CopyTempOf(const std::string& target, const std::string& folder, std::string& path) {
  int in = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  int out = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) ? CreateTempIn(folder, path, 0600) : -1;
  bool copied = out >= 0;
  char buffer[65536];
  for (ssize_t n; copied && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    copied = n > 0;
    for (ssize_t done = 0; copied && done < n;) {
      ssize_t written = ::write(out, buffer + done, static_cast<size_t>(n - done));
      copied = written > 0;
      done += written;
    }
  }
  copied = copied && ::fchmod(out, st.st_mode & 0777) == 0 && ::fsync(out) == 0;
  ::close(in);
  if (out >= 0 && ::close(out) != 0) copied = false;
  if (!copied && out >= 0) ::unlink(path.c_str());
  return copied;
}

}  // namespace

TPendingFile::TPendingFile(std::string target) : target_(std::move(target)) {
  // O_EXCL: never an existing file or a link; 0666 lets the umask decide.
  int fd = CreateTempIn(FolderOf(target_), temp_, 0666);
  if (fd < 0) throw EFCreateError("Cannot create file \"" + temp_ + "\". " + std::strerror(errno));
  ::close(fd);
  try {
    stream_ = std::make_unique<TFileStream>(temp_, fmOpenReadWrite);
  } catch (...) {
    ::unlink(temp_.c_str());
    throw;
  }
}

std::unique_ptr<TPendingFile> TPendingFile::Removal(std::string target) {
  return std::unique_ptr<TPendingFile>(new TPendingFile(std::move(target), TRemovalTag{}));
}

TPendingFile::~TPendingFile() {
  stream_.reset();
  if (placed_) return;  // the kept file may be the only copy of the old one
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (!kept_.empty()) ::unlink(kept_.c_str());
}

void TPendingFile::Close() {
  if (!stream_) return;
  FinishTemporaryFile(*stream_, target_);
  stream_.reset();
}

void TPendingFile::Place() {
  Close();
  if (!removal_) {
    PlaceTemporaryFile(temp_, target_);
  } else {
    if (::unlink(target_.c_str()) != 0 && errno != ENOENT)
      throw EWriteError("Cannot remove file \"" + target_ + "\". " + std::strerror(errno));
    SyncFolderOf(target_);
  }
  placed_ = true;
}

void TPendingFile::KeepReplaced() {
  struct stat st {};
  if (::lstat(target_.c_str(), &st) != 0) {
    if (errno == ENOENT) return;  // nothing to keep: an Undo removes the target
    throw EWriteError("Cannot replace file \"" + target_ + "\". " + std::strerror(errno));
  }
  std::string folder = FolderOf(target_);
  if (LinkTempTo(target_, folder, kept_)) return;
  int linkError = errno;
  if (S_ISREG(st.st_mode) && CopyTempOf(target_, folder, kept_)) return;
  kept_.clear();
  throw EWriteError("Cannot replace file \"" + target_ + "\". " +
                    (S_ISDIR(st.st_mode) ? std::string("It is a folder") : std::strerror(linkError)));
}

bool TPendingFile::Undo() {
  if (!placed_) return true;
  bool undone = !kept_.empty() ? ::rename(kept_.c_str(), target_.c_str()) == 0
                : removal_     ? true  // nothing was there to remove
                               : ::unlink(target_.c_str()) == 0;
  if (!undone) return false;
  kept_.clear();
  placed_ = false;
  temp_.clear();  // renamed over the target, and gone with the undo
  return true;
}

void TPendingFile::DropReplaced() {
  if (kept_.empty()) return;
  ::unlink(kept_.c_str());
  kept_.clear();
}

std::string PlaceTogether(const std::vector<TPendingFile*>& files, bool& unchanged) {
  unchanged = true;
  size_t placed = 0;
  std::string reason;
  try {
    for (; placed < files.size(); ++placed) {
      if (placed + 1 < files.size()) files[placed]->KeepReplaced();
      files[placed]->Place();
    }
  } catch (const EStreamError& e) {
    reason = e.what();
  }
  if (reason.empty()) {
    for (TPendingFile* file : files) file->DropReplaced();
    return "";
  }
  while (placed > 0)
    if (!files[--placed]->Undo()) unchanged = false;
  return reason;
}

}  // namespace orisonary
