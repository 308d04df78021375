/*
 * Converts the 34-byte TBcd record to and from 64-bit currency counts of ten-thousandths and to
 * and from decimal text. Digits are addressed by index through Digit and SetDigit, with index 0
 * the most significant, while Places and Negative read the packed sign-and-places byte.
 * TryBcdToCurrency and BcdToStr use the places count to split integer digits from fractional ones;
 * CurrencyToBcd always writes four places.
 */
#include "platform/Bcd.h"

namespace orisonary {

namespace {

// Digit i lives in byte i/2, even indexes in the high nibble: i = 3 reads the low nibble of
// Fraction[1].
int Digit(const TBcd& b, int i) {
  uint8_t byte = b.Fraction[i / 2];
  return i % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void SetDigit(TBcd& b, int i, int d) {
  uint8_t& byte = b.Fraction[i / 2];
  // Keeps the other nibble of the shared byte; D must already be 0..9, since it is not masked.
  byte = i % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (d << 4)) : static_cast<uint8_t>((byte & 0xF0) | d);
}

int Places(const TBcd& b) { return b.SignAndPlaces & 0x3F; }
bool Negative(const TBcd& b) { return b.SignAndPlaces & 0x80; }

}  // namespace

bool IsValidBcd(const TBcd& b) {
  // Precision counts the digits held, so 64 fills all 32 bytes; a set bit 6 (blank) makes the
  // record invalid.
  if (b.Precision < 1 || b.Precision > 64 || Places(b) > b.Precision || (b.SignAndPlaces & 0x40)) return false;
  for (int i = 0; i < b.Precision; ++i)
    if (Digit(b, i) > 9) return false;
  return true;
}

bool TryBcdToCurrency(const TBcd& b, int64_t& currency) {
  if (!IsValidBcd(b)) return false;
  int intDigits = b.Precision - Places(b);
  // Magnitude in ten-thousandths, built in unsigned 64 bits with overflow checks.
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (Negative(b) ? 1 : 0);
  uint64_t value = 0;
  auto push = [&](int d) {
    // The check runs before the multiply: value*10+d stays within limit exactly when value <=
    // (limit-d)/10, so neither step can wrap. Limit is one higher for a negative value, which lets
    // INT64_MIN through.
    if (value > (limit - static_cast<uint64_t>(d)) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(d);
    return true;
  };
  // Pushes the integer digits and then exactly four decimals, padding with zeros past Precision:
  // 12.5 (Precision 3, one place) pushes 1,2,5,0,0,0 and gives 125000.
  for (int i = 0; i < intDigits + 4; ++i)
    if (!push(i < b.Precision ? Digit(b, i) : 0)) return false;
  // Round half to even on the digits past the fourth decimal.
  int first = intDigits + 4;
  if (first < b.Precision) {
    int d = Digit(b, first);
    bool rest = false;
    for (int i = first + 1; i < b.Precision; ++i) rest = rest || Digit(b, i) != 0;
    // For 0.12345 the value is 1234 and the next digit is a lone 5, so the even value stays 1234;
    // for 0.12355 the value 1235 is odd and becomes 1236.
    if (d > 5 || (d == 5 && (rest || value % 2 == 1))) {
      if (value == limit) return false;
      ++value;
    }
  }
  currency = Negative(b) ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return true;
}

TBcd CurrencyToBcd(int64_t currency) {
  uint64_t magnitude = currency < 0 ? 0 - static_cast<uint64_t>(currency) : static_cast<uint64_t>(currency);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n < 5) digits[n++] = 0;  // at least one digit before the four decimals
  TBcd b;
  b.Precision = static_cast<uint8_t>(n);
  b.SignAndPlaces = static_cast<uint8_t>(4 | (currency < 0 ? 0x80 : 0));
  for (int i = 0; i < n; ++i) SetDigit(b, i, digits[n - 1 - i]);
  return b;
}

bool TryStrToBcd(const std::string& text, TBcd& bcd) {
  TBcd b;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int count = 0, places = 0;
  bool point = false, any = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    any = true;
    // Only zeros before the point and before any significant digit are dropped; zeros after the
    // point are stored so places stays right: "007.50" stores 7,5,0 with two places.
    if (count == 0 && c == '0' && !point) continue;  // leading zeros
    if (count == 64) return false;
    SetDigit(b, count++, c - '0');
    if (point) ++places;
  }
  if (!any || places > 63) return false;
  // Text of zeros alone stores no digit; Precision 1 then reads the still-zero first nibble as 0.
  if (count == 0) count = 1;  // zero
  b.Precision = static_cast<uint8_t>(count);
  b.SignAndPlaces = static_cast<uint8_t>(places | (negative ? 0x80 : 0));
  bcd = b;
  return true;
}

std::string BcdToStr(const TBcd& b) {
  int intDigits = b.Precision - Places(b);
  std::string whole, fraction;
  for (int i = 0; i < intDigits; ++i)
    if (!whole.empty() || Digit(b, i) != 0) whole += static_cast<char>('0' + Digit(b, i));
  for (int i = intDigits; i < b.Precision; ++i) fraction += static_cast<char>('0' + Digit(b, i));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.empty()) whole.push_back('0');
  std::string out;
  // A negative zero prints without its sign.
  if (Negative(b) && (whole != "0" || !fraction.empty())) out += '-';
  out += whole;
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

}  // namespace orisonary
