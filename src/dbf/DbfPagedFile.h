// TPagedFile: the base of the dBase table, memo and index files. A file is a
// header (kept in a buffer) followed by numbered pages of a fixed size; pages
// are read and written in place. The open mode decides what other openers may
// do, and pages can be locked against other openers of the same file.
//
// Sharing on Linux: every file object holds its own open file description, so
// two objects in one process behave as two processes. The modes' sharing is
// kept with an open-file-description lock on one sentinel byte at offset
// 2^32 (beyond every page lock): the exclusive modes take it exclusively, the
// shared modes take it shared, read-only takes nothing. Thus an exclusive open
// excludes every other writer, shared openers coexist, and readers are always
// let in, as the mode table requires.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Streams.h"

namespace orisonary {

enum TPagedFileMode : uint8_t {
  opMemory = 1,           // a private memory stream, nothing on disk
  opCreateExclusive = 2,  // create; others may only read
  opOpenExclusive = 3,    // open;   others may only read
  opCreateShared = 4,     // create; others may read and write
  opOpenShared = 5,       // open;   others may read and write
  opReadOnly = 6,         // read;   others may read and write
};

class TPagedFile {
 public:
  explicit TPagedFile(std::string fileName);
  virtual ~TPagedFile();
  TPagedFile(const TPagedFile&) = delete;
  TPagedFile& operator=(const TPagedFile&) = delete;

  // Opens the stream in Mode (nothing when open). Raises Exception
  // "Open: file not found: ..." for a missing file the mode may not create,
  // EFOpenError when the file cannot be opened or its sharing forbids it.
  void OpenFile();
  virtual void CloseFile();
  bool IsFileOpen() const { return stream_ != nullptr; }
  bool CreatesFile() const { return mode_ == opMemory || mode_ == opCreateExclusive || mode_ == opCreateShared; }
  // Raises EDbfError "Exclusive access is required ..." unless the mode is 1, 2 or 3.
  void RequireExclusive() const;
  virtual void ForceExclusive();
  virtual void ReleaseExclusive();

  virtual void SetHeaderOffset(int32_t value);
  virtual void SetRecordSize(int32_t value);
  virtual void SetHeaderSize(int32_t value);
  virtual void SetPagesAfterHeader(bool value);
  void SetPageSize(int32_t value);

  int64_t PageOffset(int32_t pageNo) const;
  void SeekToPage(int32_t pageNo);
  // Reads RecordSize bytes of the page; bytes beyond the end of the file read
  // as zeros. Returns the number of bytes the file held.
  virtual int32_t ReadRecord(int32_t pageNo, void* buffer);
  virtual void WriteRecord(int32_t pageNo, const void* buffer);
  void ReadHeader();
  virtual void WriteHeader();
  void FlushHeader();
  // The header buffer holds what the file holds again (a change to it was
  // taken back): nothing is written for it.
  void MarkHeaderWritten() { headerDirty_ = false; }
  // Applies Repair to the header and lets it reach the file: with shared
  // access at once, under the header lock, to a header read afresh (so what
  // other openers wrote meanwhile is kept; Repair must recompute from it);
  // in exclusive use when the header is next flushed. A read-only file keeps
  // the repair in memory.
  void RepairHeader(const std::function<void()>& repair);
  // Nothing waits in the base outside GatherWrites; index files write the
  // nodes they hold here.
  virtual void Flush() { FlushRun(); }
  // Runs Body with the writes that follow one another gathered into larger
  // writes (exclusive modes, without reserved appends, only); all of them
  // reach the file before it returns, also when Body fails. Only for one
  // call that writes many pages (an index build): every other write reaches
  // the file when it is made.
  void GatherWrites(const std::function<void()>& body);

  int32_t GetRecordCount();
  void SetRecordCount(int32_t count);

  uint8_t ReadByte();
  void WriteByte(uint8_t value);
  // Bytes at a file offset; ReadAt returns how many the file held.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
  // ReadAt without the read-ahead window (for callers that cache themselves).
  int64_t ReadAtUncached(int64_t offset, void* buffer, int64_t count);
  void WriteAt(int64_t offset, const void* buffer, int64_t count);
  // The file's length; while appends are reserved (below), the length of
  // what was written, not of the room reserved after it.
  int64_t FileLength();
  // Where the file's bytes end, on disk or yet to be written, reserved room
  // included: nothing a change writes may start past it.
  int64_t RoomEnd();

