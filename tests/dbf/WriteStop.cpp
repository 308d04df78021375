#include "WriteStop.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace {

using orisonary::dbftest::WriteStopAction;

struct FileId {
  dev_t device;
  ino_t inode;
};

// The files whose writes are counted, how many may pass (-1: not armed),
// and what the next one meets.
struct WriteStopState {
  std::vector<FileId> files;
  int allowed = -1;
  int done = 0;
  WriteStopAction action = WriteStopAction::kEnd;
  std::function<void()> atStop;
  int refusing = -1;  // the file that refuses every write from the stop on
} g_stop;

// The watched file Fd writes to: its index in the files, else -1.
int Watched(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return -1;
  for (size_t i = 0; i < g_stop.files.size(); ++i)
    if (g_stop.files[i].device == st.st_dev && g_stop.files[i].inode == st.st_ino) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Every pwrite of the test program passes here; only an armed process counts.
extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const Pwrite next = reinterpret_cast<Pwrite>(::dlsym(RTLD_NEXT, "pwrite"));
  const int file = g_stop.allowed >= 0 ? Watched(fd) : -1;
  if (file >= 0) {
    if (g_stop.refusing == file) {
      errno = ENOSPC;
      return -1;
    }
    if (g_stop.done++ == g_stop.allowed) {
      if (g_stop.atStop) g_stop.atStop();
      if (g_stop.action == WriteStopAction::kEnd) ::_exit(orisonary::dbftest::kStoppedAtWrite);
      if (g_stop.action == WriteStopAction::kRefuseOnward) g_stop.refusing = file;
      errno = ENOSPC;
      return -1;
    }
  }
  return next(fd, buffer, count, offset);
}

namespace orisonary::dbftest {

void StopAtWrite(const std::vector<std::string>& paths, int allowed, WriteStopAction action,
                 std::function<void()> atStop) {
  g_stop.files.clear();
  for (const std::string& path : paths) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no file " + path);
    g_stop.files.push_back({st.st_dev, st.st_ino});
  }
  g_stop.done = 0;
  g_stop.action = action;
  g_stop.atStop = std::move(atStop);
  g_stop.refusing = -1;
  g_stop.allowed = allowed;
}

}  // namespace orisonary::dbftest
