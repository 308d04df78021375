/*
 * Implements byte-wise string routines: CompareBy walks two strings through a per-byte mapping and
 * MapBytes copies one through a mapping, so the comparisons and case changes differ only in the
 * mapping passed. The trims test each byte with IsBlank.
 */
#include "platform/SysStrings.h"

#include <algorithm>

namespace orisonary {

namespace {

unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

template <typename Map>
int CompareBy(std::string_view a, std::string_view b, Map map) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // CompareText("abc", "ABD") gives 'C' - 'D' = -1.
    int d = map(static_cast<unsigned char>(a[i])) - map(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  // With equal common parts the shorter string is less: "ab" against "abc" gives -1.
  return static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size());
}

template <typename Map>
std::string MapBytes(std::string_view s, Map map) {
  std::string out(s);
  for (char& c : out) c = map(c);
  return out;
}

// Every byte up to 0x20 counts, control characters included; bytes of 0x80 and above are never
// blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

int CompareStr(std::string_view a, std::string_view b) {
  return CompareBy(a, b, [](unsigned char c) { return int{c}; });
}

int CompareText(std::string_view a, std::string_view b) {
  return CompareBy(a, b, [](unsigned char c) { return int{AsciiUpper(c)}; });
}

// Unequal lengths answer false without comparing bytes.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string UpperCase(std::string_view s) {
  return MapBytes(s, [](char c) { return static_cast<char>(AsciiUpper(static_cast<unsigned char>(c))); });
}

std::string LowerCase(std::string_view s) {
  return MapBytes(s, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
}

char AnsiUpperChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  // Bytes 0xE0 to 0xFE move down by 32 to their upper partners except 0xF7, which stays;
  // AnsiLowerChar mirrors this with 0xC0 to 0xDE and 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
  switch (c) {
    case 0x9A: return '\x8A';  // š
    case 0x9C: return '\x8C';  // œ
    case 0x9E: return '\x8E';  // ž
    case 0xFF: return '\x9F';  // ÿ
  }
  return ch;
}

char AnsiLowerChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 32);
  switch (c) {
    case 0x8A: return '\x9A';
    case 0x8C: return '\x9C';
    case 0x8E: return '\x9E';
    case 0x9F: return '\xFF';
  }
  return ch;
}

std::string AnsiUpperCase(std::string_view s) { return MapBytes(s, AnsiUpperChar); }
std::string AnsiLowerCase(std::string_view s) { return MapBytes(s, AnsiLowerChar); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

// Trims the right end first, then the left of that copy.
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

}  // namespace orisonary
