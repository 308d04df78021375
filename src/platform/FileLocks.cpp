#include "platform/FileLocks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "platform/Exceptions.h"

namespace orisonary {

namespace {

struct flock MakeLock(short type, int64_t offset, int64_t length) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required by F_OFD_*
  return lock;
}

}  // namespace

TLockResult TryLockRange(int fd, int64_t offset, int64_t length, TLockKind kind) {
  struct flock lock = MakeLock(kind == TLockKind::Exclusive ? F_WRLCK : F_RDLCK, offset, length);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return TLockResult::Granted;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return TLockResult::Busy;
    throw EStreamError(std::string("Cannot lock file range: ") + std::strerror(errno));
  }
}

bool UnlockRange(int fd, int64_t offset, int64_t length) {
  struct flock lock = MakeLock(F_UNLCK, offset, length);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace orisonary
