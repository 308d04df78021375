#include "dbf/DbfPagedFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <thread>

#include "dbf/DbfCommon.h"
#include "dbf/DbfStrings.h"
#include "platform/FileLocks.h"

namespace orisonary {

namespace {

// The byte whose lock stands for the open mode's sharing; above every page
// lock, whose offsets fit in 32 bits.
constexpr int64_t kSharingByte = int64_t{1} << 32;
constexpr int64_t kHighLockBase = 0xEFFFFFFE;
constexpr int64_t kCacheSize = 64 * 1024;
constexpr int64_t kFirstWindow = 4 * 1024;
constexpr int64_t kRunSize = 64 * 1024;
constexpr int64_t kFirstReserveChunk = 64 * 1024;
constexpr int64_t kPrepareAhead = 128 * 1024;

int64_t SystemPageSize() {
  static const int64_t size = std::max<int64_t>(::sysconf(_SC_PAGESIZE), 4096);
  return size;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// File systems that write a file's blocks in place: the blocks
// posix_fallocate allocated are the ones later writes fill, so a store into
// them needs no room the disk may have run out of since. Copy-on-write
// systems (btrfs, ZFS) write every change to new blocks, and unknown ones
// are taken to do the same: there the reserved room is written with pwrite,
// which reports a full disk instead of killing the process.
bool AllocatesInPlace(int fd) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// A store into the mapping that the system cannot complete raises SIGBUS in
// the storing thread instead of returning an error: a page it cannot make
// writable after all (an I/O error, or a block the file system must first
// find room for when a page written back meanwhile is stored into again), or
// room someone else cut off the file. Each store runs under a guard: the
// handler, installed for the process with the first mapping, jumps back out
// of the store when the fault lies in the guarded bytes, and the store then
// reports a write error. Preparing the pages ahead (PrepareMapped) turns the
// faults it meets into errors too, but it cannot keep a page writable: only
// the guard covers every store.
struct TStoreGuard {
  sigjmp_buf resume;
  const uint8_t* begin;
  const uint8_t* end;
};

thread_local TStoreGuard* t_storeGuard = nullptr;
struct sigaction g_previousBusAction;

// A SIGBUS that is not the guard's goes where it would have gone without
// the guard: to the action that was there before it, or, where that was the
// default, it ends the process as SIGBUS does (the default back, the signal
// raised again while the handler runs). One that was ignored stays ignored
// when it was sent; a fault cannot be ignored, and ends the process too. The
// guard stays installed in every case in which the process goes on.
void PassOnBusError(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previousBusAction;
  const bool sent = info == nullptr || info->si_code <= 0;
  if (previous.sa_handler == SIG_IGN && sent) return;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    if ((previous.sa_flags & SA_SIGINFO) != 0)
      previous.sa_sigaction(signal, info, context);
    else
      previous.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
  ::raise(SIGBUS);
  ::_exit(128 + SIGBUS);  // not reached: the default action ends the process
}

// Only a fault of the storing thread's own access is the guard's: the
// system tells a fault (si_code above 0, with the faulting address) from a
// signal sent with kill or raise (0 or below, whose address means nothing).
void OnBusError(int signal, siginfo_t* info, void* context) {
  TStoreGuard* guard = t_storeGuard;
  if (guard != nullptr && info != nullptr && info->si_code > 0) {
    const auto* at = static_cast<const uint8_t*>(info->si_addr);
    if (at >= guard->begin && at < guard->end) siglongjmp(guard->resume, 1);
  }
  PassOnBusError(signal, info, context);
}

bool InstallStoreGuard() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // SIGBUS stays unblocked while handled, so that the jump out of the
    // handler leaves the signal mask as it was without saving it at each store.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &g_previousBusAction) == 0;
  }();
  return installed;
}

}  // namespace

TPagedFile::TPagedFile(std::string fileName) : fileName_(std::move(fileName)) {}

TPagedFile::~TPagedFile() {
  try {
    TPagedFile::CloseFile();
  } catch (const Exception&) {
    // A destructor cannot report; callers that care close explicitly first.
  }
  Unmap();
}

