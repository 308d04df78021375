// Every message text of the dBase engine, in one place. Texts with printf
// placeholders are filled through FormatDbfMessage.
#pragma once

#include <cstdio>
#include <string>

namespace orisonary {

// Each %s in these texts takes a C string (a file, field, index or tag name) and each %d an int,
// passed to FormatDbfMessage in the order the placeholders appear.
inline constexpr char STRING_FILE_NOT_FOUND[] = "Open: file not found: \"%s\"";
inline constexpr char STRING_VERSION[] = "DBF engine V%d.%d";
// Used unformatted: LockRecord throws it when another opener already holds the record's lock.
inline constexpr char STRING_RECORD_LOCKED[] = "Record locked.";
// Filled with the index name, the record number and the key text, in that order; the text carries
// its own CR LF line breaks between the three parts.
inline constexpr char STRING_KEY_VIOLATION[] =
    "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'";
inline constexpr char STRING_INVALID_DBF_FILE[] = "Invalid DBF file.";
inline constexpr char STRING_FIELD_TOO_LONG[] =
    "Value is too long: %d characters (it can't be more than %d).";
inline constexpr char STRING_INVALID_FIELD_COUNT[] =
    "Invalid field count: %d (must be between 1 and 4095).";
inline constexpr char STRING_INDEX_BASED_ON_UNKNOWN_FIELD[] = "Index based on unknown field \"%s\"";
inline constexpr char STRING_INDEX_BASED_ON_INVALID_FIELD[] =
    "Field \"%s\" is an invalid field type to base index on";
inline constexpr char STRING_INVALID_INDEX_TYPE[] = "Invalid index type: can only be string or float";
inline constexpr char STRING_CANNOT_OPEN_INDEX[] = "Cannot open index: \"%s\"";
inline constexpr char STRING_TOO_MANY_INDEXES[] = "Can not create index: too many indexes in file.";
inline constexpr char STRING_INDEX_NOT_EXIST[] = "Index \"%s\" does not exist.";
inline constexpr char STRING_NEED_EXCLUSIVE_ACCESS[] = "Exclusive access is required for this operation.";

// Texts of this engine's own checks on damaged files and impossible definitions.
inline constexpr char STRING_FIELD_OUTSIDE_RECORD[] = "Invalid DBF file. Field \"%s\" lies outside the record.";
inline constexpr char STRING_INVALID_FIELD_PROPERTIES[] =
    "Invalid DBF file. The field properties lie outside the header.";
inline constexpr char STRING_INVALID_FIELD_DEF[] = "Field \"%s\" has a type or size a dBase table cannot hold.";
inline constexpr char STRING_VALUE_OUT_OF_RANGE[] = "Value does not fit field \"%s\".";
inline constexpr char STRING_RANGE_CHECK[] = "Range check error";
inline constexpr char STRING_SHARING_VIOLATION[] =
    "Cannot open file \"%s\". The process cannot access the file because it is being used by another process";
inline constexpr char STRING_INVALID_MEMO_BLOCK[] = "Invalid memo file: block %d lies outside \"%s\".";
inline constexpr char STRING_INVALID_MEMO_LENGTH[] =
    "Invalid memo file: the value at block %d runs past the end of \"%s\".";
inline constexpr char STRING_INVALID_INDEX_FILE[] = "Invalid index file: \"%s\" (%s).";
inline constexpr char STRING_INDEX_DAMAGED[] = "Index file damaged: \"%s\", tag \"%s\" (%s).";
inline constexpr char STRING_IN_INDEX[] = " (index file \"%s\", tag \"%s\")";
inline constexpr char STRING_INDEX_BROKEN[] = "Index B-tree invariant broken: %s";
// Insert raises this, filled with the table's file name, when its search for a free record place
// reaches INT32_MAX.
inline constexpr char STRING_TABLE_FULL[] = "Table is full: \"%s\".";
inline constexpr char STRING_MEMO_FILE_FULL[] = "Memo file is full: \"%s\".";
inline constexpr char STRING_TOO_MANY_FIELDS[] =
    "Too many fields: %d (a table of this level holds at most %d).";
inline constexpr char STRING_RECORD_TOO_LONG[] =
    "Record is too long: %d bytes (it can't be more than 65535).";
inline constexpr char STRING_LOCK_FAILED[] = "Cannot lock \"%s\": %s";
inline constexpr char STRING_CANNOT_WRITE[] = "Cannot write file \"%s\". %s";
inline constexpr char STRING_PAGED_FILE_BROKEN[] = "Paged file invariant broken: %s (\"%s\")";
inline constexpr char STRING_INVALID_TIMESTAMP[] = "'%d.%d' is not a valid timestamp";

// Formats in two passes: the first snprintf, given no buffer, returns the length the text needs;
// the string is sized to that many characters, and the second call writes into it with size() + 1
// so that the terminator lands in the slot std::string keeps past its end. A negative length (an
// encoding error) gives an empty string. Arguments go straight to snprintf, so they must be types
// printf understands, such as c_str() pointers and ints, never std::string itself.
template <typename... Args>
std::string FormatDbfMessage(const char* format, Args... args) {
  int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

}  // namespace orisonary
