/*
 * Formats archive texts for display: a dated archive name, a kilobyte summary, and file-list lines
 * rewritten with a readable date and size. A line keeps its raw text when its fields do not parse,
 * and the listing sorts the lines without regard to case.
 */
#include "backup/dialog/ArchiveListing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace orisonary {

namespace {

constexpr char kNoFileList[] = "No extended file information in this archive";

// Decimal digits with an optional leading "-", nothing else.
template <typename T>
bool ParseDecimal(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  // from_chars takes a leading "-" for signed types but no "+" or spaces; ptr == end refuses
  // trailing text, so "12x" fails.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// The date half of a DOS stamp (bits 16-31: years since 1980 << 9 | month << 5
// | day) in the short date form M/d/yyyy; false when it is no calendar date.
bool StampDateText(int32_t stamp, std::string& text) {
  // Example: date bits 0x58B1 give year 1980 + 44 = 2024, month 5, day 17, so "5/17/2024". The
  // unsigned cast keeps a negative stamp from sign-extending.
  uint32_t date = static_cast<uint32_t>(stamp) >> 16;
  int year = 1980 + static_cast<int>(date >> 9);
  int month = static_cast<int>((date >> 5) & 15);
  int day = static_cast<int>(date & 31);
  TDateTime unused;
  if (!TryEncodeDate(year, month, day, unused)) return false;
  text = std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year);
  return true;
}

}  // namespace

std::string BackupArchiveName(TDateTime today) {
  int year = 0, month = 0, day = 0;
  DecodeDate(today, year, month, day);
  char text[32];
  // Example: 5 March 2024 gives "OrisonaryBU 03-05-24.bck", 24 bytes, inside the buffer.
  std::snprintf(text, sizeof text, "OrisonaryBU %02d-%02d-%02d.bck", month, day, year % 100);
  return text;
}

std::string ArchiveContentText(int32_t fileCount, int64_t totalSize) {
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  auto kilobytes = static_cast<int64_t>(std::nearbyint(static_cast<double>(totalSize) / 1024.0));
  return "Content: " + std::to_string(fileCount) + " files, " + std::to_string(kilobytes) + " KB total";
}

std::string FileIDDisplayLine(const std::string& line) {
  size_t tab = line.find('\t');
  size_t equals = line.find('=');
  // The first "=" must follow the first tab; "a=b\tc" comes back unchanged.
  if (tab == std::string::npos || equals == std::string::npos || equals < tab) return line;
  int32_t stamp = 0;
  int64_t size = 0;
  std::string date;
  if (!ParseDecimal(line.substr(tab + 1, equals - tab - 1), stamp) || !ParseDecimal(line.substr(equals + 1), size) ||
      !StampDateText(stamp, date))
    return line;
  // The path part is shown as written, so a quoted path keeps its quotes and escapes.
  return line.substr(0, tab) + " from " + date + ", " + std::to_string(size) + " bytes";
}

std::vector<std::string> FileIDDisplayLines(const std::vector<std::string>& fileIDs) {
  if (fileIDs.empty()) return {kNoFileList};
  std::vector<std::string> lines;
  lines.reserve(fileIDs.size());
  for (const std::string& id : fileIDs) lines.push_back(FileIDDisplayLine(id));
  // Stable: lines equal apart from case keep the list's order.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
  return lines;
}

}  // namespace orisonary
