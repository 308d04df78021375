// Bytes as upper-case hex pairs separated by blanks ("54 50 46 30"), the
// form the component stream's golden bytes are written in.
#pragma once

#include <string>

namespace orisonary::platformtest {

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace orisonary::platformtest
