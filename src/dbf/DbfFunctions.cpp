#include "dbf/DbfFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dbf/ExprMessages.h"
#include "platform/DateTime.h"

namespace orisonary::dbf_functions {

namespace {

constexpr int kSignificantDigits = 18;

// The text of a string argument as the zero-terminated text it stands for.
std::string_view TextArg(const TExprValue& arg) {
  return std::string_view(arg.Text.data(), ::strnlen(arg.Text.data(), arg.Text.size()));
}

int CheckedStrArgument(int64_t value) {
  if (value < 0 || value > kMaxStrWidth) throw EParserException(expr_messages::kStrArgumentRange);
  return static_cast<int>(value);
}

// Decimal digits of |value| (no leading zeros) and the exponent of the
// first: |value| = d1.d2d3... * 10^exponent. `precision` digits are
// produced, correctly rounded by the C library.
// REQUIRES: precision <= kExactDigits.
constexpr int kExactDigits = 767;  // a double's exact expansion never needs more
void DecimalDigits(double value, int precision, std::string& digits, int& exponent) {
  char text[kExactDigits + 16];  // "d.", the digits, "e-308", NUL
  std::snprintf(text, sizeof text, "%.*e", precision - 1, std::fabs(value));
  digits.assign(1, text[0]);
  const char* p = text + 1;
  if (*p == '.') ++p;
  while (*p >= '0' && *p <= '9') digits += *p++;
  exponent = std::atoi(p + 1);  // after the 'e'
}

// Adds one unit in the last place of a digit run; returns false (and leaves
// "1" followed by zeros) when the run was all nines.
bool IncrementDigits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return true;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return false;
}

}  // namespace

std::string FormatFloatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

  // 24 correctly rounded digits decide the rounding unless the digits from
  // the rounding place on read exactly 5000...; then the exact expansion
  // decides between a true half and a value just below it.
  std::string digits;
  int exponent = 0;
  DecimalDigits(value, 24, digits, exponent);
  int keep = std::min(kSignificantDigits, exponent + 1 + decimals);
  bool roundUp = false;
  if (value != 0 && keep >= 0) {
    if (digits[static_cast<size_t>(keep)] == '5' &&
        digits.find_first_not_of('0', static_cast<size_t>(keep) + 1) == std::string::npos)
      DecimalDigits(value, kExactDigits, digits, exponent);
    roundUp = digits[static_cast<size_t>(keep)] >= '5';
  }
  std::string kept = value != 0 && keep > 0 ? digits.substr(0, static_cast<size_t>(keep)) : "";
  if (roundUp && !IncrementDigits(kept)) ++exponent;
  bool zero = kept.find_first_not_of('0') == std::string::npos;

  // kept[k] is the digit of 10^(exponent - k).
  auto digitAt = [&](int power) -> char {
    int k = exponent - power;
    return !zero && k >= 0 && k < static_cast<int>(kept.size()) ? kept[static_cast<size_t>(k)] : '0';
  };
  std::string text;
  if (!zero && value < 0) text += '-';
  if (zero || exponent < 0) {
    text += '0';
  } else {
    for (int power = exponent; power >= 0; --power) text += digitAt(power);
  }
  if (decimals > 0) {
    text += '.';
    for (int power = -1; power >= -decimals; --power) text += digitAt(power);
  }
  return text;
}

void AddFloats(const TExprValue* args, int /*count*/, TExprValue& out) {
  out.Float = args[0].Float + args[1].Float;
}

void StrFromFloat(const TExprValue* args, int count, TExprValue& out) {
  bool hasWidth = count >= 2;
  int width = hasWidth ? CheckedStrArgument(args[1].Integer) : kSignificantDigits;
  int decimals = count >= 3 ? CheckedStrArgument(args[2].Integer) : 0;
  std::string text = FormatFloatFixed(args[0].Float, decimals);
  size_t w = static_cast<size_t>(width);
  if (text.size() <= w) {
    out.Text.assign(hasWidth ? w - text.size() : 0, ' ');
    out.Text += text;
  } else if (std::min(text.find('.'), text.size()) > w) {
    out.Text.assign(w, '*');  // the integer part does not fit: never show a wrong number
  } else {
    out.Text = text.substr(0, w);  // only decimals are cut
  }
}

void StrFromInteger(const TExprValue* args, int count, TExprValue& out) {
  int64_t value = args[0].Integer;
  std::string digits = std::to_string(value < 0 ? -static_cast<uint64_t>(value)
                                                : static_cast<uint64_t>(value));
  if (count < 2) {
    out.Text = digits;
    return;
  }
  size_t width = static_cast<size_t>(CheckedStrArgument(args[1].Integer));
  size_t decimals = count >= 3 ? static_cast<size_t>(CheckedStrArgument(args[2].Integer)) : 0;
  size_t length = width + (count >= 3 ? 1 + decimals : 0);
  size_t needed = digits.size() + (value < 0 ? 1 : 0);
  if (needed > width) {
    out.Text.assign(length, '*');
    return;
  }
  out.Text.assign(width - needed + (value < 0 ? 1 : 0), '0');
  if (value < 0) out.Text[0] = '-';
  out.Text += digits;
  if (count >= 3) {
    out.Text += '.';
    out.Text.append(decimals, '0');
  }
}

void DateToText(const TExprValue* args, int /*count*/, TExprValue& out) {
  int year, month, day;
  DecodeDate(args[0].Float, year, month, day);  // 0, 0, 0 outside the calendar
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  out.Text.assign(text, 8);
}

void SubString(const TExprValue* args, int /*count*/, TExprValue& out) {
  std::string_view text = TextArg(args[0]);
  int64_t start = args[1].Integer;
  int64_t length = args[2].Integer;
  if (start < 1 || length < 0 || start - 1 + length > static_cast<int64_t>(text.size())) {
    out.Text.clear();
    return;
  }
  out.Text.assign(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
}

void UpperCaseText(const TExprValue* args, int /*count*/, TExprValue& out) {
  out.Text.assign(TextArg(args[0]));
  for (char& c : out.Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

void LowerCaseText(const TExprValue* args, int /*count*/, TExprValue& out) {
  out.Text.assign(TextArg(args[0]));
  for (char& c : out.Text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

}  // namespace orisonary::dbf_functions
