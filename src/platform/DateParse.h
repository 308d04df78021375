// Text to date-time conversions in the platform's manner (StrToDate,
// StrToTime, StrToDateTime). The order of day, month and year comes from a
// short date format such as "M/d/yyyy" (the first of the letters d, m and y
// decides); parts are separated by '/', '-' or '.'. A first part of four
// digits always reads as year-month-day (2024-03-01). Two-digit years fall in
// 1950..2049; a date of two parts takes the current year.
#pragma once

#include <string_view>

#include "platform/DateTime.h"

namespace orisonary {

inline constexpr std::string_view DefaultShortDateFormat = "M/d/yyyy";

// Raise EConvertError "'<text>' is not a valid date" / "... valid time" /
// "... valid date and time".
TDateTime StrToDate(std::string_view text, std::string_view shortDateFormat = DefaultShortDateFormat);
// h[:mm[:ss[.zzz]]] with an optional AM or PM after it.
TDateTime StrToTime(std::string_view text);
// The same with the separator of a short time format such as "hh.mm.ss"
// (its first character that is not a letter, digit or blank; ':' when none).
TDateTime StrToTime(std::string_view text, std::string_view shortTimeFormat);
// A date, optionally followed by blanks and a time.
TDateTime StrToDateTime(std::string_view text, std::string_view shortDateFormat = DefaultShortDateFormat);

}  // namespace orisonary
