#include "backup/PendingFile.h"

#include <fcntl.h>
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

}  // namespace

TPendingFile::TPendingFile(std::string target) : target_(std::move(target)) {
  std::string folder = FolderOf(target_);
  constexpr int kAttempts = 100;
  int fd = -1;
  for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
    temp_ = folder + "/" + RandomTempName();
    // O_EXCL: never an existing file or a link; 0666 lets the umask decide.
    fd = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw EFCreateError("Cannot create file \"" + temp_ + "\". " + std::strerror(errno));
  ::close(fd);
  try {
    stream_ = std::make_unique<TFileStream>(temp_, fmOpenReadWrite);
  } catch (...) {
    ::unlink(temp_.c_str());
    throw;
  }
}

TPendingFile::~TPendingFile() {
  stream_.reset();
  if (!placed_) ::unlink(temp_.c_str());
}

void TPendingFile::Close() {
  if (!stream_) return;
  FinishTemporaryFile(*stream_, target_);
  stream_.reset();
}

void TPendingFile::Place() {
  Close();
  PlaceTemporaryFile(temp_, target_);
  placed_ = true;
}

}  // namespace orisonary
