// The view of a memory table: the records it shows, by row, for the grids.
//
// Rows are listed as positions in the current index, once per view version
// (TDataSet::ViewVersion), on the first question: one acceptance test per
// record of the index, the same test navigation makes. A table that shows
// every record without asking lists nothing: row and position are the same.
// A post that keeps its record in place (an edit whose key does not move
// it) leaves the listing; the record alone is tested again.
#include <algorithm>

#include "platform/Streams.h"
#include "store/vyrDeferredBlobs.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

// How far ahead of its test a pass over the index asks for a record: far
// enough for memory to answer in time, near enough for the cache to keep
// what came.
constexpr int kPrefetchAhead = 12;
// The part of a record asked for: its head and the first fields of its
// data, which follows it (the tests read those most; the rest comes when
// read).
constexpr size_t kPrefetchBytes = 320;

void PrefetchRecord(const TvyrRecord* record, size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(record);
  for (size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at);
}

}  // namespace

bool TvyrCustomMemTable::ViewListed() {
  return view_.Listed && view_.Version == TDataSet::ViewVersion() && view_.Index == current_index_;
}

void TvyrCustomMemTable::RetestEdited() {
  if (view_.Edited.empty()) return;
  std::vector<int> edited;
  edited.swap(view_.Edited);
  if (!ViewListed() || view_.All) return;
  TvyrStoreLock lock(*store_);
  bool changed = false;
  for (int position : edited) {
    if (position >= current_index_->Count()) continue;
    const bool shown = TestRecord(current_index_->Entry(position), false);
    const auto at = std::lower_bound(view_.Positions.begin(), view_.Positions.end(), position);
    const bool listed = at != view_.Positions.end() && *at == position;
    if (shown == listed) continue;
    if (shown)
      view_.Positions.insert(at, position);
    else
      view_.Positions.erase(at);
    changed = true;
  }
  if (!changed) return;
  view_.Count = static_cast<int>(view_.Positions.size());
  ViewChanged();
  view_.Version = TDataSet::ViewVersion();
}

uint64_t TvyrCustomMemTable::ViewVersion() {
  RetestEdited();
  return TDataSet::ViewVersion();
}

int TvyrCustomMemTable::ViewCount() {
  if (!Active()) DatabaseError(dbtext::DataSetClosed);
  RetestEdited();
  if (ViewListed()) return view_.Count;
  TvyrStoreLock lock(*store_);
  view_.Listed = false;
  view_.Positions.clear();
  view_.Edited.clear();
  view_.All = !IsFiltered();
  if (view_.All) {
    view_.Count = current_index_->Count();
  } else {
    const int count = current_index_->Count();
    const size_t prefetched = std::min(static_cast<size_t>(store_->RecordAllocSize()), kPrefetchBytes);
    for (int i = 0; i < count; ++i) {
      // The records lie where they were made, not in the index's order: a
      // test would wait on memory for each, which takes most of a pass over
      // a large table. The record a few tests ahead is asked for early.
      if (i + kPrefetchAhead < count) PrefetchRecord(current_index_->Entry(i + kPrefetchAhead), prefetched);
      if (TestRecord(current_index_->Entry(i), false)) view_.Positions.push_back(i);
    }
    view_.Count = static_cast<int>(view_.Positions.size());
  }
  view_.Version = TDataSet::ViewVersion();
  view_.Index = current_index_;
  view_.Listed = true;
  return view_.Count;
}

int TvyrCustomMemTable::ViewPosition(int row) const {
  return view_.All ? row : view_.Positions[static_cast<size_t>(row)];
}

int TvyrCustomMemTable::ViewRowAt(int position, int count) const {
  if (position < 0) return -1;
  if (view_.All) return position < count ? position : -1;
  const auto at = std::lower_bound(view_.Positions.begin(), view_.Positions.end(), position);
  return at != view_.Positions.end() && *at == position ? static_cast<int>(at - view_.Positions.begin()) : -1;
}

// The active buffer holds the index position it was fetched from; a new
// record has none.
int TvyrCustomMemTable::ViewRow() {
  if (!Active() || IsEmpty() || State() == dsInsert) return -1;
  const int count = ViewCount();
  return ViewRowAt(AsRecord(ActiveBuffer())->RecordNo, count);
}

// The record is fetched into a buffer of its own, as navigation fetches it,
// and served to field reads while Read runs.
void TvyrCustomMemTable::ReadViewRow(int row, const std::function<void()>& read) {
  if (row < 0 || row >= ViewCount()) DatabaseError(dbtext::RecordNotFound);
  TRecordBuffer buffer = AllocRecordBuffer();
  TvyrRecord* served = override_record_;
  try {
    {
      TvyrStoreLock lock(*store_);
      FetchAt(buffer, ViewPosition(row));
    }
    override_record_ = AsRecord(buffer);
    read();
  } catch (...) {
    override_record_ = served;
    FreeRecordBuffer(buffer);
    throw;
  }
  override_record_ = served;
  FreeRecordBuffer(buffer);
}

TBookmark TvyrCustomMemTable::ViewBookmark(int row) {
  TBookmark mark;
  ReadViewRow(row, [&] { GetBookmarkData(reinterpret_cast<TRecordBuffer>(override_record_), mark); });
  return mark;
}

bool TvyrCustomMemTable::ViewBlobsHandedOut() {
  const TvyrCustomMemTable& events = *store_->Owner();
  return !events.OnDecompressBlobStream || events.ParallelBlobDecompression;
}

// A stored record holds its blob value in its slot (a load's deferred
// values, not yet compressed, are handed out as they are).
TDataSet::TViewBlob TvyrCustomMemTable::ViewBlob(int row, const TField& field) {
  if (!ViewBlobsHandedOut() || !field.IsBlob()) DatabaseError(dbtext::CapabilityNotSupported);
  if (row < 0 || row >= ViewCount()) DatabaseError(dbtext::RecordNotFound);
  TvyrStoreLock lock(*store_);
  TViewBlob blob;
  const uint8_t* slot = store_->FieldSlot(current_index_->Entry(ViewPosition(row)), &field);
  TvyrValueBlock* block = slot ? TvyrCommon::SlotBlock(slot) : nullptr;
  if (!block) return blob;
  blob.Held = {reinterpret_cast<const char*>(ValueBlockData(block)), ValueBlockSize(block)};
  TvyrCustomMemTable& events = *store_->Owner();
  TvyrDeferredBlobs* deferred = events.DeferredBlobs();
  if (!events.OnDecompressBlobStream || (deferred && deferred->Holds(block))) return blob;
  blob.Expand = [&events](std::string_view held) {
    TMemoryStream compressed{std::string(held)};
    TMemoryStream value;
    events.OnDecompressBlobStream(events, compressed, value);
    return value.TakeBytes();
  };
  return blob;
}

}  // namespace orisonary
