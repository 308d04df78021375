// Byte-range locks between processes on Linux: open-file-description locks
// (F_OFD_SETLK). Like the Windows handle locks they stand in for, they belong
// to the open file, not to the process: two files opened separately in one
// process conflict exactly as two processes do, and closing one descriptor
// releases only its own locks. Locks are advisory; reads and writes are never
// refused by them.
#pragma once

#include <cstdint>

namespace orisonary {

enum class TLockResult {
  Granted,
  Busy,  // another open file holds a conflicting lock
};

enum class TLockKind { Shared, Exclusive };

// Tries once to lock Length bytes at Offset. Raises EStreamError with the
// system's reason when the lock fails for any reason other than another
// holder (bad descriptor, no lock support, no lock records left).
TLockResult TryLockRange(int fd, int64_t offset, int64_t length, TLockKind kind);

// Releases the range; returns false when the system refused.
bool UnlockRange(int fd, int64_t offset, int64_t length);

// How many of the Length bytes at Offset other open files hold locks on (of
// either kind); locks of this open file do not count. Raises EStreamError
// when the system cannot answer.
int64_t CountLockedByOthers(int fd, int64_t offset, int64_t length);

}  // namespace orisonary
