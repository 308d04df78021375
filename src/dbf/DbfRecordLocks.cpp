// Records changed while other processes use the same table: appends under the
// header lock, edits under record locks, autoincrement values drawn from the
// file under the header lock, the lock stamp, and the index upkeep that goes
// with each of them.
#include <algorithm>
#include <cstring>

#include "dbf/DbfFile.h"
#include "dbf/DbfIndexFile.h"
#include "dbf/DbfLang.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"

namespace orisonary {

namespace {

constexpr int32_t kHeaderPage = 0;
constexpr int kRecordCountAt = 4;

// Releases a page lock when the scope ends, also on an exception.
class PageLock {
 public:
  PageLock(TPagedFile& file, int32_t pageNo) : file_(file), pageNo_(pageNo) {}
  ~PageLock() { file_.UnlockPage(pageNo_); }
  PageLock(const PageLock&) = delete;
  PageLock& operator=(const PageLock&) = delete;

 private:
  TPagedFile& file_;
  int32_t pageNo_;
};

}  // namespace

int32_t TDbfFile::Insert(uint8_t* buffer) {
  LockPage(kHeaderPage, true);
  int32_t recNo = 0;
  {
    PageLock header(*this, kHeaderPage);
    // Counts other processes wrote since this one read the header. Where no
    // other opener may write (the exclusive and memory modes) the buffer is
    // the header already, and reading it again would only cost a flush and a
    // read per record.
    if (SharedAccess() || Mode() == opReadOnly) ReadHeader();
    const uint32_t stored = GetLE32(Header() + kRecordCountAt);
    // The record number is chosen under the header lock: the first place
    // past the records the file holds that no other appender has locked.
    // A place another appender wrote and released since the file length was
    // read holds a record now and is passed over too.
    recNo = GetRecordCount() + 1;
    for (;;) {
      if (recNo == INT32_MAX) throw EDbfError(FormatDbfMessage(STRING_TABLE_FULL, FileName().c_str()));
      if (LockPage(recNo, false)) {
        if (GetRecordCount() < recNo) break;
        UnlockPage(recNo);
      }
      ++recNo;
    }
    PutLE32(Header() + kRecordCountAt, std::max(stored + 1, static_cast<uint32_t>(recNo)));
    try {
      if (SharedAccess()) {
        // Also puts 1A after the records the file holds; the new record
        // overwrites it when it lands there.
        WriteHeader();
      } else {
        // The header reaches the file at the close; opening derives the
        // count from the file's length meanwhile. The record carries its 1A.
        StampHeaderDate();
        TPagedFile::WriteHeader();
      }
    } catch (...) {
      UnlockPage(recNo);
      throw;
    }
  }
  PageLock record(*this, recNo);
  // The stamp and the autoincrement values are part of the record's keys,
  // so they are set before any index sees the record.
  try {
    // Room for the record is made before any index sees its keys: where the
    // file system refuses it, the append fails with nothing changed.
    ReserveFor(PageOffset(recNo), RecordSize());
    if (hasLockField_) WriteLockInfo(buffer);
    ApplyAutoIncToBuffer(buffer);
    InsertKeys(recNo, buffer);
    // Each write reaches the system when it is made, so a process that ends
    // without closing leaves every posted record in the file, after the index
    // pages and memo blocks it needs. Where no other opener writes, the
    // record is the file's last and takes the 1A after it in the same write.
    if (SharedAccess())
      WriteRecord(recNo, buffer);
    else
      WriteLastRecord(recNo, buffer);
  } catch (...) {
    AbandonAppend(recNo);
    throw;
  }
  return recNo;
}

// An append that stopped before its record was written (a key violation)
// had already counted it in the header. When no later append counted past
// it, the count goes back; otherwise its place stays as a blank deleted
// record, so that no stray bytes lie between the records of others.
void TDbfFile::AbandonAppend(int32_t recNo) {
  LockPage(kHeaderPage, true);
  PageLock header(*this, kHeaderPage);
  ReadHeader();
  if (GetLE32(Header() + kRecordCountAt) == static_cast<uint32_t>(recNo) && GetRecordCount() < recNo) {
    PutLE32(Header() + kRecordCountAt, static_cast<uint32_t>(recNo - 1));
    WriteHeader();
    return;
  }
  std::vector<uint8_t> blank(static_cast<size_t>(RecordSize()));
  InitRecord(blank.data());
  blank[0] = '*';
  WriteRecord(recNo, blank.data());
}

void TDbfFile::LockRecord(int32_t recNo, uint8_t* buffer) {
  if (!LockPage(recNo, false)) throw EDbfError(STRING_RECORD_LOCKED);
  try {
    ReadRecord(recNo, buffer);
    std::memcpy(BeforeEditBuffer(), buffer, static_cast<size_t>(RecordSize()));
    if (hasLockField_) {
      WriteLockInfo(buffer);
      WriteRecord(recNo, buffer);
    }
  } catch (...) {
    UnlockPage(recNo);
    throw;
  }
}

void TDbfFile::UnlockRecord(int32_t recNo, const uint8_t* buffer) {
  UpdateKeys(recNo, BeforeEditBuffer(), buffer);
  WriteRecord(recNo, buffer);
  UnlockPage(recNo);
}

void TDbfFile::ApplyAutoIncToBuffer(uint8_t* buffer) {
  if (!hasAutoInc_) return;
  const bool shared = SharedAccess();
  if (shared) LockPage(kHeaderPage, true);
  PageLock header(*this, kHeaderPage);  // a no-op unlock outside shared access
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    TDbfFieldDef& def = fieldDefs_.Items(i);
    if (def.NativeFieldType() != '+') continue;
    const int32_t at = def.AutoIncOffset();
    const bool inHeader = at > 0 && at + 4 <= HeaderSize();
    int32_t next = def.NextAutoInc();
    if (shared && inHeader) {
      uint8_t stored[4] = {0, 0, 0, 0};
      ReadAt(at, stored, 4);
      next = static_cast<int32_t>(GetLE32(stored));
    }
    SetFieldData(i, ftAutoInc, &next, buffer);
    next = static_cast<int32_t>(static_cast<uint32_t>(next) + 1);
    def.SetNextAutoInc(next);
    if (inHeader) {
      PutLE32(Header() + at, static_cast<uint32_t>(next));
      WriteAt(at, Header() + at, 4);
    }
  }
}

