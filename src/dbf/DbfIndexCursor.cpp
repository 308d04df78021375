/*
 * Walks the table in the order of the index file's selected tag through that file's chain of
 * pages, from the root down to the current leaf. Each move sets entry numbers on that chain, and
 * every read of the position goes through CurrentKey. Next and Prev step the leaf and skip keys
 * outside an optional key range (low_ and high_, or emptyRange_ for nothing); in shared access
 * they first resync with what other openers wrote. Positions are estimated from page weights, and
 * a failed Search goes back to the estimate it started from. GotoRecord and Resync read records
 * into the table's BeforeEditBuffer, so they overwrite what it holds.
 */
#include "dbf/DbfIndexCursor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexRepair.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"

namespace orisonary {

namespace {

// Reported by EstimatedRecNo after the last entry; GotoBookmark also reads INT32_MAX as a request
// for Last.
constexpr int64_t kAfterLast = INT32_MAX;

}  // namespace

TIndexCursor::TIndexCursor(TIndexFile* indexFile) : TVirtualCursor(indexFile), indexFile_(indexFile) {}

bool TIndexCursor::NumericNdx() const { return indexFile_->Kind() == ikNdx && indexFile_->KeyType() == 'N'; }

int32_t TIndexCursor::CurrentRecord() {
  const uint8_t* key = CurrentKey();
  // Sentinel places and keys outside the range both give -1, so callers never see a record the
  // range excludes.
  if (key == nullptr || !InRange(key)) return -1;
  return static_cast<int32_t>(indexFile_->Leaf()->RecordNumber());
}

const uint8_t* TIndexCursor::CurrentKey() const {
  TIndexPage* leaf = indexFile_->Leaf();
  // The leaf's before-first and after-last places, and an entry number at or past the count, carry
  // no key.
  if (leaf == nullptr || !leaf->OnEntry() || leaf->EntryNo() >= leaf->EntryCount()) return nullptr;
  return leaf->KeyOfEntry();
}

bool TIndexCursor::OnKey(const uint8_t* key) const {
  const uint8_t* current = CurrentKey();
  return current != nullptr && indexFile_->CompareKeys(key, current) == 0;
}

bool TIndexCursor::EntryHoldsRecord(const uint8_t* record) {
  const uint8_t* key = CurrentKey();
  if (key == nullptr) return false;
  const size_t keyLength = static_cast<size_t>(indexFile_->KeyLength());
  const size_t recordSize = static_cast<size_t>(indexFile_->DbfFile()->RecordSize());
  // The same bytes hold the same key.
  if (heldKey_.size() == keyLength && heldRecord_.size() == recordSize &&
      std::memcmp(heldKey_.data(), key, keyLength) == 0 && std::memcmp(heldRecord_.data(), record, recordSize) == 0)
    return true;
  if (!TIndexRepair(*indexFile_).RecordHoldsKey(record, key)) return false;
  heldKey_.assign(key, key + keyLength);
  heldRecord_.assign(record, record + recordSize);
  return true;
}

bool TIndexCursor::BelowRange(const uint8_t* key) const {
  return hasLow_ && indexFile_->CompareKeys(key, low_.data()) < 0;
}

bool TIndexCursor::AboveRange(const uint8_t* key) const {
  return hasHigh_ && indexFile_->CompareKeys(key, high_.data()) > 0;
}

bool TIndexCursor::InRange(const uint8_t* key) const { return !emptyRange_ && !BelowRange(key) && !AboveRange(key); }

int32_t TIndexCursor::Bookmark() {
  TIndexPage* leaf = indexFile_->Leaf();
  // Entry numbers from 0 up to the count give the leaf's record number; anything else, or no leaf,
  // gives 0.
  if (leaf == nullptr || leaf->EntryNo() < 0 || leaf->EntryNo() > leaf->EntryCount()) return 0;
  return static_cast<int32_t>(leaf->RecordNumber());
}

int64_t TIndexCursor::EstimatedRecNo() {
  TIndexPage* leaf = indexFile_->Leaf();
  if (leaf == nullptr || leaf->OnBeforeFirst()) return 0;
  if (leaf->OnAfterLast()) return kAfterLast;
  int64_t result = 1;
  // Sums entry number times weight over the chain and adds 1, saturating at INT64_MAX. Example:
  // root on entry 2 with weight 100 and leaf on entry 5 with weight 1 gives 1 + 200 + 5 = 206.
  for (TIndexPage* page = indexFile_->Root(); page != nullptr; page = page->LowerPage()) {
    const int64_t part = int64_t{std::max(page->EntryNo(), 0)} * page->Weight();
    result = part > INT64_MAX - result ? INT64_MAX : result + part;
  }
  return result;
}

int64_t TIndexCursor::EstimatedRecordCount() {
  TIndexPage* root = indexFile_->Root();
  if (root == nullptr) return 0;
  // The root's weight times its entry count (HighIndex + 1, at least 0), clamped to INT64_MAX.
  const int64_t entries = std::max(root->HighIndex() + 1, 0);
  return root->Weight() > INT64_MAX / std::max<int64_t>(entries, 1) ? INT64_MAX : root->Weight() * entries;
}

void TIndexCursor::GotoEstimatedRecNo(int64_t recNo) {
  // The inverse of EstimatedRecNo, which counts from 1.
  int64_t n = std::max<int64_t>(recNo - 1, 0);
  for (TIndexPage* page = indexFile_->Root(); page != nullptr; page = page->LowerPage()) {
    const int64_t weight = page->Weight();
    if (weight < 1) throw EAssertionFailed(FormatDbfMessage(STRING_INDEX_BROKEN, "page weight below 1"));
    const int64_t index = n / weight;
    n %= weight;
    if (index > page->HighIndex()) {
      TIndexPage* up = page->UpperPage();
      if (up != nullptr && up->EntryNo() < up->HighIndex()) {
        up->SetEntryNo(up->EntryNo() + 1);
        page->SetEntryNo(page->LowIndex());
        n = 0;
        continue;
      }
      indexFile_->Root()->DescendLast();
      return;
    }
    page->SetEntryNo(static_cast<int32_t>(index));
  }
}

void TIndexCursor::First() {
  if (hasLow_) {
    PositionBefore(low_.data());
    return;
  }
  // In shared use the root is read afresh from the header first, since other openers may have
  // grown the tree.
  if (indexFile_->SharedAccess()) indexFile_->ResyncRoot();
  indexFile_->Root()->DescendFirst();
  TIndexPage* leaf = indexFile_->Leaf();
  // One before the first entry, so that the next Next lands on it.
  leaf->SetEntryNo(leaf->LowIndex() - 1);
}

void TIndexCursor::Last() {
  if (hasHigh_) {
    // On the first entry above the range (or past the last): Prev steps
    // onto the range's last entry.
    indexFile_->SetSearchKey(high_.data(), -3);
    indexFile_->FindKeyFor(-3, false);
    return;
  }
  if (indexFile_->SharedAccess()) indexFile_->ResyncRoot();
  indexFile_->Root()->DescendLast();
  TIndexPage* leaf = indexFile_->Leaf();
  // Beyond the last entry, so that the next Prev lands on it.
  leaf->SetEntryNo(leaf->HighIndex() + 2);
}

void TIndexCursor::PositionBefore(const uint8_t* key) {
  indexFile_->SetSearchKey(key, -2);
  indexFile_->FindKeyFor(-2, false);
  indexFile_->Leaf()->Prev();
}

bool TIndexCursor::Step(bool forward) {
  const int32_t keyLength = indexFile_->KeyLength();
  const uint8_t* before = CurrentKey();
  const bool hadKey = before != nullptr;
  // Copied because the step may load another node into the leaf and overwrite the bytes the
  // pointer names.
  if (hadKey) previousKey_.assign(before, before + keyLength);
  for (;;) {
    TIndexPage* leaf = indexFile_->Leaf();
    if (!(forward ? leaf->Next() : leaf->Prev())) return false;
    const uint8_t* key = CurrentKey();
    if (key == nullptr) continue;  // an empty leaf of a damaged tree
    // The check is made only while the index's order is trusted; under a substituted locale, keys
    // compared out of order are not taken as damage.
    if (hadKey && indexFile_->OrderTrusted()) {
      const int order = indexFile_->CompareKeys(previousKey_.data(), key);
      if (forward ? order > 0 : order < 0) indexFile_->RaiseDamaged("keys out of order");
    }
    return true;
  }
}

bool TIndexCursor::Next() {
  if (emptyRange_) return false;
  // Keys below the low limit are passed over, and the first key above the high limit ends the
  // walk.
  if (indexFile_->SharedAccess()) Resync(true);
  for (;;) {
    if (!Step(true)) return false;
    const uint8_t* key = CurrentKey();
    if (AboveRange(key)) return false;
    if (!BelowRange(key)) return true;
  }
}

bool TIndexCursor::Prev() {
  if (emptyRange_) return false;
  if (indexFile_->SharedAccess()) Resync(false);
  for (;;) {
    if (!Step(false)) return false;
    const uint8_t* key = CurrentKey();
    if (BelowRange(key)) return false;
    if (!AboveRange(key)) return true;
  }
}

bool TIndexCursor::GotoBookmark(int32_t bookmark) {
  // 0 and INT32_MAX stand for the two ends; any other bookmark searches only when the cursor is
  // not already on that record.
  if (bookmark == 0) {
    First();
  } else if (bookmark == INT32_MAX) {
    Last();
  } else if (CurrentRecord() != bookmark) {
    GotoRecord(bookmark);
  }
  return true;
}

void TIndexCursor::GotoRecord(int32_t recNo) {
  TDbfFile* table = indexFile_->DbfFile();
  uint8_t* buffer = table->BeforeEditBuffer();
  table->ReadRecord(recNo, buffer);
  // Searching with the record number as well picks this record's entry among equal keys.
  indexFile_->SetSearchKey(indexFile_->PrepareKey(buffer), recNo);
  indexFile_->FindKey(false);
}

int32_t TIndexCursor::InsertRecord(int32_t recNo, const uint8_t* buffer) {
  indexFile_->Insert(recNo, buffer);
  return recNo;
}

void TIndexCursor::UpdateRecord(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer) {
  indexFile_->Update(recNo, oldBuffer, newBuffer);
}

const uint8_t* TIndexCursor::KeyFromValue(const Variant& value, uint8_t* doubleBuffer, uint8_t* textBuffer) {
  // Numeric NDX keys are little-endian doubles; text keys are padded with spaces to KeyLength and
  // end in a zero byte, so textBuffer needs KeyLength + 1 bytes.
  if (NumericNdx()) {
    PutLEDouble(doubleBuffer, value.AsDouble());
    return doubleBuffer;
  }
  if (indexFile_->KeyType() == 'N' || indexFile_->KeyType() == 'F') {
    // A numeric MDX tag is searched by the packed decimal of the value.
    EncodeBcdFloat(value.AsDouble(), textBuffer);
    return textBuffer;
  }
  const std::string text = value.AsString();
  const size_t keyLength = static_cast<size_t>(indexFile_->KeyLength());
  const size_t n = std::min(text.size(), keyLength);
  std::memcpy(textBuffer, text.data(), n);
  std::memset(textBuffer + n, ' ', keyLength - n);
  textBuffer[keyLength] = 0;
  return textBuffer;
}

const uint8_t* TIndexCursor::PadKey(const uint8_t* source, uint8_t* target) {
  // Numeric keys and full-length text pass through unchanged; text ended early by a zero byte is
  // copied into target with space padding.
  if (indexFile_->KeyType() == 'N' || indexFile_->KeyType() == 'F') return source;
  const size_t keyLength = static_cast<size_t>(indexFile_->KeyLength());
  const size_t n = strnlen(reinterpret_cast<const char*>(source), keyLength);
  if (n >= keyLength) return source;
  std::memcpy(target, source, n);
  std::memset(target + n, ' ', keyLength - n);
  target[keyLength] = 0;
  return target;
}

bool TIndexCursor::Search(const uint8_t* key, int mode) {
  // Mode 0 wants the exact key, mode 1 the first key not below it, and mode 2 the first key above
  // it. A key below the range is raised to the low limit for modes 1 and 2 only.
  const int64_t previous = EstimatedRecNo();
  // A search from below the range starts at the range.
  if (mode != 0 && BelowRange(key)) {
    key = low_.data();
    mode = 1;
  }
  indexFile_->SetSearchKey(key, -2);
  const int r = indexFile_->FindKeyFor(-2, false);
  bool found = false;
  if (mode == 0) {
    found = r == 0;
  } else if (mode == 1) {
    found = r <= 0;
  } else if (mode == 2) {
    // On an exact hit, mode 2 steps forward past every equal key; it fails if the keys run out
    // first.
    if (r == 0) {
      TIndexPage* leaf = indexFile_->Leaf();
      while (leaf->Next()) {
        leaf = indexFile_->Leaf();
        if (indexFile_->CompareKeys(key, leaf->KeyOfEntry()) != 0) {
          found = true;
          break;
        }
      }
    } else {
      found = r < 0;
    }
  }
  // A place outside the range counts as a miss, and a miss returns the cursor to the estimate
  // taken at the start, which is approximate.
  if (found) {
    const uint8_t* at = CurrentKey();
    found = at != nullptr && InRange(at);
  }
  if (!found) GotoEstimatedRecNo(previous);
  return found;
}

bool TIndexCursor::LeafHolds(int32_t recNo) const {
  TIndexPage* leaf = indexFile_->Leaf();
  return CurrentKey() != nullptr && leaf->RecordNumber() == static_cast<uint32_t>(recNo);
}

// In shared use other openers may have changed the tree since the leaf was
// read. Nothing moved the entry when its node, read afresh, still holds it
// in place: then no search is made, so that a walk follows the file's own
// order whatever the comparison. Otherwise the entry is searched by its key,
// then by the record's present key; an entry gone for good leaves the walk
// where its key stood.
void TIndexCursor::Resync(bool forward) {
  // Tries, in turn: the reloaded leaf, a search by key and record number, and a search by the
  // record's present key. If all fail, the cursor is placed by the old key alone.
  TIndexPage* leaf = indexFile_->Leaf();
  if (leaf->OnBeforeFirst()) {
    First();
    return;
  }
  const uint8_t* current = CurrentKey();
  if (current == nullptr) {
    Last();
    return;
  }
  std::vector<uint8_t> key(current, current + indexFile_->KeyLength());
  key.push_back(0);
  const int32_t recNo = static_cast<int32_t>(leaf->RecordNumber());
  // Fast path: the node read afresh still holds the same key and record at the same entry.
  if (indexFile_->ReloadLeafAt(key.data(), static_cast<uint32_t>(recNo))) return;
  indexFile_->SetSearchKey(key.data(), recNo);
  if (indexFile_->FindKeyFor(recNo, false) == 0 && LeafHolds(recNo)) return;
  TDbfFile* table = indexFile_->DbfFile();
  // Only record numbers inside the table are read; their key may have changed, since GotoRecord
  // recomputes it.
  if (recNo >= 1 && recNo <= table->GetRecordCount()) {
    GotoRecord(recNo);
    if (LeafHolds(recNo)) return;
  }
  // Forward leaves the cursor just before the old key's place; backward leaves it on the first key
  // not below, so that Prev steps back past it.
  if (forward) {
    PositionBefore(key.data());
  } else {
    indexFile_->SetSearchKey(key.data(), -2);
    indexFile_->FindKeyFor(-2, false);
  }
}

// Both limits are copied with a terminating zero byte added.
void TIndexCursor::SetRange(const uint8_t* low, const uint8_t* high) {
  const size_t keyLength = static_cast<size_t>(indexFile_->KeyLength());
  low_.assign(low, low + keyLength);
  low_.push_back(0);
  high_.assign(high, high + keyLength);
  high_.push_back(0);
  hasLow_ = hasHigh_ = true;
  emptyRange_ = false;
}

void TIndexCursor::ClearRange() { hasLow_ = hasHigh_ = emptyRange_ = false; }

// The marks take the key of the current entry. Marking on the place before
// the first entry leaves that end open, as does marking the end past the
// last; the other two sentinels close the range to nothing.
void TIndexCursor::MarkRangeStart() {
  const uint8_t* key = CurrentKey();
  if (key != nullptr) {
    low_.assign(key, key + indexFile_->KeyLength());
    low_.push_back(0);
    hasLow_ = true;
  } else {
    hasLow_ = false;
    // Off an entry and not before the first, the cursor is past the last, so nothing can start
    // there.
    if (!indexFile_->Leaf()->OnBeforeFirst()) emptyRange_ = true;
  }
}

void TIndexCursor::MarkRangeEnd() {
  const uint8_t* key = CurrentKey();
  if (key != nullptr) {
    high_.assign(key, key + indexFile_->KeyLength());
    high_.push_back(0);
    hasHigh_ = true;
  } else {
    hasHigh_ = false;
    // An end marked before the first entry leaves nothing to walk.
    if (indexFile_->Leaf()->OnBeforeFirst()) emptyRange_ = true;
  }
}

}  // namespace orisonary
