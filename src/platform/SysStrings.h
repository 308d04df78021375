// The platform's plain string routines over 8-bit Windows-1252 text: byte-order
// and ASCII case-folding comparisons, case mapping and trimming. The locale-
// aware comparisons live in Collation.h.
#pragma once

#include <string>
#include <string_view>

namespace orisonary {

// Byte-order comparison: below 0, 0 or above 0 (the difference of the first
// differing bytes, or of the lengths).
int CompareStr(std::string_view a, std::string_view b);
// As CompareStr after folding the letters a to z to upper case only.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Letters a to z (A to Z) only.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Windows-1252 letters, accented ones included (é <-> É, š <-> Š, ÿ <-> Ÿ);
// ß and µ have no single-byte partner and stay.
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Remove leading and/or trailing bytes up to and including the space (the
// control characters too).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

}  // namespace orisonary
