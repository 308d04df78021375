// The vocabulary of the data-set framework: field types, field kinds, data-set
// states, bookmark flags, record-fetch modes and results, data events, and the
// framework's own error texts. Enumerations keep the platform's ordinal order,
// because stored files and messages carry some of these numbers (a field type's
// ordinal appears in "Datatype %d not supported.").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FieldTypes.h"
#include "platform/SysStrings.h"  // SameText: field and index names match without regard to case

namespace orisonary {

// True for the types whose values are read and written through blob streams.
bool IsBlobFieldType(TFieldType type);
const char* FieldTypeName(TFieldType type);

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
// How a control aligns a field's text.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
// What a resolver does with a field when it writes changes back (bit set).
enum TProviderFlag : unsigned { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };
using TProviderFlags = unsigned;

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
  dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TUpdateStatus : uint8_t { usUnmodified, usModified, usInserted, usDeleted };

enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
  deUpdateState, deCheckBrowseMode, deWritePending
};

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;  // a set of TLocateOption bits

enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

enum TIndexOption : unsigned {
  ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16,
  ixNonMaintained = 32
};
using TIndexOptions = unsigned;

// A record buffer is owned and interpreted by the data set that allocated it;
// the framework only moves the pointers around.
using TRecordBuffer = char*;
// A bookmark's bytes, as the data set's GetBookmarkData wrote them; empty for none.
using TBookmark = std::vector<uint8_t>;

// The framework's error texts.
namespace dbtext {
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* FieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* FieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* FieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* UnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
// ADT and array fields and their children.
inline constexpr const char* ArrayElementDef = "Array field '%s' needs one element definition";
inline constexpr const char* TooManyFields = "More than %s fields";
inline constexpr const char* ObjectValueMismatch = "Field '%s' takes null or an array of %s values";
inline constexpr const char* ChildFieldMismatch = "Child fields of '%s' do not match its definition";
inline constexpr const char* CapabilityNotSupported = "Capability not supported";
inline constexpr const char* CircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* DataSetMissing = "Field '%s' has no dataset";
inline constexpr const char* InvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* InvalidDateTime = "'%s' is not a valid date and time";
}  // namespace dbtext

// Formats a text whose only conversions are %s and %d (each argument given as a
// string) in the order they appear.
std::string FormatText(const char* format, const std::vector<std::string>& args);

[[noreturn]] void DatabaseError(const std::string& message);
[[noreturn]] void DatabaseErrorFmt(const char* format, const std::vector<std::string>& args);

}  // namespace orisonary
