#include "WriteStop.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

struct FileId {
  dev_t device;
  ino_t inode;
};

// The files whose writes are counted, and how many may pass (-1: none is
// counted).
struct WriteStopState {
  std::vector<FileId> files;
  int allowed = -1;
  int done = 0;
  std::function<void()> atStop;
} g_stop;

bool Counted(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return false;
  for (const FileId& id : g_stop.files)
    if (id.device == st.st_dev && id.inode == st.st_ino) return true;
  return false;
}

}  // namespace

// Every pwrite of the test program passes here; only an armed process counts.
extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const Pwrite next = reinterpret_cast<Pwrite>(::dlsym(RTLD_NEXT, "pwrite"));
  if (g_stop.allowed >= 0 && Counted(fd)) {
    if (g_stop.done == g_stop.allowed) {
      if (g_stop.atStop) g_stop.atStop();
      ::_exit(orisonary::dbftest::kStoppedAtWrite);
    }
    ++g_stop.done;
  }
  return next(fd, buffer, count, offset);
}

namespace orisonary::dbftest {

void StopAtWrite(const std::vector<std::string>& paths, int allowed, std::function<void()> atStop) {
  g_stop.files.clear();
  for (const std::string& path : paths) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) ::_exit(3);
    g_stop.files.push_back({st.st_dev, st.st_ino});
  }
  g_stop.done = 0;
  g_stop.atStop = std::move(atStop);
  g_stop.allowed = allowed;
}

}  // namespace orisonary::dbftest
