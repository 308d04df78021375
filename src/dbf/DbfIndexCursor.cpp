#include "dbf/DbfIndexCursor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"

namespace orisonary {

namespace {

constexpr int64_t kAfterLast = INT32_MAX;

}  // namespace

TIndexCursor::TIndexCursor(TIndexFile* indexFile) : TVirtualCursor(indexFile), indexFile_(indexFile) {}

bool TIndexCursor::NumericNdx() const { return indexFile_->Kind() == ikNdx && indexFile_->KeyType() == 'N'; }

int32_t TIndexCursor::CurrentRecord() {
  TIndexPage* leaf = indexFile_->Leaf();
  if (leaf == nullptr || leaf->EntryNo() >= leaf->EntryCount()) return -1;
  // Inside the range exactly when every level stands within its limits.
  for (TIndexPage* page = indexFile_->Root(); page != nullptr; page = page->LowerPage())
    if (!page->InBounds()) return -1;
  return static_cast<int32_t>(leaf->RecordNumber());
}

int32_t TIndexCursor::Bookmark() {
  TIndexPage* leaf = indexFile_->Leaf();
  if (leaf == nullptr || leaf->EntryNo() < 0 || leaf->EntryNo() > leaf->EntryCount()) return 0;
  return static_cast<int32_t>(leaf->RecordNumber());
}

int64_t TIndexCursor::EstimatedRecNo() {
  TIndexPage* leaf = indexFile_->Leaf();
  if (leaf == nullptr || leaf->OnBeforeFirst()) return 0;
  if (leaf->OnAfterLast()) return kAfterLast;
  int64_t result = 1;
  for (TIndexPage* page = indexFile_->Root(); page != nullptr; page = page->LowerPage()) {
    const int64_t part = int64_t{std::max(page->EntryNo(), 0)} * page->Weight();
    result = part > INT64_MAX - result ? INT64_MAX : result + part;
  }
  return result;
}

int64_t TIndexCursor::EstimatedRecordCount() {
  TIndexPage* root = indexFile_->Root();
  if (root == nullptr) return 0;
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
  if (indexFile_->SharedAccess()) indexFile_->ResyncRoot();
  indexFile_->Root()->DescendFirst();
  TIndexPage* leaf = indexFile_->Leaf();
  leaf->SetEntryNo(leaf->LowIndex() - 1);
}

void TIndexCursor::Last() {
  if (indexFile_->SharedAccess()) indexFile_->ResyncRoot();
  indexFile_->Root()->DescendLast();
  TIndexPage* leaf = indexFile_->Leaf();
  leaf->SetEntryNo(leaf->HighIndex() + 2);
}

bool TIndexCursor::Next() {
  if (indexFile_->SharedAccess()) Resync();
  return indexFile_->Leaf()->Next();
}

bool TIndexCursor::Prev() {
  if (indexFile_->SharedAccess()) Resync();
  return indexFile_->Leaf()->Prev();
}

bool TIndexCursor::GotoBookmark(int32_t bookmark) {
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
  const int64_t previous = EstimatedRecNo();
  indexFile_->SetSearchKey(key, -2);
  const int r = indexFile_->FindKeyFor(-2, false);
  bool found = false;
  if (mode == 0) {
    found = r == 0;
  } else if (mode == 1) {
    found = r <= 0;
  } else if (mode == 2) {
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
  if (!found) GotoEstimatedRecNo(previous);
  return found;
}

void TIndexCursor::Resync() {
  TIndexPage* leaf = indexFile_->Leaf();
  if (leaf->OnBeforeFirst()) {
    First();
    return;
  }
  if (leaf->OnAfterLast() || leaf->EntryNo() >= leaf->EntryCount()) {
    Last();
    return;
  }
  std::vector<uint8_t> key(leaf->KeyOfEntry(), leaf->KeyOfEntry() + indexFile_->KeyLength());
  const int32_t recNo = static_cast<int32_t>(leaf->RecordNumber());
  indexFile_->SetSearchKey(key.data(), recNo);
  const int r = indexFile_->FindKeyFor(recNo, false);
  leaf = indexFile_->Leaf();
  if (r != 0 || leaf->EntryNo() >= leaf->EntryCount() || leaf->RecordNumber() != static_cast<uint32_t>(recNo))
    GotoRecord(recNo);
}

void TIndexCursor::ClearRange() {
  for (TIndexPage* page = indexFile_->Root(); page != nullptr; page = page->LowerPage()) page->ClearMarks();
}

void TIndexCursor::MarkRangeStart() {
  for (TIndexPage* page = indexFile_->Root(); page != nullptr; page = page->LowerPage()) page->MarkLow();
}

void TIndexCursor::MarkRangeEnd() {
  for (TIndexPage* page = indexFile_->Root(); page != nullptr; page = page->LowerPage()) page->MarkHigh();
}

}  // namespace orisonary
