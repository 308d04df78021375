// TDateTime: a double counting days since 30 December 1899; the fraction is the
// time of day (for negative values the fraction still counts forward from
// midnight of the day named by the integer part, as the platform did).
// TTimeStamp splits a date-time into milliseconds of the day and days since
// 1 January 0001 plus one, the form date fields keep in record buffers.
#pragma once

#include <cstdint>

namespace orisonary {

using TDateTime = double;

struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight
  int32_t Date = 0;  // one plus days since 1 January 0001
};

constexpr int32_t DateDelta = 693594;  // days from 1 January 0001 to 30 December 1899
constexpr int64_t MSecsPerDay = 86400000;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);

// REQUIRES: the value lies in 1 January 0001 .. 31 December 9999.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
int DayOfWeek(TDateTime value);  // 1 = Sunday .. 7 = Saturday

TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError "Invalid date/time value" for a stamp outside the
// valid range (Date <= 0, Time outside a day).
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
bool IsValidDateTime(TDateTime value);

// The SQL time stamp that ftTimeStamp fields hold: 16 bytes in a record
// buffer, in this order and host byte order: Year int16, Month, Day, Hour,
// Minute, Second uint16, Fractions uint32 (milliseconds, 0..999).
struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  uint32_t Fractions = 0;
};
static_assert(sizeof(TSQLTimeStamp) == 16, "time stamps are 16 bytes in record buffers");

// Both raise EConvertError "Invalid date/time value": for a value outside
// 1 January 0001 .. 31 December 9999, and for parts that name no moment
// (month 13, a fraction of 1000 or more, ...).
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& stamp);

TDateTime Now();
TDateTime Date();  // today at midnight

}  // namespace orisonary
