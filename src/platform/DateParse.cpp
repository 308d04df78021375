/*
 * Parses dates and times from text through a small cursor, throwing EConvertError unless a valid
 * value is followed by nothing but blanks. ScanDate reads two or three numbers split by '/', '-'
 * or '.', orders them from the short date format, or as year-month-day when the first has four
 * digits. ScanTime reads hour, optional minute, second and milliseconds, then an optional AM/PM
 * suffix. The public functions scan and then call Finished.
 */
#include "platform/DateParse.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/SysStrings.h"

namespace orisonary {

namespace {

struct Cursor {
  std::string_view text;
  size_t pos = 0;
  void SkipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  bool AtEnd() const { return pos >= text.size(); }
  // Up to 9 digits; the digit count is returned through Digits.
  std::optional<int> Number(int* digits = nullptr) {
    size_t start = pos;
    int value = 0;
    // The 9-digit cap keeps value within int; extra digits stay unread and then fail the caller's
    // next check.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 9)
      value = value * 10 + (text[pos++] - '0');
    if (pos == start) return std::nullopt;
    if (digits) *digits = static_cast<int>(pos - start);
    return value;
  }
  bool Take(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
};

bool IsDateSeparator(char c) { return c == '/' || c == '-' || c == '.'; }

// "MDY", "DMY" or "YMD" from the order of the first d, m and y letters.
std::string DateOrder(std::string_view format) {
  std::string order;
  for (char c : format) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "dd/mm/yyyy" gives "DMY"; a format lacking any of the three letters falls back to "MDY".
    if ((u == 'D' || u == 'M' || u == 'Y') && order.find(u) == std::string::npos) order += u;
  }
  return order.size() == 3 ? order : "MDY";
}

int ExpandYear(int year, int digits) {
  if (digits > 2) return year;
  // Two-digit years pivot at 50: 49 becomes 2049, 50 becomes 1950; three or more digits stay as
  // written.
  return year < 50 ? 2000 + year : 1900 + year;
}

bool ScanDate(Cursor& c, std::string_view format, TDateTime& result) {
  c.SkipBlanks();
  int digits[3] = {0, 0, 0};
  std::vector<int> parts;
  while (parts.size() < 3) {
    std::optional<int> n = c.Number(&digits[parts.size()]);
    if (!n) return false;
    parts.push_back(*n);
    if (c.AtEnd() || !IsDateSeparator(c.text[c.pos])) break;
    ++c.pos;
  }
  int year, month, day;
  // "2003-12-31" reads as year-month-day whatever the format says.
  std::string order = digits[0] == 4 && parts.size() == 3 ? "YMD" : DateOrder(format);
  if (parts.size() == 3) {
    int y = 0, m = 0, d = 0;
    // Maps each letter to its position: "DMY" gives d 0, m 1, y 2.
    for (size_t i = 0; i < 3; ++i) {
      if (order[i] == 'Y') y = i;
      if (order[i] == 'M') m = i;
      if (order[i] == 'D') d = i;
    }
    year = ExpandYear(parts[y], digits[y]);
    month = parts[m];
    day = parts[d];
  } else if (parts.size() == 2) {
    int y, dummy;
    // Two numbers take the current year; with "DMY", "5/3" is day 5 of month 3.
    DecodeDate(Date(), y, dummy, dummy);
    year = y;
    bool monthFirst = order.find('M') < order.find('D');
    month = monthFirst ? parts[0] : parts[1];
    day = monthFirst ? parts[1] : parts[0];
  } else {
    // A lone number is not a date.
    return false;
  }
  return TryEncodeDate(year, month, day, result);
}

bool ScanTime(Cursor& c, TDateTime& result, char separator = ':') {
  c.SkipBlanks();
  std::optional<int> hour = c.Number();
  if (!hour) return false;
  int minute = 0, second = 0, msec = 0;
  if (c.Take(separator)) {
    std::optional<int> m = c.Number();
    if (!m) return false;
    minute = *m;
    if (c.Take(separator)) {
      std::optional<int> s = c.Number();
      if (!s) return false;
      second = *s;
      if (c.Take('.')) {
        int digits = 0;
        std::optional<int> z = c.Number(&digits);
        if (!z || digits > 3) return false;
        // Scales the fraction to milliseconds: ".5" is 500, ".25" is 250, ".125" is 125.
        msec = *z * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
      }
    }
  }
  c.SkipBlanks();
  std::string_view rest = c.text.substr(c.pos);
  int h = *hour;
  // Two-letter suffixes are tried before one-letter ones so "PM" is consumed whole.
  for (std::string_view suffix : {"AM", "PM", "A", "P"}) {
    if (rest.size() >= suffix.size() && SameText(rest.substr(0, suffix.size()), suffix)) {
      if (h < 1 || h > 12) return false;
      // 12 AM becomes 0, 12 PM stays 12, 1 PM becomes 13; hours outside 1 to 12 are rejected with
      // a suffix.
      h = h % 12 + (suffix[0] == 'P' ? 12 : 0);
      c.pos += suffix.size();
      break;
    }
  }
  return TryEncodeTime(h, minute, second, msec, result);
}

[[noreturn]] void NotValid(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

bool Finished(Cursor& c) {
  c.SkipBlanks();
  return c.AtEnd();
}

}  // namespace

TDateTime StrToDate(std::string_view text, std::string_view shortDateFormat) {
  Cursor c{text};
  TDateTime result;
  if (!ScanDate(c, shortDateFormat, result) || !Finished(c)) NotValid(text, "date");
  return result;
}

TDateTime StrToTime(std::string_view text) {
  Cursor c{text};
  TDateTime result;
  if (!ScanTime(c, result) || !Finished(c)) NotValid(text, "time");
  return result;
}

TDateTime StrToTime(std::string_view text, std::string_view shortTimeFormat) {
  // The separator is the first character of the format that is neither a
  // letter nor a blank ("hh.mm" separates with '.').
  char separator = ':';
  // Digits are skipped like letters; with no other character the separator stays ':'.
  for (char ch : shortTimeFormat) {
    bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (!letter && ch != ' ' && !(ch >= '0' && ch <= '9')) {
      separator = ch;
      break;
    }
  }
  Cursor c{text};
  TDateTime result;
  if (!ScanTime(c, result, separator) || !Finished(c)) NotValid(text, "time");
  return result;
}

TDateTime StrToDateTime(std::string_view text, std::string_view shortDateFormat) {
  Cursor c{text};
  TDateTime date, time = 0;
  if (!ScanDate(c, shortDateFormat, date)) NotValid(text, "date and time");
  // A time is optional, but anything after the date must be a full time with ':' separators
  // followed only by blanks.
  if (!Finished(c) && (!ScanTime(c, time) || !Finished(c))) NotValid(text, "date and time");
  // Negative dates count the time forward from midnight of their day.
  return date < 0 ? date - time : date + time;
}

}  // namespace orisonary
