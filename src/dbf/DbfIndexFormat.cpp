/*
 * Holds the fixed sizes of the MDX and NDX index kinds, works out entry and node sizes from a key
 * length, and converts numbers to and from MDX packed-decimal keys. The packed-decimal key is an
 * exponent byte biased by 0x34, a sign byte, then up to 18 digits as nibbles, high nibble first.
 * Both encoders build a digit string and leave the byte packing to PackBcd, and DecodeBcd reverses
 * it.
 */
#include "dbf/DbfIndexFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dbf/DbfStrings.h"
#include "platform/Exceptions.h"

namespace orisonary {

namespace {

constexpr TIndexLayout kMdxLayout{ikMdx, kMdxHeaderSize, kMdxBlockSize, 2, 4, 8, kMdxNumericKeyLength};
constexpr TIndexLayout kNdxLayout{ikNdx, kNdxHeaderSize, kNdxNodeSize, 1, 8, 4, kNdxNumericKeyLength};

constexpr uint8_t kBcdExponentBase = 0x34;
constexpr uint8_t kBcdNegative = 0x80;

// Packs Digits ('0'..'9', at most 18) after the exponent and sign bytes.
void PackBcd(const char* digits, int count, int exponent, bool negative, uint8_t* key) {
  // 18 nibbles fill bytes 2..10, so byte 11 of the 12-byte key stays zero.
  if (count > kMaxBcdDigits) throw ERangeError(STRING_RANGE_CHECK);
  std::memset(key, 0, kMdxNumericKeyLength);
  // Example: 12 has two digits and exponent 2, giving key[0] 0x36 and key[2] 0x12.
  key[0] = static_cast<uint8_t>(kBcdExponentBase + exponent);
  key[1] = negative ? kBcdNegative : 0;
  for (int i = 0; i < count; ++i) {
    uint8_t digit = static_cast<uint8_t>(digits[i] - '0');
    key[2 + i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(digit << 4) : digit;
  }
}

}  // namespace

const TIndexLayout& IndexLayout(TIndexKind kind) { return kind == ikMdx ? kMdxLayout : kNdxLayout; }

TIndexKind IndexKindOfFileName(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  size_t dot = fileName.find_last_of('.');
  // A dot before the last slash belongs to a directory name, so the file has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ikNdx;
  std::string ext = fileName.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext == ".MDX" ? ikMdx : ikNdx;
}

int32_t EntryLengthFor(const TIndexLayout& layout, int32_t keyLength) {
  // Example: a 10-byte MDX key takes (10 + 4 + 3) / 4 * 4 = 16 bytes.
  return (keyLength + layout.EntryHeader + 3) / 4 * 4;
}

int32_t KeysPerNodeFor(const TIndexLayout& layout, int32_t entryLength) {
  // Example: 16-byte MDX entries give (1024 - 8) / 16 = 63 keys per node.
  return entryLength > 0 ? (layout.NodeSize - layout.NodeHeader) / entryLength : 0;
}

void EncodeBcdInteger(int64_t value, uint8_t* key) {
  // Negating in unsigned arithmetic keeps INT64_MIN defined; its 19 digits then throw in PackBcd.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char reversed[24];
  int count = 0;
  // Zero yields no digits, so its key is exponent byte 0x34 with all digits zero.
  for (; magnitude != 0; magnitude /= 10) reversed[count++] = static_cast<char>('0' + magnitude % 10);
  char digits[24];
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  PackBcd(digits, count, count, value < 0, key);
}

void EncodeBcdFloat(double value, uint8_t* key) {
  if (!std::isfinite(value)) throw ERangeError(STRING_RANGE_CHECK);
  if (value == 0) {
    PackBcd("", 0, 0, false, key);
    return;
  }
  // A whole number of at most 15 digits keeps all its digits when rounded to
  // 15 significant ones, and its trailing zeros are zero nibbles either way:
  // its key is the integer's.
  constexpr double kFifteenDigits = 1e15;
  if (std::fabs(value) < kFifteenDigits && value == std::trunc(value)) {
    EncodeBcdInteger(static_cast<int64_t>(value), key);
    return;
  }
  // d.dddddddddddddde[+-]x: 15 significant digits and the power of ten.
  char text[40];
  std::snprintf(text, sizeof text, "%.14e", std::fabs(value));
  char digits[40];
  int count = 0;
  const char* p = text;
  for (; *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[count++] = *p;
  while (count > 0 && digits[count - 1] == '0') --count;
  // Example: 123.25 prints as 1.23250000000000e+02, giving digits 12325 and exponent 3.
  int exponent = std::atoi(p + 1) + 1;  // digits before the decimal point
  if (exponent < 0) {
    // Leading zeros after the decimal point become digits; the exponent is 0.
    int zeros = -exponent;
    if (count + zeros > kMaxBcdDigits) throw ERangeError(STRING_RANGE_CHECK);
    // Example: 0.05 gives exponent -1, so digits become 05 with exponent 0.
    std::memmove(digits + zeros, digits, static_cast<size_t>(count));
    std::memset(digits, '0', static_cast<size_t>(zeros));
    count += zeros;
    exponent = 0;
  }
  if (exponent > 0xFF - kBcdExponentBase) throw ERangeError(STRING_RANGE_CHECK);
  PackBcd(digits, count, exponent, value < 0, key);
}

double DecodeBcd(const uint8_t* key) {
  double digits = 0;
  for (int i = 0; i < kMaxBcdDigits; ++i) {
    uint8_t byte = key[2 + i / 2];
    digits = digits * 10 + ((i % 2 == 0) ? byte >> 4 : byte & 0x0F);
  }
  // The 18 nibbles form an integer scaled by 10^18, hence the extra -18: key 0x36 with digits 12
  // decodes to 12e16 * 10^-16 = 12.
  double value = digits * std::pow(10.0, static_cast<int>(key[0]) - kBcdExponentBase - kMaxBcdDigits);
  return (key[1] & kBcdNegative) != 0 ? -value : value;
}

}  // namespace orisonary
