// Records changed while other processes use the same table: appends under the
// header lock, edits under record locks, autoincrement values drawn from the
// file under the header lock, the lock stamp, and the index upkeep that goes
// with each of them.
#include <algorithm>
#include <cstring>

#include "dbf/DbfFile.h"
#include "dbf/DbfIndexFile.h"
#include "dbf/DbfIndexRepair.h"
#include "dbf/DbfLang.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"

namespace orisonary {

namespace {

constexpr int32_t kHeaderPage = 0;
constexpr int kRecordCountAt = 4;
// Appends from other openers looked for past the records the file holds;
// a header counting more than this past them is damaged, not busy.
constexpr int64_t kMaxAppendsInFlight = 64;

}  // namespace

int32_t TDbfFile::Insert(uint8_t* buffer) {
  LockPage(kHeaderPage, true);
  int32_t recNo = 0;
  {
    TPageLockScope header(*this, kHeaderPage);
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
    const int32_t records = GetRecordCount();
    recNo = records + 1;
    for (;;) {
      if (recNo == INT32_MAX) throw EDbfError(FormatDbfMessage(STRING_TABLE_FULL, FileName().c_str()));
      if (LockPage(recNo, false)) {
        if (GetRecordCount() < recNo) break;
        UnlockPage(recNo);
      }
      ++recNo;
    }
    try {
      uint32_t count = std::max(stored, static_cast<uint32_t>(recNo));
      // A place the header counts that no appender holds and the file has
      // no record for was taken by an append that never finished: its keys
      // may still be in the indexes, and go before the place is used again.
      if (stored >= static_cast<uint32_t>(recNo))
        count = static_cast<uint32_t>(SettleUnfinishedAppends(records, recNo));
      // Counted as a change before the header counts its place: a later
      // append may pass the place before this one writes its record.
      if (SharedAccess()) BeginChange(recNo);
      PutLE32(Header() + kRecordCountAt, count);
      WriteCountedHeader(recNo);
    } catch (...) {
      UnlockPage(recNo);
      throw;
    }
  }
  TPageLockScope record(*this, recNo);
  bool drewAutoInc = false, touchedKeys = false;
  // The stamp and the autoincrement values are part of the record's keys,
  // so they are set before any index sees the record.
  try {
    // Room for the record, and for the index nodes its keys may add, is
    // made before any index changes: where the file system refuses it, the
    // append fails with nothing changed.
    ReserveFor(PageOffset(recNo), RecordSize());
    if (hasLockField_) WriteLockInfo(buffer);
    drewAutoInc = hasAutoInc_;
    ApplyAutoIncToBuffer(buffer);
    BeginIndexChange();
    touchedKeys = true;
    InsertKeys(recNo, buffer);
    FlushIndexes();
    // Each write reaches the system when it is made, so a process that ends
    // without closing leaves every posted record in the file, after the index
    // pages and memo blocks it needs. Where no other opener writes, the
    // record is the file's last and takes the 1A after it in the same write.
    if (SharedAccess())
      WriteRecord(recNo, buffer);
    else
      WriteLastRecord(recNo, buffer);
  } catch (...) {
    AbandonAppend(recNo, buffer, drewAutoInc, touchedKeys);
    throw;
  }
  PostedRecord();
  return recNo;
}

// In shared use the header is written at once, with a 1A where the new
// record lands and overwrites it: after the records the file holds, it could
// land on the record of another append in progress, written since they were
// counted. Otherwise the header reaches the file at the close (opening
// derives the count from the file's length meanwhile) and the record carries
// its 1A.
void TDbfFile::WriteCountedHeader(int32_t place) {
  StampHeaderDate();
  TPagedFile::WriteHeader();
  if (SharedAccess()) WriteEndOfFile(place);
}

// An append that failed after its place was counted (a key violation, a
// write the file system refused) leaves the table, the indexes and the
// autoincrement values as they were: its keys go from every index, the
// values it drew go back when no append drew after it, and when no later
// append counted past it the count goes back and the file is cut back to
// the records before it; otherwise its place is filled with a blank record
// marked deleted, so that no stray bytes lie between the records of others.
// Keys that could not be taken out keep the place counted: it then stands
// for an append that never finished, whose keys go before the place is
// used again (SettleUnfinishedAppends), and the next writable open writes
// the indexes anew from the table (LeaveChangeForRepair). What fails here
// is not reported: the append's own failure is.
void TDbfFile::AbandonAppend(int32_t recNo, const uint8_t* buffer, bool drewAutoInc, bool touchedKeys) {
  const bool keysLeft = touchedKeys && !UndoIndexChange();
  try {
    LockPage(kHeaderPage, true);
    TPageLockScope header(*this, kHeaderPage);
    if (SharedAccess()) ReadHeader();
    if (drewAutoInc) ReturnAutoIncValues(buffer);
    if (GetLE32(Header() + kRecordCountAt) == static_cast<uint32_t>(recNo)) {
      // The end-of-file byte goes with what is cut: in shared use the header
      // write puts it back at once, otherwise the close does.
      CutTo(PageOffset(recNo));
      endOfFileOwed_ = !SharedAccess();
      if (!keysLeft) PutLE32(Header() + kRecordCountAt, static_cast<uint32_t>(recNo - 1));
      WriteCountedHeader(recNo);
    } else {
      std::vector<uint8_t> blank(static_cast<size_t>(RecordSize()));
      InitRecord(blank.data());
      blank[0] = '*';
      WriteRecord(recNo, blank.data());
    }
  } catch (const Exception&) {
  }
  if (keysLeft) LeaveChangeForRepair();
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
  PostLockedRecord(recNo, buffer, false);
  UnlockPage(recNo);
}

void TDbfFile::DeleteLockedRecord(int32_t recNo, uint8_t* buffer) {
  buffer[0] = '*';
  PostLockedRecord(recNo, buffer, true);
  UnlockPage(recNo);
}

// Order of the writes, so that a process that ends at any of them leaves
// the record with its note either as it was or as posted, and never under
// no key of its own (though for a moment under a key it does not hold as
// well): the note is in blocks of its own already (TDbtFile), then the new
// keys go in, the record names its new contents in one write, and the old
// keys go out (a deleted record's primary keys with them). A post that
// fails on the way puts all of it back.
void TDbfFile::PostLockedRecord(int32_t recNo, const uint8_t* buffer, bool deleting) {
  const std::vector<uint8_t> before(BeforeEditBuffer(), BeforeEditBuffer() + RecordSize());
  std::vector<uint8_t> stored(static_cast<size_t>(RecordSize()));  // as the file holds it, stamp included
  TPostProgress progress;
  try {
    // Counted from before its first index change to after its last (see
    // BeginChange): a process that ends in between leaves the count.
    if (!indexFiles_.empty()) BeginChange(recNo);
    BeginIndexChange();
    for (auto& file : indexFiles_) file->AddChangedKeys(recNo, before.data(), buffer);
    FlushIndexes();
    ReadRecord(recNo, stored.data());
    progress.recordTried = true;
    WriteRecord(recNo, buffer);
    progress.recordWritten = true;
    for (auto& file : indexFiles_) file->StepChange();
    for (auto& file : indexFiles_) {
      if (deleting) file->DropDistinctKeys(recNo, buffer);
      file->DropChangedKeys(recNo, before.data(), buffer);
    }
    FlushIndexes();
  } catch (...) {
    TakeBackPost(recNo, stored.data(), progress);
    throw;
  }
  PostedRecord();
}

// The latest changes go back first: the old keys, then (once they are all
// back) the record, then the new keys. Where the old keys cannot all go
// back, or the record cannot, the record keeps what it holds now, with the
// keys and the notes it names: it is never left under no key of its own.
// Where any index cannot be put back whole it may hold a key the record
// does not: the next writable open writes the indexes anew from the table.
// What fails here is not reported: the post's own failure is.
void TDbfFile::TakeBackPost(int32_t recNo, const uint8_t* stored, const TPostProgress& progress) {
  bool back = !progress.recordWritten || UndoIndexStep();
  if (back && progress.recordTried) {
    try {
      WriteRecord(recNo, stored);
    } catch (const Exception&) {
      back = false;
    }
  }
  if (back) {
    if (!UndoIndexChange()) LeaveChangeForRepair();
    return;
  }
  if (memoFile_) memoFile_->KeepUnposted();
  EndIndexChange();
  LeaveChangeForRepair();
}

void TDbfFile::PostedRecord() {
  EndIndexChange();
  if (memoFile_) memoFile_->KeepUnposted();
}

// In shared use every post takes the index files' update locks in one
// order, that of the files themselves, so that two posts never wait for
// each other.
void TDbfFile::BeginIndexChange() {
  std::vector<TIndexFile*> files;
  for (auto& file : indexFiles_) files.push_back(file.get());
  std::sort(files.begin(), files.end(),
            [](const TIndexFile* a, const TIndexFile* b) { return a->FileIdentity() < b->FileIdentity(); });
  try {
    for (TIndexFile* file : files) file->BeginChange();
  } catch (...) {
    EndIndexChange();
    throw;
  }
}

void TDbfFile::EndIndexChange() {
  for (auto& file : indexFiles_) file->EndChange();
}

bool TDbfFile::UndoIndexStep() {
  bool whole = true;
  for (auto& file : indexFiles_) whole = file->UndoStep() && whole;
  return whole;
}

bool TDbfFile::UndoIndexChange() {
  bool whole = true;
  for (auto& file : indexFiles_) whole = file->UndoChange() && whole;
  return whole;
}

void TDbfFile::ChangeIndexesWhole(const std::function<void()>& change) {
  BeginIndexChange();
  try {
    change();
    FlushIndexes();
  } catch (...) {
    UndoIndexChange();
    throw;
  }
  EndIndexChange();
}

void TDbfFile::ApplyAutoIncToBuffer(uint8_t* buffer) {
  if (!hasAutoInc_) return;
  const bool shared = SharedAccess();
  if (shared) LockPage(kHeaderPage, true);
  TPageLockScope header(*this, kHeaderPage);  // a no-op unlock outside shared access
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    TDbfFieldDef& def = fieldDefs_.Items(i);
    if (def.NativeFieldType() != '+') continue;
    int32_t next = NextAutoIncOf(def);
    SetFieldData(i, ftAutoInc, &next, buffer);
    StoreNextAutoInc(def, static_cast<int32_t>(static_cast<uint32_t>(next) + 1));
  }
}