void TPagedFile::OpenFile() {
  if (stream_) return;
  if (mode_ == opMemory) {
    stream_ = std::make_unique<TMemoryStream>();
  } else {
    OpenStream();
  }
  knownSize_ = stream_->Size();
  countStale_ = true;
  sharedAccess_ = mode_ == opCreateShared || mode_ == opOpenShared;
  reserving_ = reservedAppends_ && CanCache();
  mapInPlace_ = reserving_ && AllocatesInPlace(FileHandle());
  allocated_ = knownSize_;
  reserveStep_ = kFirstReserveChunk;
}

void TPagedFile::OpenStream() {
  bool exists = FileExists(fileName_);
  if (!exists && autoCreate_) {
    if (mode_ == opOpenExclusive) mode_ = opCreateExclusive;
    if (mode_ == opOpenShared || mode_ == opReadOnly) mode_ = opCreateShared;
  }
  if (!exists) {
    if (!CreatesFile()) throw Exception(FormatDbfMessage(STRING_FILE_NOT_FOUND, fileName_.c_str()));
    TFileStream created(fileName_, fmCreate);
  }
  stream_ = std::make_unique<TFileStream>(fileName_, mode_ == opReadOnly ? fmOpenRead : fmOpenReadWrite);
  try {
    LockSharing();
    // Emptied only once the sharing lock says no one else may write to it.
    if (CreatesFile()) stream_->SetSize(0);
  } catch (...) {
    stream_.reset();
    throw;
  }
}

void TPagedFile::LockSharing() {
  if (mode_ == opReadOnly) return;
  bool exclusive = mode_ == opCreateExclusive || mode_ == opOpenExclusive;
  TLockResult result =
      TryLockRange(FileHandle(), kSharingByte, 1, exclusive ? TLockKind::Exclusive : TLockKind::Shared);
  if (result != TLockResult::Granted) throw EFOpenError(FormatDbfMessage(STRING_SHARING_VIOLATION, fileName_.c_str()));
}

int TPagedFile::FileHandle() const { return static_cast<TFileStream*>(stream_.get())->Handle(); }

std::pair<uint64_t, uint64_t> TPagedFile::FileIdentity() const {
  struct stat st;
  if (!stream_ || mode_ == opMemory || ::fstat(FileHandle(), &st) != 0) return {0, 0};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

void TPagedFile::CloseFile() {
  if (!stream_) return;
  FlushHeader();
  FlushRun();
  EndReservation();
  stream_.reset();  // closing the descriptor drops its locks
  heldPages_.clear();
  cacheLength_ = 0;
  cache_ = std::vector<uint8_t>();
  run_ = std::vector<uint8_t>();
}

void TPagedFile::RequireExclusive() const {
  if (mode_ != opMemory && mode_ != opCreateExclusive && mode_ != opOpenExclusive)
    throw EDbfError(STRING_NEED_EXCLUSIVE_ACCESS);
}

void TPagedFile::ForceExclusive() {
  // Already exclusive: reopening would only lose a memory table's contents.
  if (savedMode_ != 0 || mode_ == opMemory || mode_ == opCreateExclusive || mode_ == opOpenExclusive) return;
  savedMode_ = mode_;
  TPagedFile::CloseFile();
  mode_ = opOpenExclusive;
  try {
    TPagedFile::OpenFile();
  } catch (const EFOpenError&) {
    ReleaseExclusive();
  }
}

void TPagedFile::ReleaseExclusive() {
  if (savedMode_ == 0) return;
  TPagedFile::CloseFile();
  mode_ = static_cast<TPagedFileMode>(savedMode_);
  savedMode_ = 0;
  TPagedFile::OpenFile();
}

void TPagedFile::SetHeaderOffset(int32_t value) {
  if (value == headerOffset_) return;
  FlushHeader();
  headerOffset_ = value;
  countStale_ = true;
}

void TPagedFile::SetRecordSize(int32_t value) {
  if (value == recordSize_) return;
  recordSize_ = pageSize_ = value;
  countStale_ = true;
  pagesPerRecord_ = pageSize_ > 0 ? recordSize_ / pageSize_ : 0;
}

void TPagedFile::SetPageSize(int32_t value) {
  pageSize_ = value;
  countStale_ = true;
  pagesPerRecord_ = pageSize_ > 0 ? recordSize_ / pageSize_ : 0;
}

void TPagedFile::SetHeaderSize(int32_t value) {
  if (value == headerSize_) return;
  FlushHeader();
  headerSize_ = std::max(value, 0);
  header_.assign(static_cast<size_t>(headerSize_), 0);
  countStale_ = true;
  ReadHeader();
}

void TPagedFile::SetPagesAfterHeader(bool value) {
  if (value == pagesAfterHeader_) return;
  pagesAfterHeader_ = value;
  countStale_ = true;
}

int64_t TPagedFile::PageOffset(int32_t pageNo) const {
  if (!pagesAfterHeader_) return int64_t{pageNo} * pageSize_;
  if (pageNo == 0) return 0;
  return int64_t{headerOffset_} + headerSize_ + (int64_t{pageNo} - 1) * pageSize_;
}

void TPagedFile::SeekToPage(int32_t pageNo) { position_ = PageOffset(pageNo); }

int64_t TPagedFile::FileLength() {
  if (!stream_) return 0;
  if (reserving_) return knownSize_;
  const int64_t length = stream_->Size();
  return runLength_ > 0 ? std::max(length, runStart_ + runLength_) : length;
}

int64_t TPagedFile::RoomEnd() {
  if (!stream_) return 0;
  return std::max({stream_->Size(), FileLength(), allocated_});
}

int64_t TPagedFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (!stream_ || count <= 0 || offset < 0) return 0;
  if (mode_ == opMemory) {
    stream_->Seek(offset, soBeginning);
    return stream_->Read(buffer, count);
  }
  if (CanCache() && count <= kCacheSize / 4) return ReadThroughCache(offset, buffer, count);
  return ReadFromFile(offset, buffer, count);
}

