#include "dbf/DbfMemo.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dbf/DbfCommon.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"

namespace orisonary {

namespace {

constexpr int32_t kDefaultBlockSize = 512;
constexpr uint8_t kDBase4Signature[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr uint8_t kEndOfValue = 0x1A;
// Memo fields of four bytes (written by other dBase dialects) hold the block
// number as a little-endian u32; all others as text digits.
constexpr int32_t kBinaryBlockSize = 4;

}  // namespace

int64_t MemoBlockOfField(const uint8_t* bytes, int32_t size) {
  if (size == kBinaryBlockSize) {
    const uint32_t block = GetLE32(bytes);
    return block > INT32_MAX ? 0 : block;
  }
  int32_t i = 0;
  while (i < size && bytes[i] == ' ') ++i;
  int64_t block = 0;
  for (; i < size && bytes[i] != ' '; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return 0;
    block = block * 10 + (bytes[i] - '0');
    if (block > INT32_MAX) return 0;
  }
  for (; i < size; ++i)
    if (bytes[i] != ' ') return 0;
  return block;
}

TDbtFile::TDbtFile(std::string fileName) : TPagedFile(std::move(fileName)) {}

TDbtFile::~TDbtFile() {
  try {
    CloseFile();
  } catch (const Exception&) {
    // See TPagedFile::~TPagedFile.
  }
}

void TDbtFile::OpenFile() {
  if (isOpen_) return;
  TPagedFile::OpenFile();
  SetHeaderSize(kDefaultBlockSize);
  ReadHeader();  // also when the size was 512 already: the buffer may be stale
  SetHighLockOffsets(false);  // memo locks lie on the blocks' own bytes
  if (CreatesFile()) {
    PutLE32(Header(), 1);
    PutLE16(Header() + 20, static_cast<uint16_t>(std::clamp(newBlockSize_, 0, 65535)));
    WriteHeader();
  }
  int32_t blockSize = IsDBase3() ? kDefaultBlockSize : GetLE16(Header() + 20);
  if (blockSize == 0 || blockSize % 128 != 0) {
    PutLE16(Header() + 20, kDefaultBlockSize);
    blockSize = kDefaultBlockSize;
    WriteHeader();
  }
  SetRecordSize(blockSize);
  blockBuffer_.assign(static_cast<size_t>(blockSize) + 16, 0);
  SetHeaderSize(blockSize);
  // The dBase III marker, written at once (under the header lock in shared
  // use) so that it is not lost to the next opener's header read.
  if (IsDBase3() && Header()[16] != 3) RepairHeader([this] { Header()[16] = 3; });
  isOpen_ = true;
}

void TDbtFile::CloseFile() {
  appendFloor_ = -1;
  unposted_.clear();
  if (!isOpen_) return;
  TPagedFile::CloseFile();
  blockBuffer_.clear();
  isOpen_ = false;
}

int32_t TDbtFile::NextFreeBlock() const {
  return static_cast<int32_t>(std::min<uint32_t>(GetLE32(Header()), INT32_MAX));
}

void TDbtFile::ReadMemo(int32_t blockNo, TStream& dest) {
  const int32_t blockSize = RecordSize();
  if (blockNo == 0 || blockSize == 0) return;
  const int64_t fileLength = FileLength();
  if (blockNo < 0 || PageOffset(blockNo) >= fileLength)
    throw EDbfError(FormatDbfMessage(STRING_INVALID_MEMO_BLOCK, blockNo, FileName().c_str()));
  uint8_t* block = blockBuffer_.data();
  int32_t held = ReadRecord(blockNo, block);
  const bool dBase4Form = std::memcmp(block, kDBase4Signature, 4) == 0;
  const uint32_t length = dBase4Form ? GetLE32(block + 4) : 0;
  const int64_t start = PageOffset(blockNo) + 8;
  if (dBase4Form && length >= 8 && start + (int64_t{length} - 8) > fileLength)
    throw EDbfError(FormatDbfMessage(STRING_INVALID_MEMO_LENGTH, blockNo, FileName().c_str()));
  dest.SetSize(0);
  dest.SetPosition(0);
  if (dBase4Form) {
    if (length >= 8) {
      int64_t remaining = int64_t{length} - 8;
      // The value runs on through consecutive blocks, so it is one range.
      for (int64_t at = start; remaining > 0;) {
        int64_t chunk = std::min<int64_t>(remaining, blockSize);
        ReadAt(at, block, chunk);
        dest.WriteBuffer(block, chunk);
        at += chunk;
        remaining -= chunk;
      }
    }
  } else {
    // dBase III form: up to 1A 1A, which may be split across two blocks.
    bool previousEndedWithMark = false;
    for (int32_t page = blockNo; held > 0;) {
      if (previousEndedWithMark && block[0] == kEndOfValue) {
        dest.SetSize(dest.Size() - 1);
        break;
      }
      int32_t end = -1;
      for (int32_t i = 0; i + 1 < held; ++i)
        if (block[i] == kEndOfValue && block[i + 1] == kEndOfValue) {
          end = i;
          break;
        }
      if (end >= 0) {
        dest.WriteBuffer(block, end);
        break;
      }
      dest.WriteBuffer(block, held);
      previousEndedWithMark = block[held - 1] == kEndOfValue;
      if (page == INT32_MAX) break;
      held = ReadRecord(++page, block);
    }
  }
  dest.SetPosition(0);
}

int32_t TDbtFile::AppendBlock(int32_t needed) {
  if (SharedAccess()) ReadHeader();
  // The header's next free block is not trusted to lie past the values the
  // file holds: appending below the end would overwrite them.
  const int64_t blockSize = RecordSize();
  int64_t blocksInFile = (FileLength() + blockSize - 1) / blockSize;
  if (appendFloor_ < 0) appendFloor_ = FirstBlockPastReferences();
  int64_t start = std::max<int64_t>({GetLE32(Header()), blocksInFile, appendFloor_, 1});
  if (start + needed > INT32_MAX) throw EDbfError(FormatDbfMessage(STRING_MEMO_FILE_FULL, FileName().c_str()));
  return static_cast<int32_t>(start);
}

// The block after the highest one a record names, and after the blocks the
// last value starting inside the file claims: a file cut short (or written
// only in part before its process ended) may end inside that value or lack
// values its records name, and an append there would hand their blocks out
// a second time.
int64_t TDbtFile::FirstBlockPastReferences() {
  if (!referencedBlocks_) return 1;
  const int64_t fileLength = FileLength();
  int64_t highest = 0;
  int64_t highestInFile = 0;
  referencedBlocks_([&](int64_t block) {
    if (block <= 0 || block > INT32_MAX) return;
    highest = std::max(highest, block);
    if (PageOffset(static_cast<int32_t>(block)) < fileLength) highestInFile = std::max(highestInFile, block);
  });
  int64_t floor = highest + 1;
  if (highestInFile > 0) floor = std::max(floor, ClaimedEnd(static_cast<int32_t>(highestInFile)));
  return floor;
}

// The block after the value starting at BlockNo as its dBase IV length
// claims it. A value in the dBase III form ends at its terminator or at the
// end of the file, so it never reaches past the file's blocks.
int64_t TDbtFile::ClaimedEnd(int32_t blockNo) {
  const int64_t blockSize = RecordSize();
  uint8_t* block = blockBuffer_.data();
  ReadRecord(blockNo, block);
  if (std::memcmp(block, kDBase4Signature, 4) != 0) return blockNo + 1;
  return blockNo + (std::max<int64_t>(GetLE32(block + 4), 8) + blockSize - 1) / blockSize;
}

void TDbtFile::WriteMemo(int32_t& blockNo, int32_t readSize, TStream& src) {
  const int64_t length = src.Size();
  if (length == 0) {
    blockNo = 0;
    return;
  }
  const int32_t blockSize = RecordSize();
  const int64_t head = IsDBase3() ? 0 : 8;
  const int64_t tail = IsDBase3() ? 2 : 0;
  const int64_t total = head + length + tail;
  if (length > INT32_MAX - 8) throw EDbfError(FormatDbfMessage(STRING_MEMO_FILE_FULL, FileName().c_str()));
  const int64_t needed = (total + blockSize - 1) / blockSize;
  const int64_t old = (int64_t{std::max(readSize, 0)} + blockSize - 1) / blockSize;

  bool append = needed > old || blockNo <= 0;
  if (append) {
    // False only when this object holds the header lock already; then the
    // holder releases it, not this append.
    TPageLockScope headerLock(*this, 0, LockPage(0, true));
    // Under the header lock no one else appends: what the file holds past
    // this length is this append's alone, taken off again when it fails.
    const int64_t lengthBefore = FileLength();
    int32_t start = 0;
    TUnposted value{};
    try {
      start = AppendBlock(static_cast<int32_t>(needed));
      value = {start + needed, lengthBefore, GetLE32(Header()), HeaderDirty(), appendFloor_};
      // Past a gap (blocks named by records but missing from the file), the
      // block before the value ends any value read from the gap, so that
      // none runs on into this one.
      const bool endsGap = start > 1 && PageOffset(start - 1) >= lengthBefore;
      const int32_t first = endsGap ? start - 1 : start;
      // The blocks are the file's before any is written: a disk that fills
      // fails the append here, not half way through the value.
      AllocateRoom(PageOffset(first), PageOffset(static_cast<int32_t>(start + needed)) - PageOffset(first));
      if (endsGap) {
        uint8_t* block = blockBuffer_.data();
        std::memset(block, ' ', static_cast<size_t>(blockSize));
        block[0] = block[1] = kEndOfValue;
        WriteRecord(start - 1, block);
      }
      WriteBlocks(start, needed, head, tail, src);
      PutLE32(Header(), static_cast<uint32_t>(start + needed));
      WriteHeader();
    } catch (...) {
      if (value.endBlock != 0) PutLE32(Header(), value.nextFreeBefore);
      CutTo(lengthBefore);
      throw;
    }
    blockNo = start;
    appendFloor_ = std::max(appendFloor_, int64_t{blockNo} + needed);
    unposted_.push_back(value);
    return;
  }
  // Over its own blocks; the record's lock keeps others away.
  WriteBlocks(blockNo, needed, head, tail, src);
}

// Newest first, each value only while it is the file's last: a later
// append (another opener's) keeps it, and those before it, in the file.
void TDbtFile::TakeBackUnposted() {
  if (unposted_.empty() || !IsFileOpen()) {
    unposted_.clear();
    return;
  }
  try {
    TPageLockScope headerLock(*this, 0, LockPage(0, true));
    if (SharedAccess()) ReadHeader();
    for (; !unposted_.empty(); unposted_.pop_back()) {
      const TUnposted& value = unposted_.back();
      if (GetLE32(Header()) != value.endBlock || FileLength() != PageOffset(static_cast<int32_t>(value.endBlock)))
        break;
      PutLE32(Header(), value.nextFreeBefore);
      if (SharedAccess() || value.headerDirtyBefore)
        WriteHeader();
      else
        MarkHeaderWritten();  // as the file holds it: the append's header never reached it
      CutTo(value.lengthBefore);
      appendFloor_ = value.appendFloorBefore;
    }
  } catch (const Exception&) {
    // A shared header that could not be written is not written later over
    // what other openers write meanwhile: the file keeps the larger next
    // free block, which names no value.
    if (SharedAccess()) MarkHeaderWritten();
  }
  unposted_.clear();
}

// The blocks carry, in order: the head (dBase IV), the value, the tail
// (dBase III), then spaces to the end of the last block.
void TDbtFile::WriteBlocks(int32_t blockNo, int64_t needed, int64_t head, int64_t tail, TStream& src) {
  const int32_t blockSize = RecordSize();
  const int64_t length = src.Size();
  const int64_t total = head + length + tail;
  uint8_t* block = blockBuffer_.data();
  uint8_t headBytes[8];
  std::memcpy(headBytes, kDBase4Signature, 4);
  PutLE32(headBytes + 4, static_cast<uint32_t>(length + 8));
  const uint8_t tailBytes[2] = {kEndOfValue, kEndOfValue};
  src.SetPosition(0);
  for (int64_t k = 0; k < needed; ++k) {
    std::memset(block, ' ', static_cast<size_t>(blockSize));
    int64_t from = k * blockSize;
    int64_t to = std::min<int64_t>(from + blockSize, total);
    for (int64_t v = from; v < to;) {
      uint8_t* out = block + (v - from);
      if (v < head) {
        *out = headBytes[v];
        ++v;
      } else if (v < head + length) {
        int64_t chunk = std::min(to, head + length) - v;
        src.ReadBuffer(out, chunk);
        v += chunk;
      } else {
        *out = tailBytes[v - head - length];
        ++v;
      }
    }
    WriteRecord(static_cast<int32_t>(blockNo + k), block);
  }
}

}  // namespace orisonary
