// TDbfExprTableFile: the view of a TDbfFile that dBase key expressions bind
// their field names to (TExprTableFile). Field kinds follow the platform
// field type of each definition; values are decoded by the table file's own
// record codec.
#pragma once

#include "dbf/DbfFile.h"
#include "dbf/ExprTableFile.h"

namespace orisonary {

class TDbfExprTableFile : public TExprTableFile {
 public:
  // REQUIRES: file outlives this view.
  explicit TDbfExprTableFile(const TDbfFile& file) : file_(file) {}

  int FieldCount() const override;
  TExprFieldInfo FieldInfo(int index) const override;
  int RecordSize() const override;
  void InitRecord(uint8_t* buffer) const override;
  bool GetFieldValue(int index, const uint8_t* record, TExprFieldValue& value) const override;

 private:
  const TDbfFile& file_;
};

}  // namespace orisonary