void TDbfFile::ReturnAutoIncValues(const uint8_t* buffer) {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    TDbfFieldDef& def = fieldDefs_.Items(i);
    int32_t drawn = 0;
    if (def.NativeFieldType() != '+' || !GetFieldData(def, ftAutoInc, buffer, &drawn)) continue;
    if (NextAutoIncOf(def) == static_cast<int32_t>(static_cast<uint32_t>(drawn) + 1)) StoreNextAutoInc(def, drawn);
  }
}

bool TDbfFile::AutoIncInHeader(const TDbfFieldDef& def) const {
  return def.AutoIncOffset() > 0 && def.AutoIncOffset() + 4 <= HeaderSize();
}

int32_t TDbfFile::NextAutoIncOf(const TDbfFieldDef& def) {
  if (!SharedAccess() || !AutoIncInHeader(def)) return def.NextAutoInc();
  uint8_t stored[4] = {0, 0, 0, 0};
  ReadAt(def.AutoIncOffset(), stored, 4);
  return static_cast<int32_t>(GetLE32(stored));
}

void TDbfFile::StoreNextAutoInc(TDbfFieldDef& def, int32_t next) {
  def.SetNextAutoInc(next);
  if (!AutoIncInHeader(def)) return;
  const int32_t at = def.AutoIncOffset();
  PutLE32(Header() + at, static_cast<uint32_t>(next));
  WriteAt(at, Header() + at, 4);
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

void TDbfFile::FlushIndexes() {
  // With shared access every key change is in the file before its lock goes.
  if (SharedAccess()) return;
  for (auto& file : indexFiles_) file->Flush();
}

// A failure leaves keys in the files done before: the caller takes them
// out (AbandonAppend).
void TDbfFile::InsertKeys(int32_t recNo, const uint8_t* buffer) {
  for (auto& file : indexFiles_) file->Insert(recNo, buffer);
}

// ---- appends that never finished ----

bool TDbfFile::AppendNeverFinished(int32_t recNo) {
  if (!SharedAccess() || recNo < 1 || HoldsPage(recNo)) return true;
  if (!LockPage(recNo, false)) return false;  // another opener is appending it
  // The place read again under its lock: an append that ended since the
  // records were counted wrote its record first. (Room an exclusive writer
  // reserved lies within the file's length but holds no record.)
  uint8_t flag = 0;
  const bool written =
      GetRecordCount() >= recNo && ReadAtUncached(PageOffset(recNo), &flag, 1) == 1 && IsRecordFlag(flag);
  UnlockPage(recNo);
  return !written;
}

bool TDbfFile::HasUnfinishedAppends(int32_t records) {
  const int64_t stored = GetLE32(Header() + kRecordCountAt);
  if (stored <= records) return false;
  if (stored > int64_t{records} + kMaxAppendsInFlight) return true;
  for (int64_t n = int64_t{records} + 1; n <= stored; ++n)
    if (AppendNeverFinished(static_cast<int32_t>(n))) return true;
  return false;
}

int32_t TDbfFile::SettleUnfinishedAppends(int32_t records, int32_t taken) {
  const int64_t stored = GetLE32(Header() + kRecordCountAt);
  int32_t live = std::max(records, taken);
  for (int64_t n = std::min<int64_t>(stored, int64_t{records} + kMaxAppendsInFlight); n > live; --n) {
    if (!AppendNeverFinished(static_cast<int32_t>(n))) {
      live = static_cast<int32_t>(n);
      break;
    }
  }
  ChangeIndexesWhole([&] {
    for (auto& file : indexFiles_) RemoveUnfinishedKeys(*file, records);
  });
  return live;
}

void TDbfFile::RemoveUnfinishedKeys(TIndexFile& file, int32_t records) {
  TIndexRepair(file).RewriteFromEntries(records,
                                        [this](uint32_t recNo) { return AppendNeverFinished(static_cast<int32_t>(recNo)); });
}

void TDbfFile::SettleUnfinishedKeysOf(TIndexFile& file) {
  if (!(unfinishedAppendsFound_ || unfinishedChangesSettled_) || Mode() == opReadOnly) return;
  LockPage(kHeaderPage, true);
  TPageLockScope header(*this, kHeaderPage);
  const int32_t records = GetRecordCount();
  const bool fromTable = unfinishedChangesSettled_ && !ChangesUnderWay();
  // While another opener is changing a record, a later open writes it anew
  // from the table.
  if (unfinishedChangesSettled_ && !fromTable) MarkForRepair();
  ChangeIndexesWhole([&] {
    if (fromTable)
      RewriteFromTable(file, records);
    else if (unfinishedAppendsFound_)
      RemoveUnfinishedKeys(file, records);
  });
}

}  // namespace orisonary
