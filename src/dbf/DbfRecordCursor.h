// TDbfCursor: walks a table file in record order. Its position R is a record
// number: 0 stands before the first record, the record count + 1 after the
// last; the count is the file's at the time of each call, so records other
// processes append are walked too. Deleted records are not skipped here: the
// data set decides what it shows.
#pragma once

#include <cstdint>

#include "dbf/DbfCursor.h"

namespace orisonary {

class TDbfCursor : public TVirtualCursor {
 public:
  // REQUIRES: file outlives the cursor.
  explicit TDbfCursor(TPagedFile* file) : TVirtualCursor(file) {}

  int32_t CurrentRecord() override { return recNo_; }
  int64_t EstimatedRecNo() override { return recNo_; }
  int64_t EstimatedRecordCount() override;
  void GotoRecord(int32_t recNo) override { recNo_ = recNo; }
  void GotoEstimatedRecNo(int64_t recNo) override;
  // False, standing after the last record, when there is none further.
  bool Next() override;
  // False, standing before the first record, when there is none further back.
  bool Prev() override;
  void First() override { recNo_ = 0; }
  void Last() override;
  int32_t Bookmark() override { return recNo_; }
  bool GotoBookmark(int32_t bookmark) override;
  // The record just appended is the last one.
  int32_t InsertRecord(int32_t recNo, const uint8_t* buffer) override;
  void UpdateRecord(int32_t, const uint8_t*, const uint8_t*) override {}

 private:
  int32_t recNo_ = 0;
};

}  // namespace orisonary
