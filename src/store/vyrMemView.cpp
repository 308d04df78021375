// The view of a memory table: the records it shows, by row, for the grids.
//
// Rows are listed as positions in the current index, once per view version
// (TDataSet::ViewVersion), on the first question: one acceptance test per
// record of the index, the same test navigation makes. A table that shows
// every record without asking lists nothing: row and position are the same.
#include <algorithm>

#include "store/vyrMemTable.h"

namespace orisonary {

int TvyrCustomMemTable::ViewCount() {
  if (!Active()) DatabaseError(dbtext::DataSetClosed);
  if (view_.Listed && view_.Version == ViewVersion() && view_.Index == current_index_) return view_.Count;
  TvyrStoreLock lock(*store_);
  view_.Listed = false;
  view_.Positions.clear();
  view_.All = !IsFiltered();
  if (view_.All) {
    view_.Count = current_index_->Count();
  } else {
    for (int i = 0; i < current_index_->Count(); ++i)
      if (AcceptRecord(current_index_->Entry(i), false)) view_.Positions.push_back(i);
    view_.Count = static_cast<int>(view_.Positions.size());
  }
  view_.Version = ViewVersion();
  view_.Index = current_index_;
  view_.Listed = true;
  return view_.Count;
}

int TvyrCustomMemTable::ViewPosition(int row) const {
  return view_.All ? row : view_.Positions[static_cast<size_t>(row)];
}

// The active buffer holds the index position it was fetched from; a new
// record has none.
int TvyrCustomMemTable::ViewRow() {
  if (!Active() || IsEmpty() || State() == dsInsert) return -1;
  const int count = ViewCount();
  const int position = AsRecord(ActiveBuffer())->RecordNo;
  if (position < 0) return -1;
  if (view_.All) return position < count ? position : -1;
  const auto at = std::lower_bound(view_.Positions.begin(), view_.Positions.end(), position);
  return at != view_.Positions.end() && *at == position ? static_cast<int>(at - view_.Positions.begin()) : -1;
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

}  // namespace orisonary
