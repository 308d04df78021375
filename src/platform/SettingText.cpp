/*
 * Converts integers and dates between settings text and values. TryStrToInt and TryDecimalToInt
 * strip a sign with TakeSign and pass the digits to ParseInteger, which checks the magnitude
 * against a limit. Dates are read through a Scanner cursor: ScanDate reads three numbers and picks
 * their order, ScanTime reads a time after at least one blank, and TrySettingTextToDateTime
 * requires the whole text, blanks aside, to be used. DateTimeToSettingText writes the fixed
 * year-first form.
 */
#include "platform/SettingText.h"

#include <langinfo.h>

#include <cstdio>
#include <ctime>

#include "platform/Exceptions.h"

namespace orisonary {

namespace {

// Value of a hexadecimal digit in either case, or -1, which ParseInteger rejects for every base.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Sign, then digits in Base; the magnitude may reach Limit.
bool ParseInteger(std::string_view digits, int base, bool negative, uint64_t limit, int32_t& value) {
  if (digits.empty()) return false;
  uint64_t n = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0 || d >= base) return false;
    n = n * base + static_cast<unsigned>(d);
    // Checked after each digit, so n never exceeds 0xFFFFFFFF before the next multiply and cannot
    // wrap in 64 bits.
    if (n > limit) return false;
  }
  uint32_t bits = static_cast<uint32_t>(n);
  // Negation works on the 32 unsigned bits: "-2147483648" gives 0x80000000, which stays 0x80000000
  // and reads as INT32_MIN; "-$1" gives 0xFFFFFFFF, that is -1.
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

// Strips at most one sign and reports whether it was minus; "--1" leaves "-1", which ParseInteger
// then refuses.
bool TakeSign(std::string_view& text) {
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return negative;
}

// A cursor over the text of a date.
struct Scanner {
  std::string_view s;
  size_t pos = 0;

