// Exception classes of the memory table store and every message text it
// raises, in one place.
#pragma once

#include "platform/Exceptions.h"

namespace orisonary {

ORISONARY_EXCEPTION(EMemTableError, EDatabaseError);
ORISONARY_EXCEPTION(EMemTableFatalError, EMemTableError);
ORISONARY_EXCEPTION(EMemTableInvalidRecord, EMemTableFatalError);
ORISONARY_EXCEPTION(EMemTableDupKey, EMemTableError);
ORISONARY_EXCEPTION(EMemTableFilterError, EMemTableError);
ORISONARY_EXCEPTION(EMemTableLocaleError, EMemTableError);
ORISONARY_EXCEPTION(EMemTableInvalidLocale, EMemTableLocaleError);

namespace vyrtext {
inline constexpr const char* NoFields = "There must be at least one field";
// "Fielddef " + name + " (" + display name + ")" + DatatypeNotSupported
inline constexpr const char* DatatypeNotSupported = " Datatype %d not supported.";
// "Fielddef " + name + " (" + display name + ")" + SizeNotSupported: a size
// or repetition count that no record can hold (negative, or beyond the
// record size limit), typically read from a damaged file.
inline constexpr const char* SizeNotSupported = " Size %d not supported.";
// "Fielddef " + name + " (" + display name + ")" + ArrayNeedsOneElementDef
inline constexpr const char* ArrayNeedsOneElementDef = " Array needs exactly one element definition.";
inline constexpr const char* RecordTooLarge = "Record size %d exceeds the limit of 65535 bytes.";
inline constexpr const char* TooManyFields = "Range check error";
inline constexpr const char* BookmarkCounterOutOfRange =
    "Bookmark counter is out of range. Please close and reopen table.";
inline constexpr const char* TableMustBeClosed = "Table must be closed for this operation.";
inline constexpr const char* InvalidArgument = "Invalid argument.";
inline constexpr const char* ChildrenAttached = "Children are attached to this table.";
inline constexpr const char* TooManyFieldDefs = "Too many fielddefs. Please raise VYR_MAX_FIELDS value.";
inline constexpr const char* NotInEditMode = "Dataset is not in edit mode.";
inline constexpr const char* FieldReadOnly = "Field %s is read only";
inline constexpr const char* InvalidRecord = "Invalid record ";
// Posting or deleting a record that another table of the store has deleted.
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* DupKey = "Duplicate index value. Operation aborted.";
// Comparison, field lists and indexes.
inline constexpr const char* InvalidLocale = "Invalid locale. ";  // + LocaleID in decimal
inline constexpr const char* CantIndexOnField = "Can't index on field %s";
inline constexpr const char* MissingIndexFields = "Missing Name or FieldNames in IndexDef!";
inline constexpr const char* BookmarkNotFound = "Bookmark %d not found.";
inline constexpr const char* AttachToItself = "Cant attach memorytable to it self.";
inline constexpr const char* AttachToAttachment = "Cant attach to another table which itself is an attachment.";
inline constexpr const char* TableIsAttached = "Table is attached to another table.";
inline constexpr const char* SelfReferencingMaster = "Selfreferencing master/detail relations not allowed.";
inline constexpr const char* InvalidDimensionCount = "Values variant array has invalid dimension count";
inline constexpr const char* MoreFieldsThanValues = "More fields than values";
inline constexpr const char* TransactionsNeedVersioning = "Transactioning requires multiversion versioning.";
inline constexpr const char* AppendAndStructure = "Cannot both append and copy structure.";
inline constexpr const char* DeltaHandlerNotAssigned = "Delta handler is not assigned to any memorytables.";
// A delta handler asked to hand the same record over again too many times.
inline constexpr const char* DeltaRetryLimit = "Delta handler retried record %d too many times.";
// Stream formats and files.
inline constexpr const char* NoFormat = "No format specified.";
inline constexpr const char* NoFieldCountForLoad = "Couldnt determine field count for load.";
inline constexpr const char* UnknownFieldType = "Unknown field type (%s)";
// A stream's ADT or array definition whose children do not follow it: fewer
// entries than its size announces, or array elements of different kinds.
inline constexpr const char* MissingChildFields = "Field %s: the stream holds %s of its %s child fields.";
inline constexpr const char* ArrayElementsDiffer = "Field %s: the elements of the array differ.";
// Saving over a file whose load failed would replace the records that could
// not be read with the part that could.
inline constexpr const char* LoadFailedNoSave =
    "The table was not loaded completely from %s; it is not saved over that file.";
// A table snapshot's buffer is sized from the record list for the most
// every record can take; a write past that is a broken invariant.
inline constexpr const char* SnapshotNoRoom = "A table snapshot asked for %s bytes of room; %s were left.";
inline constexpr const char* SnapshotPastRoom = "A table snapshot wrote %s bytes into room for %s.";
}  // namespace vyrtext

}  // namespace orisonary