int64_t TPagedFile::ReadAtUncached(int64_t offset, void* buffer, int64_t count) {
  if (!stream_ || count <= 0 || offset < 0) return 0;
  if (mode_ == opMemory) return ReadAt(offset, buffer, count);
  return ReadFromFile(offset, buffer, count);
}

int64_t TPagedFile::ReadThroughCache(int64_t offset, void* buffer, int64_t count) {
  // A record just appended is read back from the run, without a read.
  if (offset >= runStart_ && offset + count <= runStart_ + runLength_) {
    std::memcpy(buffer, run_.data() + (offset - runStart_), static_cast<size_t>(count));
    return count;
  }
  if (offset < cacheStart_ || offset + count > cacheStart_ + cacheLength_) {
    // A read that goes on where the window ends doubles the window, up to
    // its size; any other starts again from the smallest, so that records
    // sought at random do not each read a whole window.
    const bool onward = cacheLength_ > 0 && offset >= cacheStart_ && offset <= cacheStart_ + cacheLength_;
    cacheWindow_ = onward ? std::min(cacheWindow_ * 2, kCacheSize) : kFirstWindow;
    cache_.resize(kCacheSize);
    cacheLength_ = 0;  // stays empty if the read fails
    cacheLength_ = ReadFromFile(offset, cache_.data(), std::max(cacheWindow_, count));
    cacheStart_ = offset;
  }
  int64_t available = std::clamp<int64_t>(cacheStart_ + cacheLength_ - offset, 0, count);
  std::memcpy(buffer, cache_.data() + (offset - cacheStart_), static_cast<size_t>(available));
  return available;
}

int64_t TPagedFile::ReadFromFile(int64_t offset, void* buffer, int64_t count) {
  // Reserved room past the written length is not the file's.
  if (reserving_) count = std::clamp<int64_t>(knownSize_ - offset, 0, count);
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(FileHandle(), out + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError("Cannot read file \"" + fileName_ + "\". " + std::strerror(errno));
    }
    done += n;
  }
  if (runLength_ > 0) {
    // The run's bytes stand over the file's; the file reaches at least to the
    // run's end, with zeros in any gap between its end and the run.
    const int64_t end = std::min(offset + count, runStart_ + runLength_);
    if (end > offset + done) {
      std::memset(out + done, 0, static_cast<size_t>(end - offset - done));
      done = end - offset;
    }
    const int64_t from = std::max(offset, runStart_);
    if (from < end)
      std::memcpy(out + (from - offset), run_.data() + (from - runStart_), static_cast<size_t>(end - from));
  }
  return done;
}

void TPagedFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  // A read-only file takes no writes; the repairs opening makes stay in memory.
  if (!stream_ || count <= 0 || mode_ == opReadOnly) return;
  BeforeWrite(offset, count);
  if (mode_ == opMemory) {
    stream_->Seek(offset, soBeginning);
    stream_->WriteBuffer(buffer, count);
  } else if (CanCache()) {
    // A run left by a failed gathering goes first, so that it never lands
    // over this write later.
    try {
      if (reserving_) {
        // What was written lies within the room allocated; a mapping covers
        // that room up to its very end, no further (a store past the blocks
        // allocated could meet a hole); no run gathers, since a run reaches
        // the file past the reservation's checks.
        CheckInvariant(knownSize_ <= allocated_, "the known size lies past the room allocated");
        CheckInvariant(!map_ || mapStart_ + mapLength_ == allocated_,
                       "the mapping does not end where the room allocated does");
        CheckInvariant(gathering_ == 0 && runLength_ == 0, "writes gather while appends are reserved");
        const int64_t end = offset + count;
        if (end > allocated_) Reserve(offset, end);
        if (map_ && offset >= mapStart_ && end <= mapStart_ + mapLength_ && (end <= mapReady_ || PrepareMapped(end))) {
          if (!StoreMapped(map_ + (offset - mapStart_), static_cast<const uint8_t*>(buffer), count)) {
            // Whatever the fault was, the mapping is not used again: pwrite
            // reports what the system refuses.
            Unmap();
            mapAllowed_ = false;
            throw EWriteError(FormatDbfMessage(STRING_CANNOT_WRITE, fileName_.c_str(), std::strerror(EIO)));
          }
        } else {
          WriteToFile(offset, buffer, count);
        }
      } else {
        if (gathering_ == 0) FlushRun();
        if (gathering_ == 0 || !GatherWrite(offset, buffer, count)) WriteToFile(offset, buffer, count);
      }
    } catch (...) {
      cacheLength_ = 0;  // the file may hold part of the write
      throw;
    }
    PatchCache(offset, buffer, count);
  } else {
    WriteToFile(offset, buffer, count);
  }
  if (offset + count > knownSize_) {
    knownSize_ = offset + count;
    countStale_ = true;
  }
}

void TPagedFile::CheckInvariant(bool holds, const char* what) const {
  if (!holds) throw EAssertionFailed(FormatDbfMessage(STRING_PAGED_FILE_BROKEN, what, fileName_.c_str()));
}

// A store into the mapping is not one step as a pwrite is: a process killed
// in the middle of it leaves the bytes stored so far. The first byte (a
// record's deletion flag, never 0 in a record) goes last, so that a record
// cut short at the end of the file still starts with the 0 of the reserved
// room, and an open does not take it for a record. False when the system
// could not complete the store (see TStoreGuard).
bool TPagedFile::StoreMapped(uint8_t* to, const uint8_t* from, int64_t count) {
  TStoreGuard guard;
  guard.begin = to;
  guard.end = to + count;
  if (sigsetjmp(guard.resume, 0) != 0) {
    t_storeGuard = nullptr;
    return false;
  }
  t_storeGuard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to + 1, from + 1, static_cast<size_t>(count - 1));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  *static_cast<volatile uint8_t*>(to) = from[0];
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_storeGuard = nullptr;
  return true;
}

void TPagedFile::WriteToFile(int64_t offset, const void* buffer, int64_t count) {
  const char* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(FileHandle(), in + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EWriteError(FormatDbfMessage(STRING_CANNOT_WRITE, fileName_.c_str(), std::strerror(n < 0 ? errno : ENOSPC)));
    done += n;
  }
}

// The window stays a copy of the file's bytes: a write updates the part it
// covers, and one that starts inside the window or at its end extends it;
// when the window has no room left it starts afresh at the write.
void TPagedFile::PatchCache(int64_t offset, const void* buffer, int64_t count) {
  const int64_t windowEnd = cacheStart_ + cacheLength_;
  const int64_t end = offset + count;
  if (cache_.size() == static_cast<size_t>(kCacheSize) && offset >= cacheStart_ && offset <= windowEnd &&
      end > windowEnd) {
    if (end - cacheStart_ > kCacheSize) {
      if (count > kCacheSize) {
        cacheLength_ = std::max<int64_t>(offset - cacheStart_, 0);
        return;
      }
      cacheStart_ = offset;
    }
    std::memcpy(cache_.data() + (offset - cacheStart_), buffer, static_cast<size_t>(count));
    cacheLength_ = end - cacheStart_;
    return;
  }
  const int64_t from = std::max(offset, cacheStart_);
  const int64_t to = std::min(end, windowEnd);
  if (from < to)
    std::memcpy(cache_.data() + (from - cacheStart_), static_cast<const char*>(buffer) + (from - offset),
                static_cast<size_t>(to - from));
}