  bool AtEnd() const { return pos == s.size(); }
  bool Take(char c) {
    if (pos == s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  }
  size_t SkipBlanks() {
    size_t start = pos;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    return pos - start;
  }
  // Up to MaxDigits decimal digits; returns how many were read.
  int Number(int& value, int max_digits) {
    int count = 0;
    value = 0;
    while (pos < s.size() && IsDigit(s[pos]) && count < max_digits) {
      value = value * 10 + (s[pos++] - '0');
      ++count;
    }
    return count;
  }
  bool TakeWordNoCase(std::string_view word) {
    if (s.size() - pos < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if ((s[pos + i] | 0x20) != word[i]) return false;
    pos += word.size();
    return true;
  }
};

int CurrentYear() {
  std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Puts the year in the century holding base, the current year minus 50, moving it up a century
// when it falls below base; with base 1976, 30 becomes 1930 and then 2030, while 99 stays 1999.
int ExpandTwoDigitYear(int year) {
  int base = CurrentYear() - 50;
  year += base / 100 * 100;
  return year < base ? year + 100 : year;
}

bool ScanDate(Scanner& in, TDateOrder order, TDateTime& date) {
  int n[3];
  int digits[3];
  digits[0] = in.Number(n[0], 4);
  if (digits[0] == 0 || in.AtEnd()) return false;
  // The separator is whatever follows the first number; both later numbers must follow that same
  // one.
  char sep = in.s[in.pos];
  if (sep != '/' && sep != '.' && sep != '-') return false;
  for (int i = 1; i < 3; ++i) {
    if (!in.Take(sep)) return false;
    digits[i] = in.Number(n[i], 4);
    if (digits[i] == 0) return false;
  }
  // A three- or four-digit first number is a year whatever Order says; a dot makes the date day
  // first only when that rule did not apply.
  if (digits[0] >= 3) order = TDateOrder::doYMD;
  else if (sep == '.') order = TDateOrder::doDMY;

  int year_index = order == TDateOrder::doYMD ? 0 : 2;
  int year = digits[year_index] <= 2 ? ExpandTwoDigitYear(n[year_index]) : n[year_index];
  int month, day;
  switch (order) {
    case TDateOrder::doYMD: month = n[1], day = n[2]; break;
    case TDateOrder::doDMY: day = n[0], month = n[1]; break;
    default: month = n[0], day = n[1]; break;
  }
  if (TryEncodeDate(year, month, day, date)) return true;
  // Year-first dates are not retried; otherwise day and month swap, so "12/14/2026" read day first
  // fails as month 14 and then succeeds with month 12, day 14.
  return order != TDateOrder::doYMD && TryEncodeDate(year, day, month, date);
}

bool ScanTime(Scanner& in, TDateTime& time) {
  int hour, minute, second = 0, ms = 0;
  // Hour takes one or two digits, minutes and seconds exactly two, and milliseconds one to three
  // after a dot.
  if (in.Number(hour, 2) == 0 || !in.Take(':') || in.Number(minute, 2) != 2) return false;
  if (in.Take(':')) {
    if (in.Number(second, 2) != 2) return false;
    if (in.Take('.') && in.Number(ms, 3) == 0) return false;
  }
  in.SkipBlanks();
  if (!in.AtEnd()) {
    bool pm = in.TakeWordNoCase("pm");
    if (!pm && !in.TakeWordNoCase("am")) return false;
    if (hour < 1 || hour > 12) return false;
    // 12 AM becomes 0 and 12 PM stays 12; 3 PM gives 3 + 12 = 15.
    hour = hour % 12 + (pm ? 12 : 0);
  }
  return TryEncodeTime(hour, minute, second, ms, time);
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) {
  bool negative = TakeSign(text);
  if (!text.empty() && text.front() == '$') return ParseInteger(text.substr(1), 16, negative, 0xFFFFFFFFu, value);
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return ParseInteger(text.substr(2), 16, negative, 0xFFFFFFFFu, value);
  return ParseInteger(text, 10, negative, negative ? 0x80000000u : 0x7FFFFFFFu, value);
}

bool TryDecimalToInt(std::string_view text, int32_t& value) {
  bool negative = TakeSign(text);
  return ParseInteger(text, 10, negative, negative ? 0x80000000u : 0x7FFFFFFFu, value);
}

TDateOrder RegionalDateOrder() {
  // Finds the first letter of each conversion in D_FMT: "%d.%m.%Y" gives day at 1 and month at 4,
  // so day first; "%Y-%m-%d" has the year before both.
  std::string_view format = ::nl_langinfo(D_FMT);
  size_t day = format.find_first_of("de");  // %d or %e
  size_t month = format.find_first_of("mb");
  size_t year = format.find_first_of("yY");
  if (day == format.npos || month == format.npos) return TDateOrder::doMDY;
  if (year != format.npos && year < month && year < day) return TDateOrder::doYMD;
  return day < month ? TDateOrder::doDMY : TDateOrder::doMDY;
}

std::string DateTimeToSettingText(TDateTime value) {
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  if (stamp.Date <= 0) throw EConvertError("Invalid date/time value");
  int year, month, day;
  // Decoding a stamp with time zero keeps the time part from affecting the day.
  DecodeDate(TimeStampToDateTime(TTimeStamp{0, stamp.Date}), year, month, day);
  // Milliseconds are truncated to seconds: 54245999 ms gives 54245 s, written 15:04:05.
  int seconds = stamp.Time / 1000;
  char text[32];
  if (seconds == 0)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
  return text;
}

bool TrySettingTextToDateTime(std::string_view text, TDateOrder order, TDateTime& value) {
  Scanner in{text};
  in.SkipBlanks();
  TDateTime date, time = 0;
  if (!ScanDate(in, order, date)) return false;
  // A time is scanned only when at least one blank follows the date and text remains; text stuck
  // to the date fails at the end check.
  if (in.SkipBlanks() > 0 && !in.AtEnd() && !ScanTime(in, time)) return false;
  in.SkipBlanks();
  if (!in.AtEnd()) return false;
  // Before day zero the time is subtracted, so its fraction moves away from zero along with the
  // date's whole part.
  value = date < 0 ? date - time : date + time;
  return true;
}

bool TrySettingTextToDateTime(std::string_view text, TDateTime& value) {
  return TrySettingTextToDateTime(text, RegionalDateOrder(), value);
}

}  // namespace orisonary
