#include "WriteStop.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace orisonary::dbftest {

WriteStop& TheWriteStop() {
  static WriteStop stop;
  return stop;
}

void WriteStop::Arm(const std::vector<std::string>& paths, int allowedWrites, WriteStopAction what) {
  watched.clear();
  for (const std::string& path : paths) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no file " + path);
    watched.push_back({st.st_dev, st.st_ino});
  }
  allowed = allowedWrites;
  done = 0;
  action = what;
  refusing = -1;
}

int WriteStop::Watching(int fd) const {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return -1;
  for (size_t i = 0; i < watched.size(); ++i)
    if (watched[i].device == st.st_dev && watched[i].inode == st.st_ino) return static_cast<int>(i);
  return -1;
}

}  // namespace orisonary::dbftest

using orisonary::dbftest::TheWriteStop;
using orisonary::dbftest::WriteStopAction;

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const Pwrite next = reinterpret_cast<Pwrite>(::dlsym(RTLD_NEXT, "pwrite"));
  auto& stop = TheWriteStop();
  const int file = stop.allowed >= 0 ? stop.Watching(fd) : -1;
  if (file >= 0) {
    if (stop.refusing == file) {
      errno = ENOSPC;
      return -1;
    }
    if (stop.done++ == stop.allowed) {
      if (stop.action == WriteStopAction::kEnd) ::_exit(orisonary::dbftest::kWriteStopped);
      if (stop.action == WriteStopAction::kRefuseOnward) stop.refusing = file;
      errno = ENOSPC;
      return -1;
    }
  }
  return next(fd, buffer, count, offset);
}