// Adds the write to the run when it starts inside the run or at its end and
// the run has room; otherwise the run goes to the file first and a small
// write starts a new one. False: the caller writes it to the file itself.
bool TPagedFile::GatherWrite(int64_t offset, const void* buffer, int64_t count) {
  const bool joins = runLength_ > 0 && offset >= runStart_ && offset <= runStart_ + runLength_ &&
                     offset + count - runStart_ <= kRunSize;
  if (!joins) {
    FlushRun();
    if (count > kRunSize / 4) return false;
    runStart_ = offset;
  }
  if (run_.size() < static_cast<size_t>(kRunSize)) run_.resize(static_cast<size_t>(kRunSize));
  std::memcpy(run_.data() + (offset - runStart_), buffer, static_cast<size_t>(count));
  runLength_ = std::max(runLength_, offset + count - runStart_);
  return true;
}

// A write that fails keeps the run: reads still see its bytes, no later
// write lands until it is written, and closing tries it again (and reports).
void TPagedFile::FlushRun() {
  if (runLength_ == 0) return;
  WriteToFile(runStart_, run_.data(), runLength_);
  runLength_ = 0;
}

void TPagedFile::GatherWrites(const std::function<void()>& body) {
  if (!CanCache() || !stream_ || reserving_) {
    body();
    return;
  }
  ++gathering_;
  try {
    body();
  } catch (...) {
    if (--gathering_ == 0) {
      try {
        FlushRun();
      } catch (const Exception&) {
        // The first failure is the one reported; the run stays for the close.
      }
    }
    throw;
  }
  if (--gathering_ == 0) FlushRun();
}

int32_t TPagedFile::ReadRecord(int32_t pageNo, void* buffer) {
  SeekToPage(pageNo);
  int64_t n = ReadAt(position_, buffer, recordSize_);
  // The part of a page beyond the end of the file reads as zeros, never as
  // what the buffer held before.
  if (n < recordSize_) std::memset(static_cast<char*>(buffer) + n, 0, static_cast<size_t>(recordSize_ - n));
  position_ += n;
  return static_cast<int32_t>(n);
}

void TPagedFile::WriteRecord(int32_t pageNo, const void* buffer) {
  SeekToPage(pageNo);
  WriteAt(position_, buffer, recordSize_);
  position_ += recordSize_;
}

uint8_t TPagedFile::ReadByte() {
  uint8_t value = 0;
  position_ += ReadAt(position_, &value, 1);
  return value;
}

void TPagedFile::WriteByte(uint8_t value) {
  WriteAt(position_, &value, 1);
  ++position_;
}

void TPagedFile::ReadHeader() {
  FlushHeader();
  if (headerSize_ == 0) return;
  int64_t available = std::clamp<int64_t>(FileLength() - headerOffset_, 0, headerSize_);
  int64_t n = available > 0 ? ReadAt(headerOffset_, header_.data(), available) : 0;
  std::fill(header_.begin() + n, header_.end(), 0);
}

void TPagedFile::FlushHeader() {
  if (!headerDirty_) return;
  WriteAt(headerOffset_, header_.data(), headerSize_);
  headerDirty_ = false;
}

void TPagedFile::WriteHeader() {
  headerDirty_ = true;
  if (!sharedAccess_) return;
  try {
    FlushHeader();
  } catch (...) {
    // Never written later: by then other openers may have written theirs,
    // which the next read of the header takes.
    headerDirty_ = false;
    throw;
  }
}

