// Changes of records that a process's end may cut short, counted in the
// table's header while they are under way, and the repair a writable open
// makes after one was cut short.
#include <algorithm>
#include <vector>

#include "dbf/DbfFile.h"
#include "dbf/DbfIndexRepair.h"
#include "dbf/DbfIndexFile.h"

namespace orisonary {

namespace {

constexpr int32_t kHeaderPage = 0;
// Header byte 14: the changes under way; 255 asks for the repair.
constexpr int64_t kChangeCountAt = 14;
constexpr uint8_t kRepairMark = 255;
// The lock a change holds while it counts: byte 2^32 + its record number,
// past the byte of the open mode's sharing (2^32) and every page lock.
constexpr int64_t kChangeLockBase = int64_t{1} << 32;
constexpr int64_t kChangeLocks = INT32_MAX;

int64_t ChangeLockOf(int32_t recNo) { return kChangeLockBase + recNo; }

// Takes the table's header lock in shared access unless the file holds it
// already; true when this call took it.
bool LockHeaderUnlessHeld(TDbfFile& file) {
  return file.SharedAccess() && !file.HoldsPage(kHeaderPage) && file.LockPage(kHeaderPage, true);
}

}  // namespace

bool TDbfFile::CountsChanges() const {
  return IsFileOpen() && Mode() != opReadOnly && Mode() != opMemory && HeaderSize() > kChangeCountAt;
}

uint8_t TDbfFile::ReadChangeCount() {
  // Where other openers write, the byte is read afresh under the header lock.
  if (SharedAccess()) ReadAtUncached(kChangeCountAt, Header() + kChangeCountAt, 1);
  return Header()[kChangeCountAt];
}

// The header buffer follows the file only once the byte is there: a
// refused write must not reach the file later with the header.
void TDbfFile::WriteChangeCount(uint8_t count) {
  WriteAt(kChangeCountAt, &count, 1);
  Header()[kChangeCountAt] = count;
}

void TDbfFile::BeginChange(int32_t recNo) {
  if (changeRecNo_ == recNo || !CountsChanges()) return;
  EndChange();
  // The count and the lock change together under the header lock, so that
  // an open, which looks at both under it, never sees one without the other.
  TPageLockScope header(*this, kHeaderPage, LockHeaderUnlessHeld(*this));
  LockByte(ChangeLockOf(recNo), true);
  try {
    const uint8_t count = ReadChangeCount();
    WriteChangeCount(count >= kRepairMark - 1 ? kRepairMark : static_cast<uint8_t>(count + 1));
  } catch (...) {
    UnlockByte(ChangeLockOf(recNo));
    throw;
  }
  changeRecNo_ = recNo;
}

// A count that cannot be taken back stays: the next writable open then
// repairs what needs no repair, which costs time but nothing else. The lock
// goes after the count (an open that saw the lock gone and the count not
// taken back would repair while the change is whole).
void TDbfFile::EndChange() {
  if (changeRecNo_ == 0) return;
  const int32_t recNo = changeRecNo_;
  changeRecNo_ = 0;
  try {
    TPageLockScope header(*this, kHeaderPage, LockHeaderUnlessHeld(*this));
    const uint8_t count = ReadChangeCount();
    if (count > 0 && count < kRepairMark) WriteChangeCount(static_cast<uint8_t>(count - 1));
  } catch (const Exception&) {
  }
  UnlockByte(ChangeLockOf(recNo));
}

bool TDbfFile::UnlockPage(int32_t pageNo) {
  if (pageNo != kHeaderPage && pageNo == changeRecNo_) EndChange();
  return TPagedFile::UnlockPage(pageNo);
}

bool TDbfFile::ChangeUnderWay(int32_t recNo) {
  return recNo >= 1 && CountLockedByOthers(ChangeLockOf(recNo), 1) > 0;
}

bool TDbfFile::ChangesUnderWay() { return CountLockedByOthers(ChangeLockOf(1), kChangeLocks) > 0; }

void TDbfFile::MarkForRepair() {
  if (!CountsChanges()) return;
  TPageLockScope header(*this, kHeaderPage, LockHeaderUnlessHeld(*this));
  WriteChangeCount(kRepairMark);
}

void TDbfFile::LeaveChangeForRepair() {
  try {
    MarkForRepair();
  } catch (const Exception&) {
  }
  if (changeRecNo_ == 0) return;
  UnlockByte(ChangeLockOf(changeRecNo_));
  changeRecNo_ = 0;
}

void TDbfFile::ReportIndexDamage(int32_t recNo) {
  if (damageReported_ || !CountsChanges()) return;
  try {
    if (ChangeUnderWay(recNo)) return;
    MarkForRepair();
    damageReported_ = true;
  } catch (const Exception&) {
    // Reported again at the next damage met.
  }
}

void TDbfFile::SettleUnfinishedChanges(int32_t records) {
  if (!CountsChanges() || Header()[kChangeCountAt] == 0) return;
  // A change under way elsewhere may hold index entries its record does not
  // hold yet: the repair waits for an open that meets none (the count keeps
  // the changes cut short meanwhile).
  if (ChangesUnderWay()) return;
  ChangeIndexesWhole([&] {
    for (auto& file : indexFiles_) RewriteFromTable(*file, records);
  });
  // Slots that hold no record are marked deleted: the deletion flag alone
  // is written, so that whatever else the slot holds stays as it was. The
  // indexes were written without them.
  std::vector<int32_t> unposted;
  VisitRecords(records, [&](int32_t recNo, const uint8_t* record) {
    if (!IsRecord(record[0])) unposted.push_back(recNo);
  });
  const uint8_t deleted = '*';
  for (int32_t recNo : unposted) {
    if (!LockPage(recNo, false)) continue;  // another opener's append, still to be written
    try {
      WriteAt(PageOffset(recNo), &deleted, 1);
    } catch (...) {
      TPagedFile::UnlockPage(recNo);
      throw;
    }
    TPagedFile::UnlockPage(recNo);
  }
  Header()[kChangeCountAt] = 0;
  unfinishedChangesSettled_ = true;
}

void TDbfFile::RewriteFromTable(TIndexFile& file, int32_t records) {
  TIndexRepair(file).RewriteFromTable(
      records,
      [&](const TIndexRepair::TRecordVisit& visit) {
        VisitRecords(records, [&](int32_t recNo, const uint8_t* record) {
          if (IsRecord(record[0])) visit(recNo, record);
        });
      },
      [this](uint32_t recNo) { return AppendNeverFinished(static_cast<int32_t>(recNo)); });
}

void TDbfFile::VisitRecords(int32_t count, const std::function<void(int32_t recNo, const uint8_t* record)>& visit) {
  const int64_t recordSize = RecordSize();
  if (recordSize <= 0) return;
  // The records are read in pieces of about 256 KB, past any read-ahead.
  const int64_t perPiece = std::max<int64_t>(1, 256 * 1024 / recordSize);
  std::vector<uint8_t> piece(static_cast<size_t>(perPiece * recordSize));
  for (int64_t first = 1; first <= count; first += perPiece) {
    const int64_t wanted = std::min<int64_t>(perPiece, count - first + 1);
    const int64_t held = ReadAtUncached(PageOffset(static_cast<int32_t>(first)), piece.data(), wanted * recordSize) /
                         recordSize;
    for (int64_t r = 0; r < held; ++r) visit(static_cast<int32_t>(first + r), piece.data() + r * recordSize);
    if (held < wanted) break;
  }
}

}  // namespace orisonary
