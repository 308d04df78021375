// TColor: a colour as the settings store it, a 32-bit value in the Windows
// layout 0x00BBGGRR (red in the low byte), with the platform's named colours.
//
// Text form: the colour's name when it has one ("clRed", "clSilver"),
// otherwise "$" and eight upper-case hexadecimal digits ("$00C08040"). Read
// back: a name in any letter case ("CLSILVER", "clred") or a number in the
// StrToInt form of platform/SettingText.h (decimal, "$" or "0x" hexadecimal).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orisonary {

using TColor = int32_t;

constexpr TColor RGBColor(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<TColor>(red | green << 8 | blue << 16);
}

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

std::string ColorToString(TColor color);
bool TryStringToColor(std::string_view text, TColor& color);
// Raises EConvertError "'<text>' is not a valid integer value".
TColor StringToColor(std::string_view text);

}  // namespace orisonary