void TDbfFile::WriteLockInfo(uint8_t* buffer) {
  if (lockFieldSize_ < 8 || lockFieldOffset_ + lockFieldSize_ > RecordSize()) return;
  uint8_t* field = buffer + lockFieldOffset_;
  PutLE16(field, static_cast<uint16_t>(GetLE16(field) + 1));  // 65535 is followed by 0
  int year, month, day, hour, minute, second, millisecond;
  const TDateTime now = Now();
  DecodeDate(now, year, month, day);
  DecodeTime(now, hour, minute, second, millisecond);
  field[2] = static_cast<uint8_t>(hour);
  field[3] = static_cast<uint8_t>(minute);
  field[4] = static_cast<uint8_t>(second);
  field[5] = static_cast<uint8_t>(year - 1900);
  field[6] = static_cast<uint8_t>(month);
  field[7] = static_cast<uint8_t>(day);
  std::memset(field + 8, ' ', static_cast<size_t>(lockFieldSize_ - 8));
  const std::string& name = DbfGlobals().ComputerName();
  const size_t n = std::min<size_t>({name.size(), static_cast<size_t>(std::max(lockUserLen_, 0)),
                                     static_cast<size_t>(lockFieldSize_ - 8)});
  std::memcpy(field + 8, name.data(), n);
}

void TDbfFile::DropKeysOfDeleted(int32_t recNo, const uint8_t* buffer) {
  for (auto& file : indexFiles_) file->DropDistinctKeys(recNo, buffer);
  FlushIndexes();
}

void TDbfFile::FlushIndexes() {
  // With shared access every key change is in the file before its lock goes.
  if (SharedAccess()) return;
  for (auto& file : indexFiles_) file->Flush();
}

void TDbfFile::InsertKeys(int32_t recNo, const uint8_t* buffer) {
  size_t done = 0;
  try {
    for (; done < indexFiles_.size(); ++done) indexFiles_[done]->Insert(recNo, buffer);
  } catch (...) {
    while (done > 0) indexFiles_[--done]->Delete(recNo, buffer);
    throw;
  }
  FlushIndexes();
}

void TDbfFile::UpdateKeys(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer) {
  // The old bytes are kept: undoing an update needs them after the caller's
  // buffer may have changed the shared BeforeEditBuffer.
  std::vector<uint8_t> before(oldBuffer, oldBuffer + RecordSize());
  size_t done = 0;
  try {
    for (; done < indexFiles_.size(); ++done) indexFiles_[done]->Update(recNo, before.data(), newBuffer);
  } catch (...) {
    while (done > 0) indexFiles_[--done]->Update(recNo, newBuffer, before.data());
    throw;
  }
  FlushIndexes();
}

}  // namespace orisonary
