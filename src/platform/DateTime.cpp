/*
 * Converts between TDateTime values, calendar parts, millisecond time stamps and SQL time stamps.
 * Encoding counts days with DayNumber and subtracts DateDelta. Decoding goes through
 * DateTimeToTimeStamp, whose zero Date marks a value outside the valid range, and then splits the
 * day count into 400-, 100-, 4- and 1-year cycles. Because the fraction of a negative value still
 * counts forward from midnight, every function that joins a day and a time subtracts the time when
 * the day is negative.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "platform/Exceptions.h"

namespace orisonary {

namespace {

// Days from 1 January 0001 (day 1) to the given date, proleptic Gregorian.
int64_t DayNumber(int year, int month, int day) {
  // Days in the months before the given one, with row 1 for leap years; index 0 is unused. For
  // example, March of 2024 gives 60.
  static const int kBefore[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                     {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
  int64_t y = year - 1;
  // Worked example: DayNumber(1899, 12, 30) is 692770 + 474 - 18 + 4 + 334 + 30 = 693594, which is
  // DateDelta, so that date encodes as 0.
  return y * 365 + y / 4 - y / 100 + y / 400 + kBefore[IsLeapYear(year)][month] + day;
}

constexpr double kMinDateTime = -693594.0;        // before 1 January 0001 (exclusive)
constexpr double kMaxDateTime = 2958466.0;        // 1 January 10000 (exclusive)

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month 0 or 13 yields 0 days, so TryEncodeDate then rejects every day of it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  result = static_cast<double>(DayNumber(year, month, day) - DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
      millisecond < 0 || millisecond >= 1000)
    return false;
  // The integer count stays below 86400000, which fits an int. For example, 12:00:00.000 gives
  // 43200000 / 86400000 = 0.5.
  result = (((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime result;
  if (!TryEncodeTime(hour, minute, second, millisecond, result))
    throw EConvertError("Invalid argument to time encode");
  return result;
}

bool IsValidDateTime(TDateTime value) {
  // NaN and the infinities fail isfinite. Both bounds are exclusive.
  return std::isfinite(value) && value > kMinDateTime && value < kMaxDateTime;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp stamp;
  if (!IsValidDateTime(value)) return stamp;  // Date 0 marks an invalid value
  double whole = std::trunc(value);
  // The fraction is taken unsigned because a negative value's fraction counts forward too. For
  // example, -1.25 gives whole -1, 21600000 ms and Date 693593.
  int64_t ms = std::llround(std::fabs(value - whole) * MSecsPerDay);
  int64_t date = static_cast<int64_t>(whole) + DateDelta;
  // For example, 0.9999999999 rounds to 86400000 ms, which becomes ms 0 on the next day. A
  // negative value steps further from zero, so -1.9999999999 lands on -2's day.
  if (ms >= MSecsPerDay) {  // rounding reached midnight of the next day
    ms -= MSecsPerDay;
    date += value < 0 ? -1 : 1;
  }
  stamp.Time = static_cast<int32_t>(ms);
  stamp.Date = static_cast<int32_t>(date);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Date <= 0 || stamp.Time < 0 || stamp.Time >= MSecsPerDay)
    throw EConvertError("Invalid date/time value");
  double days = static_cast<double>(stamp.Date - DateDelta);
  double fraction = stamp.Time / static_cast<double>(MSecsPerDay);
  // Example: Date 693593 with Time 21600000 gives days -1 and returns -1.25, not -0.75.
  return days < 0 ? days - fraction : days + fraction;
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  // The range check is what satisfies the precondition of DecodeDate and DecodeTime below.
  if (!IsValidDateTime(value)) throw EConvertError("Invalid date/time value");
  int y, m, d, h, n, sec, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, sec, ms);
  TSQLTimeStamp stamp;
  stamp.Year = static_cast<int16_t>(y);
  stamp.Month = static_cast<uint16_t>(m);
  stamp.Day = static_cast<uint16_t>(d);
  stamp.Hour = static_cast<uint16_t>(h);
  stamp.Minute = static_cast<uint16_t>(n);
  stamp.Second = static_cast<uint16_t>(sec);
  stamp.Fractions = static_cast<uint32_t>(ms);
  return stamp;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& stamp) {
  TDateTime date, time;
  // Fractions is tested before the cast to int, so a huge unsigned value cannot wrap into range.
  if (stamp.Fractions > 999 || !TryEncodeDate(stamp.Year, stamp.Month, stamp.Day, date) ||
      !TryEncodeTime(stamp.Hour, stamp.Minute, stamp.Second, static_cast<int>(stamp.Fractions), time))
    throw EConvertError("Invalid date/time value");
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  if (stamp.Date <= 0) {
    year = month = day = 0;
    return;
  }
  // Uses 146097 days per 400 years, 36524 per century, 1461 per four years and 365 per year.
  int64_t n = stamp.Date - 1;  // days since 1 January 0001, day 0
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  // The last day of a 400-year cycle (n = 146096) would give 4 centuries. Clamping it to 3 keeps
  // that day, 31 December, in the leap century year.
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  // The same applies to 31 December of a leap year (n = 1460), which would otherwise count as a
  // fifth year.
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  month = 1;
  // At this point n is the zero-based day of the year. Whole months are subtracted until n falls
  // inside the current one.
  while (n >= DaysInMonth(year, month)) {
    n -= DaysInMonth(year, month);
    ++month;
  }
  day = static_cast<int>(n + 1);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  // An invalid value has Time 0 and so decodes as 00:00:00.000.
  int32_t ms = DateTimeToTimeStamp(value).Time;
  hour = ms / 3600000;
  minute = ms / 60000 % 60;
  second = ms / 1000 % 60;
  millisecond = ms % 1000;
}

int DayOfWeek(TDateTime value) {
  int32_t date = DateTimeToTimeStamp(value).Date;
  // Date 1 (1 January 0001) was a Monday, and 1 % 7 + 1 gives 2. The zero Date of an invalid value
  // gives 1.
  return date % 7 + 1;
}

TDateTime Now() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  std::time_t seconds = tv.tv_sec;
  struct tm local {};
  ::localtime_r(&seconds, &local);
  // A leap second reported as 60 is clamped to 59, because TryEncodeTime rejects 60.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec < 60 ? local.tm_sec : 59,
                    static_cast<int>(tv.tv_usec / 1000));
}

TDateTime Date() { return std::floor(Now()); }

}  // namespace orisonary
