/*
 * Presents a table file's field list and records to the expression engine. FieldInfo copies each
 * definition and maps its platform type to an expression kind through KindOf. GetFieldValue
 * decodes a field with the table's GetFieldData into a local union, then copies the member that
 * matches the kind into the result.
 */
#include "dbf/DbfExprTableFile.h"

namespace orisonary {

namespace {

TExprFieldKind KindOf(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString: return TExprFieldKind::String;
    case ftSmallint: return TExprFieldKind::SmallInt;
    case ftInteger:
    case ftAutoInc: return TExprFieldKind::Integer;
    case ftBoolean: return TExprFieldKind::Boolean;
    case ftFloat: return TExprFieldKind::Float;
    case ftDate:
    case ftDateTime: return TExprFieldKind::DateTime;
    case ftLargeint: return TExprFieldKind::LargeInt;
    // Memo, blob, currency and any other unlisted types are Unsupported.
    default: return TExprFieldKind::Unsupported;
  }
}

}  // namespace

int TDbfExprTableFile::FieldCount() const { return file_.FieldDefs().Count(); }

TExprFieldInfo TDbfExprTableFile::FieldInfo(int index) const {
  const TDbfFieldDef& def = file_.FieldDefs().Items(index);
  TExprFieldInfo info;
  info.FieldName = def.FieldName();
  info.NativeFieldType = def.NativeFieldType();
  info.Kind = KindOf(def.FieldType());
  info.Size = def.Size();
  info.Precision = def.Precision();
  info.FieldOffset = def.FieldOffset();
  return info;
}

int TDbfExprTableFile::RecordSize() const { return file_.RecordSize(); }

void TDbfExprTableFile::InitRecord(uint8_t* buffer) const { file_.InitRecord(buffer); }

bool TDbfExprTableFile::GetFieldValue(int index, const uint8_t* record,
                                      TExprFieldValue& value) const {
  const TDbfFieldDef& def = file_.FieldDefs().Items(index);
  // Value layouts of the record codec: int16, int32, int64, a 16-bit flag, double.
  union {
    int16_t SmallInt;
    int32_t Integer;
    int64_t LargeInt;
    uint16_t Flag;
    double Float;
  } buffer{};
  // When the codec reports no value, false is returned and Value is left untouched.
  if (!file_.GetFieldData(def, def.FieldType(), record, &buffer)) return false;
  switch (KindOf(def.FieldType())) {
    case TExprFieldKind::SmallInt: value.Integer = buffer.SmallInt; break;
    case TExprFieldKind::Integer: value.Integer = buffer.Integer; break;
    // All three integer widths land in the same Integer member of the result.
    case TExprFieldKind::LargeInt: value.Integer = buffer.LargeInt; break;
    // Any non-zero 16-bit flag counts as true.
    case TExprFieldKind::Boolean: value.Boolean = buffer.Flag != 0; break;
    case TExprFieldKind::Float:
    case TExprFieldKind::DateTime: value.Float = buffer.Float; break;
    // String and Unsupported kinds copy nothing here yet still report success.
    default: break;
  }
  return true;
}

}  // namespace orisonary