int32_t TPagedFile::GetRecordCount() {
  if (!stream_) return 0;
  if (sharedAccess_) {
    int64_t length = FileLength();
    if (length != knownSize_) {
      knownSize_ = length;
      countStale_ = true;
    }
  }
  if (countStale_) {
    int64_t count = 0;
    if (pageSize_ > 0)
      count = (pagesAfterHeader_ ? knownSize_ - headerSize_ - headerOffset_ : knownSize_) / pageSize_;
    recordCount_ = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
    countStale_ = false;
  }
  return recordCount_;
}

void TPagedFile::SetRecordCount(int32_t count) {
  if (count == GetRecordCount()) return;
  SetLength((pagesAfterHeader_ ? int64_t{headerSize_} + headerOffset_ : 0) + int64_t{count} * pageSize_);
  recordCount_ = count;
  countStale_ = false;
}

void TPagedFile::CutTo(int64_t length) {
  if (stream_ && mode_ != opReadOnly && length >= 0 && length < FileLength()) SetLength(length);
}

void TPagedFile::SetLength(int64_t length) {
  knownSize_ = length;
  countStale_ = true;
  cacheLength_ = 0;
  FlushRun();
  if (mode_ == opReadOnly) return;
  Unmap();
  allocated_ = knownSize_;
  reserveStep_ = kFirstReserveChunk;
  stream_->SetSize(knownSize_);
}

void TPagedFile::AllocateRoom(int64_t offset, int64_t count) {
  if (!stream_ || mode_ == opMemory || mode_ == opReadOnly || offset < 0 || count <= 0) return;
  const int result = ::posix_fallocate(FileHandle(), static_cast<off_t>(offset), static_cast<off_t>(count));
  if (result != 0) throw EWriteError(FormatDbfMessage(STRING_CANNOT_WRITE, fileName_.c_str(), std::strerror(result)));
}

void TPagedFile::ReserveFor(int64_t offset, int64_t count) {
  if (reserving_ && stream_ && offset >= 0 && count >= 0 && offset + count + 1 > allocated_)
    Reserve(offset, offset + count + 1);
}

// Allocates the file's blocks up to at least End: a chunk past the room
// reserved so far (doubling from call to call, up to its cap, which leaves
// room for a closing mark too) or, when the file system refuses that much,
// just End. The allocation starts at the page of Offset, below which nothing
// is mapped, so that no hole of the file (left by another writer) lies under
// the mapping. The file is never extended without its blocks: a store into a
// hole on a full disk would kill the process instead of failing.
void TPagedFile::Reserve(int64_t offset, int64_t end) {
  const int64_t page = SystemPageSize();
  const int64_t from = std::min(offset / page * page, allocated_);
  const int64_t chunkEnd = (std::max(end, allocated_ + reserveStep_) + page - 1) / page * page;
  int result = ::posix_fallocate(FileHandle(), static_cast<off_t>(from), static_cast<off_t>(chunkEnd - from));
  int64_t reserved = chunkEnd;
  if (result != 0 && chunkEnd > end) {
    result = ::posix_fallocate(FileHandle(), static_cast<off_t>(from), static_cast<off_t>(end - from));
    reserved = end;
  }
  if (result != 0) throw EWriteError(FormatDbfMessage(STRING_CANNOT_WRITE, fileName_.c_str(), std::strerror(result)));
  allocated_ = std::max(allocated_, reserved);
  reserveStep_ = std::min(reserveStep_ * 2, kMaxReserveChunk);
  MapReserved(offset);
}

// Maps the room from the page of Offset to the allocated end; the mapping
// never reaches past the blocks allocated, so a store into it never meets a
// hole or the end of the file. Only on file systems that fill the blocks
// allocated, and only with the guard that turns a failed store into an error.
void TPagedFile::MapReserved(int64_t offset) {
  Unmap();
  if (!mapAllowed_ || !mapInPlace_ || !InstallStoreGuard()) return;
  const int64_t page = SystemPageSize();
  const int64_t start = offset / page * page;
  if (start >= allocated_) return;
  void* map = ::mmap(nullptr, static_cast<size_t>(allocated_ - start), PROT_READ | PROT_WRITE, MAP_SHARED,
                     FileHandle(), static_cast<off_t>(start));
  if (map == MAP_FAILED) {
    mapAllowed_ = false;  // written with pwrite from here on
    return;
  }
  map_ = static_cast<uint8_t*>(map);
  mapStart_ = mapReady_ = start;
  mapLength_ = allocated_ - start;
}

