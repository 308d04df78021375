// TBcd: the platform's 34-byte binary-coded decimal, the native buffer of BCD
// fields:
//
//   +0  Precision          number of digits held, 1..64
//   +1  SignAndPlaces  bit 7 negative, bit 6 blank, bits 0..5
//                          digits after the decimal point (<= Precision)
//   +2  Fraction[32]       the digits, most significant first, two per byte,
//                          high nibble first; unused nibbles are 0
//
// Currency values are 64-bit integers counting ten-thousandths.
#pragma once

#include <cstdint>
#include <string>

namespace orisonary {

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignAndPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is a 34-byte record");

// False for a malformed record (precision, places, blank flag or a nibble
// above 9) or a value outside the currency range; digits beyond the fourth
// decimal are rounded half to even.
bool TryBcdToCurrency(const TBcd& bcd, int64_t& currency);
TBcd CurrencyToBcd(int64_t currency);
// Decimal text: optional "-", digits, optional "." and digits (at most 64
// digits in all). False for anything else.
bool TryStrToBcd(const std::string& text, TBcd& bcd);
// "-12.5", "0", "0.001": no leading zeros before the point, no trailing zeros
// after it. REQUIRES: a well-formed record (TryBcdToCurrency's first checks).
std::string BcdToStr(const TBcd& bcd);
bool IsValidBcd(const TBcd& bcd);

}  // namespace orisonary
