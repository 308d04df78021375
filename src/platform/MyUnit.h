// The journal application's settings helpers: Main.ini in the program's
// folder and the user list's per-user store.
//
// Nothing is cached: every call opens the file anew, so a value written by
// one call is seen by the next read. Readers never raise: a missing or
// unreadable Main.ini, section or key, and a value that cannot be converted,
// give the caller's default. Writers raise EIniFileException when the file
// cannot be written (the file is then as it was) and when a section, key or
// value could break the file's lines (see platform/IniFile.h).
//
// Value forms in Main.ini:
//   string    the text itself
//   integer   decimal, "-" first when negative; read as decimal only
//   Boolean   written "TRUE" or "False"; true exactly when the text, upper-cased,
//             is "TRUE" (an empty value too reads as false; a missing key
//             gives the default)
//   date-time "YYYY-MM-DD[ HH:MM:SS]" (platform/SettingText.h), which also
//             reads the regional forms older versions wrote
//   colour    a name such as "clRed", or "$" and eight hexadecimal digits
//             (platform/Colors.h)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Colors.h"
#include "platform/DateTime.h"

namespace orisonary {

// The application's title; it names the user store's key.
inline constexpr char ApplicationTitle[] = "Orisonary";

// Main.ini in the program's folder, found without regard to letter case.
std::string MainIniFileName();

// Default when the key is missing or its value empty.
std::string ReadIniString(std::string_view section, std::string_view key, std::string_view default_value);
void WriteIniString(std::string_view section, std::string_view key, std::string_view value);
// Default when the key is missing, empty or not a decimal 32-bit integer.
int32_t ReadIniInteger(std::string_view section, std::string_view key, int32_t default_value);
void WriteIniInteger(std::string_view section, std::string_view key, int32_t value);
bool ReadIniBool(std::string_view section, std::string_view key, bool default_value);
void WriteIniBool(std::string_view section, std::string_view key, bool value);
// Default when the key is missing, empty or not a date.
TDateTime ReadIniDateTime(std::string_view section, std::string_view key, TDateTime default_value);
// Raises EConvertError for a value outside the years 1 to 9999.
void WriteIniDateTime(std::string_view section, std::string_view key, TDateTime value);
// Default when the key is missing, empty or neither a colour name nor a number.
TColor ReadIniColor(std::string_view section, std::string_view key, TColor default_value);
void WriteIniColor(std::string_view section, std::string_view key, TColor value);

// Value Key of subkey Section of the application's key in the user store;
// Default when it is missing or the store cannot be read.
std::string ReadRegString(std::string_view section, std::string_view key, std::string_view default_value);
// Raises EIniFileException when the value cannot be stored; it is never
// reported as stored when it is not.
void WriteRegString(std::string_view section, std::string_view key, std::string_view value);
// A missing value is no error; a store that cannot be rewritten raises
// EIniFileException.
void DeleteRegValue(std::string_view section, std::string_view key);

}  // namespace orisonary
