#include "platform/FileLocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>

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

int64_t CountLockedByOthers(int fd, int64_t offset, int64_t length) {
  // A query answers one lock that an exclusive lock over the range would
  // meet, not necessarily the first: its bytes count, and the parts of the
  // range before and after it are asked again.
  int64_t held = 0;
  std::vector<std::pair<int64_t, int64_t>> ranges{{offset, offset + length}};
  while (!ranges.empty()) {
    const auto [from, to] = ranges.back();
    ranges.pop_back();
    if (from >= to) continue;
    struct flock lock = MakeLock(F_WRLCK, from, to - from);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) {
      if (errno == EINTR) {
        ranges.emplace_back(from, to);
        continue;
      }
      throw EStreamError(std::string("Cannot test file range locks: ") + std::strerror(errno));
    }
    if (lock.l_type == F_UNLCK) continue;
    const int64_t start = std::max<int64_t>(lock.l_start, from);
    const int64_t end = lock.l_len == 0 ? to : std::min<int64_t>(int64_t{lock.l_start} + lock.l_len, to);
    if (start >= end) continue;  // not within the range asked: nothing more to learn
    held += end - start;
    ranges.emplace_back(from, start);
    ranges.emplace_back(end, to);
  }
  return held;
}

bool UnlockRange(int fd, int64_t offset, int64_t length) {
  struct flock lock = MakeLock(F_UNLCK, offset, length);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace orisonary
