#include "platform/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace orisonary {

namespace {

std::string FolderOf(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

TSafeFileWriter::TSafeFileWriter(std::string target, const std::string& suffix)
    : target_(std::move(target)) {
  std::string pattern = target_ + suffix + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    throw EFCreateError("Cannot create file \"" + pattern + "\". " + std::strerror(errno));
  ::close(fd);
  temp_.assign(name.data());
  try {
    stream_ = std::make_unique<TFileStream>(temp_, fmOpenReadWrite);
  } catch (...) {
    ::unlink(temp_.c_str());
    throw;
  }
}

TSafeFileWriter::~TSafeFileWriter() {
  stream_.reset();
  if (!committed_) ::unlink(temp_.c_str());
}

void TSafeFileWriter::Commit() {
  FinishTemporaryFile(*stream_, target_);
  stream_.reset();
  PlaceTemporaryFile(temp_, target_);
  committed_ = true;
}

void FinishTemporaryFile(TFileStream& stream, const std::string& target) {
  stream.Sync();
  // Keep the permission bits of the file being replaced (a 0600 file stays
  // 0600; set-id bits are never carried over), and only of a regular file: a
  // symbolic link in the target's place is replaced, and the mode of whatever
  // it points to is not taken over.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(stream.Handle(), st.st_mode & 0777);
}

void PlaceTemporaryFile(const std::string& temp, const std::string& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0)
    throw EWriteError("Cannot replace file \"" + target + "\". " + std::strerror(errno));
  SyncFolderOf(target);
}

void SyncFolderOf(const std::string& path) {
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void SafeWriteFile(const std::string& path, const std::string& bytes) {
  TSafeFileWriter writer(path);
  writer.Stream().WriteString(bytes);
  writer.Commit();
}

}  // namespace orisonary