// Makes the mapped pages up to a little past End writable in one call, so
// that appends do not stop at every new page for the system to make it so.
// Only a stretch ahead of the writes is done (the pages are marked changed,
// and those past the last record are cut off again at the close). Where the
// system does not offer it, each page is made writable when first written.
// False when the system could not make them writable (a page it could not
// read, say): a store there would kill the process, so the mapping goes and
// the writes go on with pwrite, which reports such a failure.
bool TPagedFile::PrepareMapped(int64_t end) {
  const int64_t page = SystemPageSize();
  const int64_t from = std::max(mapReady_, mapStart_) / page * page;
  const int64_t to = std::min(mapStart_ + mapLength_, (end + kPrepareAhead + page - 1) / page * page);
  mapReady_ = to;
  if (!prepareMapped_ || from >= to) return true;
  if (::madvise(map_ + (from - mapStart_), static_cast<size_t>(to - from), MADV_POPULATE_WRITE) == 0) return true;
  if (errno == EINVAL) {  // not offered by this system
    prepareMapped_ = false;
    return true;
  }
  Unmap();
  mapAllowed_ = false;
  return false;
}

void TPagedFile::Unmap() {
  if (!map_) return;
  ::munmap(map_, static_cast<size_t>(mapLength_));
  map_ = nullptr;
  mapStart_ = mapLength_ = mapReady_ = 0;
}

void TPagedFile::EndReservation() {
  if (!reserving_) return;
  Unmap();
  // Also cuts room a refused reservation may have added in part.
  if (stream_->Size() > knownSize_) stream_->SetSize(knownSize_);
  allocated_ = knownSize_;
}

int64_t TPagedFile::LockOffset(int32_t pageNo, int64_t& length) const {
  if (highLockOffsets_) {
    length = 1;
    return kHighLockBase - pageNo;
  }
  length = std::max(recordSize_, 1);
  return PageOffset(pageNo);
}

void TPagedFile::RepairHeader(const std::function<void()>& repair) {
  if (mode_ == opReadOnly) {
    repair();
    return;
  }
  if (!sharedAccess_) {
    repair();
    WriteHeader();
    return;
  }
  LockPage(0, true);
  try {
    ReadHeader();
    repair();
    WriteHeader();
  } catch (...) {
    UnlockPage(0);
    throw;
  }
  UnlockPage(0);
}

bool TPagedFile::LockPage(int32_t pageNo, bool wait) {
  if (!sharedAccess_) return true;
  if (pageNo < 0 || heldPages_.count(pageNo) != 0) return false;
  int64_t length = 0;
  int64_t offset = LockOffset(pageNo, length);
  if (!LockRange(offset, length, wait)) return false;
  heldPages_.insert(pageNo);
  return true;
}

bool TPagedFile::LockRange(int64_t offset, int64_t length, bool wait) {
  for (;;) {
    TLockResult result;
    try {
      result = TryLockRange(FileHandle(), offset, length, TLockKind::Exclusive);
    } catch (const EStreamError& e) {
      throw EDbfError(FormatDbfMessage(STRING_LOCK_FAILED, fileName_.c_str(), e.what()));
    }
    if (result == TLockResult::Granted) return true;
    if (!wait) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TPagedFile::LockByte(int64_t offset, bool wait) { return !sharedAccess_ || LockRange(offset, 1, wait); }

void TPagedFile::UnlockByte(int64_t offset) {
  if (sharedAccess_) UnlockRange(FileHandle(), offset, 1);
}

int64_t TPagedFile::CountLockedByOthers(int64_t offset, int64_t length) {
  if (!sharedAccess_ || !stream_) return 0;
  try {
    return orisonary::CountLockedByOthers(FileHandle(), offset, length);
  } catch (const EStreamError& e) {
    throw EDbfError(FormatDbfMessage(STRING_LOCK_FAILED, fileName_.c_str(), e.what()));
  }
}

bool TPagedFile::UnlockPage(int32_t pageNo) {
  if (!sharedAccess_) return true;
  if (heldPages_.erase(pageNo) == 0) return false;
  int64_t length = 0;
  int64_t offset = LockOffset(pageNo, length);
  return UnlockRange(FileHandle(), offset, length);
}

}  // namespace orisonary
