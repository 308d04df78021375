// Text forms of the numbers and dates kept in settings files.
//
// Integers follow the platform's StrToInt: an optional sign, then decimal
// digits, or hexadecimal digits after "$" or "0x"; the value must fit in 32
// bits (hexadecimal up to FFFFFFFF, read as the bits of a signed value).
//
// Dates are written in one fixed form that does not depend on the regional
// settings: "YYYY-MM-DD", followed by " HH:MM:SS" (24-hour clock) when the
// time, to the second, is not midnight. Reading also accepts the regional
// forms that earlier versions wrote (short date, a blank, long time), such as
// "12/14/2026 3:04:05 PM", "14/12/2026 15:04:05", "14.12.2026" or "14-12-26":
// three numbers joined by "/", "." or "-", then optionally h:mm[:ss[.zzz]] with
// an optional AM or PM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace orisonary {


bool TryStrToInt(std::string_view text, int32_t& value);
// Decimal digits only, with an optional sign.
bool TryDecimalToInt(std::string_view text, int32_t& value);

// The order of day, month and year in a regional date with three numbers.
enum class TDateOrder { doMDY, doDMY, doYMD };

// The order of the process locale's date format (LC_TIME); month-day-year
// when the locale does not say.
TDateOrder RegionalDateOrder();

// Raises EConvertError "Invalid date/time value" for a value outside
// 1 January 0001 .. 31 December 9999.
std::string DateTimeToSettingText(TDateTime value);

// The fixed form, or a regional form read in Order. A date whose first number
// has three or more digits is read year first; one with "." is read day first;
// when Order gives no valid date and the day and month can be swapped, they
// are. Two-digit years fall in the 100 years centred on the current year.
bool TrySettingTextToDateTime(std::string_view text, TDateOrder order, TDateTime& value);
bool TrySettingTextToDateTime(std::string_view text, TDateTime& value);

}  // namespace orisonary
