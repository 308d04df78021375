/*
 * Completes folder and file paths, finds a file by name regardless of ASCII case, writes integers
 * as fixed-width decimal text, and converts between date-time values and millisecond timestamps.
 * The integer text functions all build on DigitsOf, which writes digits most significant first.
 * PaddedText adds the sign and zeros, and PaddedTextWidth gives the width that loses no digit.
 * Both timestamp conversions reject out-of-range input through InvalidTimeStamp, which throws
 * EConvertError.
 */
#include "dbf/DbfCommon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "dbf/DbfStrings.h"

namespace orisonary {

namespace {

std::string WithTrailingSlash(std::string path) {
  // An empty path stays empty instead of becoming "/".
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

template <typename Int>
int DigitsOf(Int value, char* dest) {
  // Work on the negative side so that the most negative value has no overflow.
  char reversed[20];
  int n = 0;
  // Positive values are negated, so v stays at or below zero. Each v % 10 then lies in -9..0, and
  // '0' minus it gives the digit. For -123 the loop yields '3', '2', '1', which the copy below
  // reverses to "123". Twenty bytes hold the 19 digits of any int64.
  Int v = value > 0 ? static_cast<Int>(-value) : value;
  do {
    reversed[n++] = static_cast<char>('0' - static_cast<int>(v % 10));
    v = static_cast<Int>(v / 10);
  } while (v != 0);
  for (int i = 0; i < n; ++i) dest[i] = reversed[n - 1 - i];
  return n;
}

template <typename Int>
void PaddedText(Int value, int width, char* dest) {
  char digits[20];
  int n = DigitsOf(value, digits);
  int pos = 0;
  if (value < 0) dest[pos++] = '-';
  int room = width - pos;
  int skip = n > room ? n - room : 0;  // only the lowest digits fit
  // For -42 in width 5 the sign takes one place and room is 4. Two zeros then go before "42",
  // giving "-0042". For 12345 in width 3, skip is 2, so only "345" is written.
  for (int i = 0; i < room - (n - skip); ++i) dest[pos++] = '0';
  for (int i = skip; i < n; ++i) dest[pos++] = digits[i];
}

[[noreturn]] void InvalidTimeStamp(int64_t days, int64_t ms) {
  // Days and milliseconds are narrowed to int for the message arguments.
  throw EConvertError(FormatDbfMessage(STRING_INVALID_TIMESTAMP, static_cast<int>(days), static_cast<int>(ms)));
}

}  // namespace

std::string ResolveFolderPath(const std::string& base, const std::string& path) {
  // An absolute path is returned without folding "." or "..".
  if (!path.empty() && path.front() == '/') return WithTrailingSlash(path);
  std::filesystem::path full = std::filesystem::absolute(base.empty() ? std::string(".") : base) / path;
  return WithTrailingSlash(full.lexically_normal().string());
}

std::string ResolveFilePath(const std::string& base, const std::string& fileName) {
  size_t slash = fileName.rfind('/');
  // The folder part keeps its slash. A bare name gets an empty folder and so resolves against base
  // itself.
  std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  return ResolveFolderPath(base, folder) + name;
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension) {
  size_t slash = fileName.rfind('/');
  size_t dot = fileName.rfind('.');
  // A dot before the last slash belongs to a folder name. So "a.b/c" with ".dbt" becomes
  // "a.b/c.dbt", not "a.dbt".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName + extension;
  return fileName.substr(0, dot) + extension;
}

std::string ExtractFileExt(const std::string& fileName) {
  size_t slash = fileName.rfind('/');
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return fileName.substr(dot);
}

std::string FindFileNoCase(const std::string& path) {
  std::error_code ec;
  // The exact name wins without a directory scan. The error_code overloads report failure without
  // throwing.
  if (std::filesystem::exists(path, ec)) return path;
  std::filesystem::path wanted(path);
  std::filesystem::path folder = wanted.has_parent_path() ? wanted.parent_path() : std::filesystem::path(".");
  std::string name = wanted.filename().string();
  auto sameName = [&name](const std::string& other) {
    return other.size() == name.size() &&
           std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  // A folder that cannot be listed ends the search, and the path comes back unchanged.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    // A path given without a folder gets a bare name back, not "./name".
    if (sameName(candidate)) return (wanted.has_parent_path() ? (folder / candidate) : std::filesystem::path(candidate)).string();
  }
  return path;
}

void IntToPaddedText(int32_t value, int width, char* dest) { PaddedText(value, width, dest); }
void Int64ToPaddedText(int64_t value, int width, char* dest) { PaddedText(value, width, dest); }
int IntToDigits(int32_t value, char* dest) { return DigitsOf(value, dest); }
int Int64ToDigits(int64_t value, char* dest) { return DigitsOf(value, dest); }

int PaddedTextWidth(int64_t value) {
  char digits[20];
  // -42 needs 2 digits plus the sign, so 3.
  return DigitsOf(value, digits) + (value < 0 ? 1 : 0);
}

double DateTimeToTimeStampMs(TDateTime value) {
  double scaled = value * static_cast<double>(MSecsPerDay);
  // The 9e18 bound keeps the cast to int64 in range. NaN and infinities fail isfinite.
  if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e18) InvalidTimeStamp(0, 0);
  int64_t t = static_cast<int64_t>(std::nearbyint(scaled));  // ties to even
  int64_t magnitude = t < 0 ? -t : t;
  int64_t days = magnitude / MSecsPerDay;
  // The split works on the magnitude, so ms stays non-negative and only days carries the sign. For
  // -1.25 days, t is -108000000, giving 1 day and 21600000 ms, then days -1.
  int64_t ms = magnitude % MSecsPerDay;
  if (t < 0) days = -days;
  days += DateDelta;
  // Only a positive day count after the DateDelta shift is accepted.
  if (days <= 0) InvalidTimeStamp(days, ms);
  return static_cast<double>(days * MSecsPerDay + ms);
}

TDateTime TimeStampMsToDateTime(double value) {
  constexpr double kLimit = static_cast<double>(MSecsPerDay) * 4294967296.0;
  // The negated comparisons also reject NaN, since NaN fails both tests.
  if (!(value > -0.5) || !(std::nearbyint(value) < kLimit)) InvalidTimeStamp(0, 0);
  int64_t m = static_cast<int64_t>(std::nearbyint(value));
  int64_t days = m / MSecsPerDay;
  int64_t ms = m % MSecsPerDay;
  // Day 0 is rejected because it would be the day before the first valid one.
  if (days == 0) InvalidTimeStamp(days, ms);
  double result = static_cast<double>(days - DateDelta);
  double fraction = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
  // For a negative day number the time of day is subtracted, so the fraction takes the sign of the
  // whole value.
  return result >= 0 ? result + fraction : result - fraction;
}

}  // namespace orisonary
