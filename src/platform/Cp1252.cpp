/*
 * Converts single Windows-1252 bytes to and from Unicode code points, and whole strings between
 * Windows-1252 and UTF-8. Bytes 80..9F map through a 32-entry table and every other byte maps to
 * the same code point. The two string converters run one code point at a time through AppendUtf8
 * and NextUtf8.
 */
#include "platform/Cp1252.h"

namespace orisonary {

namespace {

// Code points of bytes 80..9F.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

}  // namespace

char32_t Cp1252ToUnicode(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : byte;
}

int UnicodeToCp1252(char32_t ch) {
  // A code point in 80..9F is accepted only if the table holds it; the first matching entry gives
  // the byte.
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<int>(ch);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == ch) return 0x80 + i;
  return -1;
}

void AppendUtf8(std::string& out, char32_t ch) {
  // Surrogates and values above U+10FFFF are encoded as U+FFFD, so the output is always
  // well-formed UTF-8. For example, U+00E9 takes the two-byte branch: 0xC0|3 and 0x80|0x29 give C3
  // A9.
  if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = 0xFFFD;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// REQUIRES: pos < s.size().
char32_t NextUtf8(std::string_view s, size_t& pos) {
  unsigned char lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // Continuation bytes 80..BF, and the overlong leads C0 and C1, get -1.
  int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
  // Leads F5..FF fall into the E0 test above and would get 2, so they are rejected here.
  if (lead >= 0xF5) extra = -1;
  // The sequence needs bytes pos..pos+extra, so a sequence cut off by the end of the string is
  // rejected.
  if (extra < 0 || pos + extra >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  // The lead keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes.
  char32_t ch = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    unsigned char c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    ch = (ch << 6) | (c & 0x3F);
  }
  static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  // This rejects overlong forms (E0 80 80 decodes to 0, which is below 0x800), values past
  // U+10FFFF and encoded surrogates.
  if (ch < kMin[extra] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return ch;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Bytes from 80 upward grow to two or three UTF-8 bytes, so the reserve allows some growth.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char b : bytes) AppendUtf8(out, Cp1252ToUnicode(b));
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    // Malformed input decodes to U+FFFD, which has no Windows-1252 byte, so each bad byte becomes
    // one Replacement.
    int b = UnicodeToCp1252(NextUtf8(utf8, pos));
    out += b < 0 ? replacement : static_cast<char>(b);
  }
  return out;
}

}  // namespace orisonary