  // Reserved appends, for the table file in the exclusive modes, where no
  // other opener writes (and for index files, without the mapping): the
  // file grows ahead of its last write in chunks whose blocks are allocated
  // at once (posix_fallocate; never a hole), so that a write into that room
  // never needs room the disk may have run out of. On file systems that
  // write blocks in place (ext2/3/4, xfs, tmpfs) the writes into that room
  // are stores into a shared mapping of it; elsewhere (copy-on-write or
  // unknown systems, where a store could still meet a full disk and kill
  // the process) they are pwrites. A store is in the system's cache the
  // moment it is made, as a pwrite is: it outlives the process, and other
  // processes read it at once. A store the system cannot complete all the
  // same (an I/O error, room cut off by someone else) raises EWriteError and
  // ends the mapping. Every write past the room reserves a chunk first; a
  // refused reservation raises EWriteError before anything is written. Where
  // the file cannot be mapped the writes go to the reserved room with
  // pwrite. The file's length (FileLength, the page count) is that of what
  // was written; closing, SetRecordCount and leaving the mode cut the file
  // back to it. An opener that ends without closing leaves zero bytes after
  // its last write, at most kMaxReservedTail of them.
  void SetReservedAppends(bool value) { reservedAppends_ = value; }
  bool ReservesAppends() const { return reserving_; }
  // False: the reserved room is written with pwrite, as where the file
  // cannot be mapped (a failed mapping turns it off for the object).
  void SetMapReserved(bool value) { mapAllowed_ = value; }
  // Reserves room for Count bytes at Offset and for a closing mark of one
  // byte after them, so that a write there cannot fail for want of room;
  // nothing unless appends are reserved.
  void ReserveFor(int64_t offset, int64_t count);
  // Without reserved appends: allocates the file's blocks for Count bytes at
  // Offset before anything is written there, extending the file when they
  // lie past its end (zeros). Raises EWriteError when the file system
  // refuses; the file may then have grown in part (CutTo takes it back).
  void AllocateRoom(int64_t offset, int64_t count);
  // Cuts the file to Length bytes when it is longer: takes back an append
  // that failed, or room it did not use.
  void CutTo(int64_t length);
  static constexpr int64_t kMaxReserveChunk = 32 * 1024 * 1024;
  static constexpr int64_t kMaxReservedTail = kMaxReserveChunk + 64 * 1024;

  // Locks page PageNo against other openers (shared access only; otherwise
  // true at once). Without Wait a held page gives false at once; with Wait
  // the call sleeps 10 ms between tries while another opener holds it. A page
  // this object already holds is refused (it would never be granted), and a
  // lock the system refuses for any reason but another holder raises EDbfError.
  bool LockPage(int32_t pageNo, bool wait);
  virtual bool UnlockPage(int32_t pageNo);
  // This object holds the lock of page PageNo.
  bool HoldsPage(int32_t pageNo) const { return heldPages_.count(pageNo) != 0; }
  // Locks of single bytes at offsets no page lock uses, for what other
  // openers are to learn from the locks held (shared access only; otherwise
  // LockByte grants at once and nothing is held). They wait as LockPage does.
  bool LockByte(int64_t offset, bool wait);
  void UnlockByte(int64_t offset);
  // How many of the Length bytes at Offset other openers hold locks on (0
  // without shared access, where no other opener locks).
  int64_t CountLockedByOthers(int64_t offset, int64_t length);

  const std::string& FileName() const { return fileName_; }
  // The file's device and inode, the same whatever name it was opened by;
  // {0, 0} while closed or in memory.
  std::pair<uint64_t, uint64_t> FileIdentity() const;
  TPagedFileMode Mode() const { return mode_; }
  void SetMode(TPagedFileMode mode) { mode_ = mode; }
  bool AutoCreate() const { return autoCreate_; }
  void SetAutoCreate(bool value) { autoCreate_ = value; }
  bool SharedAccess() const { return sharedAccess_; }
  bool HighLockOffsets() const { return highLockOffsets_; }
  void SetHighLockOffsets(bool value) { highLockOffsets_ = value; }
  bool PagesAfterHeader() const { return pagesAfterHeader_; }
  int32_t HeaderOffset() const { return headerOffset_; }
  int32_t HeaderSize() const { return headerSize_; }
  int32_t RecordSize() const { return recordSize_; }
  int32_t PageSize() const { return pageSize_; }
  int32_t PagesPerRecord() const { return pagesPerRecord_; }
  uint8_t* Header() { return header_.data(); }
  const uint8_t* Header() const { return header_.data(); }
  bool HeaderDirty() const { return headerDirty_; }

