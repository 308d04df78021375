/*
 * Holds the helpers declared with the field-type vocabulary: the blob-type test, type names
 * indexed by ordinal, a small formatter for %s and %d, and the functions that throw EDatabaseError
 * with plain or formatted text.
 */
#include "platform/DbTypes.h"


namespace orisonary {

bool IsBlobFieldType(TFieldType type) {
  switch (type) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return true;
    default:
      return false;
  }
}

const char* FieldTypeName(TFieldType type) {
  // The order of this table must match the TFieldType enumeration, because a type is looked up by
  // its ordinal.
  static const char* const kNames[] = {
      "Unknown", "String", "Smallint", "Integer", "Word", "Boolean", "Float", "Currency", "BCD",
      "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic",
      "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString",
      "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant",
      "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd"};
  int i = static_cast<int>(type);
  // Ordinals outside the table, negative ones included, give "Unknown".
  return i >= 0 && i < static_cast<int>(sizeof kNames / sizeof kNames[0]) ? kNames[i] : "Unknown";
}

std::string FormatText(const char* format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (const char* p = format; *p; ++p) {
    // Both conversions insert the next argument string unchanged. For example, ("Field '%s' not
    // found", {"Qty"}) gives "Field 'Qty' not found". A conversion without an argument is dropped,
    // extra arguments are ignored, and a trailing '%' or any other '%' sequence is copied as it
    // stands.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
      if (next < args.size()) out += args[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

void DatabaseErrorFmt(const char* format, const std::vector<std::string>& args) {
  throw EDatabaseError(FormatText(format, args));
}

}  // namespace orisonary
