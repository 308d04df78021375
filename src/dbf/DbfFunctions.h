// The value routines of the dBase expression words: the float sum, STR,
// DTOS, SUBSTR and the case conversions. Text arguments are read up to their
// first zero byte; case conversion touches the letters a to z only.
#pragma once

#include <string>

#include "dbf/ExprWords.h"

namespace orisonary::dbf_functions {

// Widest STR result and most STR decimals: a key is never longer.
constexpr int kMaxStrWidth = 255;

// "+" over two floats.
void AddFloats(const TExprValue* args, int count, TExprValue& out);
// STR(float [, width [, decimals]]): fixed point, rounded half away from
// zero, right-aligned in width (default 18, no padding); a number whose
// integer part does not fit the width fills it with asterisks.
void StrFromFloat(const TExprValue* args, int count, TExprValue& out);
// STR(integer [, width [, decimals]]): without width the digits of the
// absolute value; with width the value right-aligned with leading zeros and
// its sign first, then "." and decimals zeros. A number that does not fit
// the width gives asterisks throughout.
void StrFromInteger(const TExprValue* args, int count, TExprValue& out);
// DTOS(date): "yyyymmdd".
void DateToText(const TExprValue* args, int count, TExprValue& out);
// SUBSTR(text, start, count): count characters from start (from 1); the
// empty text when the range does not lie wholly inside the text.
void SubString(const TExprValue* args, int count, TExprValue& out);
void UpperCaseText(const TExprValue* args, int count, TExprValue& out);
void LowerCaseText(const TExprValue* args, int count, TExprValue& out);

// Value in fixed point with decimals digits after ".", rounded half away
// from zero at the last decimal or at the 18th significant digit, whichever
// comes first; digits beyond the 18th significant one are zeros.
// REQUIRES: 0 <= decimals <= kMaxStrWidth.
std::string FormatFloatFixed(double value, int decimals);

}  // namespace orisonary::dbf_functions
