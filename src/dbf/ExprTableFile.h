// The narrow view of a table file that dBase expressions bind their field
// names to: the field list, the record size, a blank record, and the
// decoding of one field from a record buffer. The table file offers it
// through an adapter, so the expression engine depends on nothing else of it.
#pragma once

#include <cstdint>
#include <string>

namespace orisonary {

// How an expression reads a field: the value kind the field's type maps to.
// Unsupported: memo, blob, currency, time and every other type no index key
// may be built on.
enum class TExprFieldKind : uint8_t {
  String,
  SmallInt,
  Integer,  // integer and autoincrement fields
  Boolean,
  Float,
  DateTime,  // date and date-time fields; a date reads as its day
  LargeInt,
  Unsupported,
};

struct TExprFieldInfo {
  std::string FieldName;  // as the table holds it (upper case)
  char NativeFieldType = 0;
  TExprFieldKind Kind = TExprFieldKind::Unsupported;
  int Size = 0;
  int Precision = 0;
  int FieldOffset = 0;  // from the start of the record; the deletion flag is byte 0
};

// A decoded field value; the member that the field's kind names is set.
struct TExprFieldValue {
  int64_t Integer = 0;  // SmallInt, Integer, LargeInt
  double Float = 0.0;   // Float, DateTime
  bool Boolean = false;
};

class TExprTableFile {
 public:
  virtual ~TExprTableFile() = default;

  virtual int FieldCount() const = 0;
  // REQUIRES: 0 <= index < FieldCount().
  virtual TExprFieldInfo FieldInfo(int index) const = 0;
  virtual int RecordSize() const = 0;
  // Writes a blank record. REQUIRES: buffer holds RecordSize() bytes.
  virtual void InitRecord(uint8_t* buffer) const = 0;
  // Decodes field index of record as its kind into value; false when the
  // field is empty (null). Never called for String or Unsupported fields.
  // REQUIRES: record holds RecordSize() bytes.
  virtual bool GetFieldValue(int index, const uint8_t* record, TExprFieldValue& value) const = 0;
};

}  // namespace orisonary
