/*
 * Converts TColor values to and from their text form using one table of named colours. Writing
 * uses the first entry whose colour matches, otherwise a "$" hexadecimal number; reading accepts
 * any name case-insensitively and then falls back to a number.
 */
#include "platform/Colors.h"

#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/SettingText.h"
#include "platform/SysStrings.h"

namespace orisonary {

namespace {

struct NamedColor {
  TColor color;
  std::string_view name;
};

// First match wins when writing, so the grey and silver aliases below are
// only ever read.
constexpr NamedColor kNamedColors[] = {
    {clBlack, "clBlack"},     {clMaroon, "clMaroon"},         {clGreen, "clGreen"},
    {clOlive, "clOlive"},     {clNavy, "clNavy"},             {clPurple, "clPurple"},
    {clTeal, "clTeal"},       {clGray, "clGray"},             {clSilver, "clSilver"},
    {clRed, "clRed"},         {clLime, "clLime"},             {clYellow, "clYellow"},
    {clBlue, "clBlue"},       {clFuchsia, "clFuchsia"},       {clAqua, "clAqua"},
    {clWhite, "clWhite"},     {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},     {clMedGray, "clMedGray"},       {clGray, "clDkGray"},
    {clSilver, "clLtGray"},
};

}  // namespace

std::string ColorToString(TColor color) {
  // Because the first match wins, clGray is written as "clGray", never "clDkGray".
  for (const NamedColor& named : kNamedColors)
    if (named.color == color) return std::string(named.name);
  char text[16];
  // The value is printed as unsigned: RGBColor(0x40, 0x80, 0xC0) gives "$00C08040", and -1 gives
  // "$FFFFFFFF".
  std::snprintf(text, sizeof text, "$%.8X", static_cast<uint32_t>(color));
  return text;
}

bool TryStringToColor(std::string_view text, TColor& color) {
  for (const NamedColor& named : kNamedColors)
    if (SameText(named.name, text)) {
      color = named.color;
      return true;
    }
  return TryStrToInt(text, color);
}

TColor StringToColor(std::string_view text) {
  TColor color;
  if (!TryStringToColor(text, color))
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return color;
}

}  // namespace orisonary