 protected:
  // Told of every write before it is made, in every mode but read-only:
  // Count bytes at Offset. Index files keep what a change overwrites here.
  virtual void BeforeWrite(int64_t /*offset*/, int64_t /*count*/) {}

 private:
  void OpenStream();
  int FileHandle() const;
  void LockSharing();
  int64_t LockOffset(int32_t pageNo, int64_t& length) const;
  bool LockRange(int64_t offset, int64_t length, bool wait);
  void Reserve(int64_t offset, int64_t end);
  // False when the system could not complete the store.
  static bool StoreMapped(uint8_t* to, const uint8_t* from, int64_t count);
  // Raises EAssertionFailed naming What when Holds is false.
  void CheckInvariant(bool holds, const char* what) const;
  void MapReserved(int64_t offset);
  bool PrepareMapped(int64_t end);
  void Unmap();
  // Unmaps and cuts the file back to the length written.
  void EndReservation();
  // Sets the file's length and what is known of it.
  void SetLength(int64_t length);

  std::unique_ptr<TStream> stream_;
  int32_t headerOffset_ = 0;
  int32_t headerSize_ = 0;
  int32_t recordSize_ = 0;
  int32_t pageSize_ = 0;
  int32_t recordCount_ = 0;
  int32_t pagesPerRecord_ = 0;
  int64_t knownSize_ = 0;
  std::vector<uint8_t> header_;
  bool countStale_ = true;
  bool headerDirty_ = false;
  bool pagesAfterHeader_ = true;
  TPagedFileMode mode_ = opReadOnly;
  uint8_t savedMode_ = 0;
  bool autoCreate_ = false;
  bool sharedAccess_ = false;
  bool highLockOffsets_ = true;
  std::string fileName_;
  int64_t position_ = 0;
  std::set<int32_t> heldPages_;  // pages this object has locked

  // Read-ahead window, kept only in the exclusive modes, where no other
  // opener can write the file: a copy of file bytes that every write through
  // this object updates, growing with writes that go on at its end (records
  // just appended read back without a read). Within GatherWrites, writes that
  // follow one another gather in a run that reaches the file as one write
  // when a write lands elsewhere, the run is full, the length is set or the
  // gathering call ends; every read and the file's length see the run.
  bool CanCache() const { return mode_ == opCreateExclusive || mode_ == opOpenExclusive; }
  int64_t ReadThroughCache(int64_t offset, void* buffer, int64_t count);
  int64_t ReadFromFile(int64_t offset, void* buffer, int64_t count);
  void WriteToFile(int64_t offset, const void* buffer, int64_t count);
  bool GatherWrite(int64_t offset, const void* buffer, int64_t count);
  void PatchCache(int64_t offset, const void* buffer, int64_t count);
  void FlushRun();
  std::vector<uint8_t> cache_;
  int64_t cacheStart_ = 0;
  int64_t cacheLength_ = 0;
  int64_t cacheWindow_ = 0;  // bytes the window reads at its next move
  std::vector<uint8_t> run_;
  int64_t runStart_ = 0;
  int64_t runLength_ = 0;
  int gathering_ = 0;  // depth of GatherWrites calls

  // Reserved appends: the file's allocated length (at least knownSize_),
  // the chunk the next reservation adds, and the mapping of the room from
  // mapStart_ (page-aligned, at most the offset of the write that reserved
  // it) to allocated_.
  bool reservedAppends_ = false;
  bool reserving_ = false;
  bool mapAllowed_ = true;
  bool mapInPlace_ = false;  // the file system fills the blocks allocated
  int64_t allocated_ = 0;
  int64_t reserveStep_ = 0;
  uint8_t* map_ = nullptr;
  int64_t mapStart_ = 0;
  int64_t mapLength_ = 0;
  int64_t mapReady_ = 0;  // the pages below are made writable already
  bool prepareMapped_ = true;
};

// Releases a page lock (UnlockPage) when the scope ends, also on an
// exception. Nothing is released when Held is false: a lock that was not
// taken, or one an outer holder releases.
class TPageLockScope {
 public:
  TPageLockScope(TPagedFile& file, int32_t pageNo, bool held = true) : file_(file), pageNo_(pageNo), held_(held) {}
  ~TPageLockScope() {
    if (held_) file_.UnlockPage(pageNo_);
  }
  TPageLockScope(const TPageLockScope&) = delete;
  TPageLockScope& operator=(const TPageLockScope&) = delete;

 private:
  TPagedFile& file_;
  int32_t pageNo_;
  bool held_;
};

}  // namespace orisonary
