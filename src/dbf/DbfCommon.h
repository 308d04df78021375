// What every part of the dBase engine shares: its exception classes, path
// completion, fixed-width integer text, and the millisecond timestamps of '@'
// fields. Nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace orisonary {

// The engine's error; raised with the texts of DbfStrings.h.
ORISONARY_EXCEPTION(EDbfError, EDatabaseError);
// Raised by the expression binding of a table for index keys on unusable fields.
ORISONARY_EXCEPTION(EDbfFile, Exception);

// How the 8-byte value of an '@' field is read and written.
enum TDateTimeHandling : uint8_t { dtDateTime = 0, dtBDETimeStamp = 1 };

// Completes Path against Base to an absolute folder ending in '/'. A Path that
// starts with '/' is taken as it is (plus the final '/'); otherwise the result
// is the absolute form of Base followed by Path, with "." and ".." folded.
std::string ResolveFolderPath(const std::string& base, const std::string& path);
// ResolveFolderPath of Base and FileName's folder, followed by FileName's name.
std::string ResolveFilePath(const std::string& base, const std::string& fileName);
// FileName with its extension (from the last '.' of the name part) replaced
// by Extension, which includes its dot.
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);
// FileName's extension with its dot ("" when the name part has none).
std::string ExtractFileExt(const std::string& fileName);
// The file in Path's folder whose name equals Path's name without regard to
// ASCII case (the exact name first); Path itself when there is none.
std::string FindFileNoCase(const std::string& path);

// Exactly Width characters into Dest, no terminator: sign first, then zeros,
// then the digits; when they do not fit only the lowest digits are written
// (12345 in width 3 is 345). REQUIRES: Width >= 1, and >= 2 for a negative value.
void IntToPaddedText(int32_t value, int width, char* dest);
void Int64ToPaddedText(int64_t value, int width, char* dest);
// The decimal digits of |Value|, no sign, no terminator; returns their count.
int IntToDigits(int32_t value, char* dest);
int Int64ToDigits(int64_t value, char* dest);
// Characters IntToPaddedText needs to write Value without cutting digits.
int PaddedTextWidth(int64_t value);

// Date-time <-> milliseconds counted from the day before 1 January 0001.
// Raise EConvertError "'%d.%d' is not a valid timestamp" as the platform did.
double DateTimeToTimeStampMs(TDateTime value);
TDateTime TimeStampMsToDateTime(double value);

}  // namespace orisonary
