// Windows-1252, the 8-bit text of every file the program keeps, to and from
// Unicode. Bytes 80..9F map through the Windows table; the five bytes Windows
// leaves undefined (81 8D 8F 90 9D) map to the C1 controls U+0081, U+008D,
// U+008F, U+0090, U+009D and back, so every byte string survives a round trip
// through UTF-8 unchanged.
#pragma once

#include <string>
#include <string_view>

namespace orisonary {

char32_t Cp1252ToUnicode(unsigned char byte);
// Returns -1 when the character has no Windows-1252 byte.
int UnicodeToCp1252(char32_t ch);

std::string Cp1252ToUtf8(std::string_view bytes);
// Characters without a Windows-1252 byte, and malformed UTF-8, become
// Replacement.
std::string Utf8ToCp1252(std::string_view utf8, char replacement = '?');

// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values
// above U+10FFFF).
void AppendUtf8(std::string& out, char32_t ch);
// Decodes one code point at Pos and advances Pos; malformed input yields
// U+FFFD and advances by one byte.
char32_t NextUtf8(std::string_view utf8, size_t& pos);

}  // namespace orisonary
