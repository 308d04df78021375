#include "dbf/DbfRecordCursor.h"

#include <algorithm>
#include <climits>

#include "dbf/DbfPagedFile.h"

namespace orisonary {

int64_t TDbfCursor::EstimatedRecordCount() { return File()->GetRecordCount(); }

void TDbfCursor::GotoEstimatedRecNo(int64_t recNo) {
  recNo_ = static_cast<int32_t>(std::clamp<int64_t>(recNo, INT32_MIN, INT32_MAX));
}

bool TDbfCursor::Next() {
  const int32_t count = File()->GetRecordCount();
  recNo_ = recNo_ > count ? count + 1 : recNo_ + 1;
  return recNo_ <= count;
}

bool TDbfCursor::Prev() {
  recNo_ = recNo_ >= 1 ? recNo_ - 1 : 0;
  return recNo_ > 0;
}

void TDbfCursor::Last() {
  const int32_t count = File()->GetRecordCount();
  recNo_ = count == 0 ? 0 : count + 1;
}

bool TDbfCursor::GotoBookmark(int32_t bookmark) {
  recNo_ = bookmark;
  return true;
}

int32_t TDbfCursor::InsertRecord(int32_t recNo, const uint8_t*) {
  // The new record is the last; a concurrent appender may have taken the
  // number before it, so the number the append gave is kept when known.
  recNo_ = recNo > 0 ? recNo : File()->GetRecordCount();
  return recNo_;
}

}  // namespace orisonary
