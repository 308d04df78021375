#include "controls/RtfCodePages.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CodePages.h"
#include "platform/Cp1252.h"

namespace orisonary {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Adobe's Symbol encoding as the Windows Symbol font draws it (A0 is the
// euro sign there). Bytes the font leaves empty keep U+F000+b.
constexpr char16_t kSymbolHigh[0x100 - 0xA0] = {
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,  // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,  // A8
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,  // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,  // B8
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,  // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,  // C8
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,  // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,  // D8
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,  // E0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,  // E8
    0xF0F0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,  // F0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0xF0FF,  // F8
};

// 20..7E: ASCII punctuation and digits stay, letters become Greek, and a
// few signs become mathematical symbols.
constexpr char16_t kSymbolLow[0x7F - 0x20] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,  // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,  // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,  // 48
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,  // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,  // 58
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,  // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,  // 68
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,  // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C,          // 78
};

void FillSymbolTable(char16_t (&table)[256]) {
  for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(0xF000 + b);
  for (int b = 0x20; b < 0x7F; ++b) table[b] = kSymbolLow[b - 0x20];
  for (int b = 0xA0; b < 0x100; ++b) table[b] = kSymbolHigh[b - 0xA0];
}

// Converts one or two bytes. Returns the character, or 0 with Incomplete set
// when the bytes begin a longer sequence, or U+FFFD when they are invalid.
char16_t ConvertBytes(iconv_t cd, const char* bytes, size_t size, bool& incomplete) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char16_t out[4];
  char* in = const_cast<char*>(bytes);
  size_t inLeft = size;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  incomplete = false;
  size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  if (rc == static_cast<size_t>(-1)) {
    incomplete = errno == EINVAL;
    return kReplacement;
  }
  // Pages with combining marks (1255, 1258) hold a letter back until they
  // see what follows; the flush gives it out.
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  // Exactly one UTF-16 unit for all the bytes: anything else (a surrogate
  // pair, stateful output) is more than these tables hold.
  if (inLeft != 0 || sizeof out - outLeft != sizeof(char16_t)) return kReplacement;
  return out[0];
}

}  // namespace

TRtfCodePage* TRtfCodePage::FromTable(int number, const char16_t (&table)[256]) {
  auto* page = new TRtfCodePage(number);
  for (int b = 0; b < 256; ++b) {
    page->single_[b] = table[b];
    if (b >= 0x20 && b < 0x7F && table[b] != b) page->asciiCompatible_ = false;
  }
  return page;
}

TRtfCodePage* TRtfCodePage::FromIconv(int number) {
  // Only pages the platform's table names: a page is never guessed from its
  // number.
  const char* name = IconvNameOfCodePage(number);
  if (name == nullptr) return nullptr;
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  auto* page = new TRtfCodePage(number);
  std::vector<int> leads;
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    bool incomplete = false;
    page->single_[b] = ConvertBytes(cd, &byte, 1, incomplete);
    if (incomplete) leads.push_back(b);
    if (b >= 0x20 && b < 0x7F && page->single_[b] != b) page->asciiCompatible_ = false;
  }
  if (!leads.empty()) {
    page->leadIndex_.assign(256, 0);
    page->lead_.resize(leads.size());
    for (size_t i = 0; i < leads.size(); ++i) {
      page->leadIndex_[leads[i]] = static_cast<uint16_t>(i + 1);
      for (int t = 0; t < 256; ++t) {
        char pair[2] = {static_cast<char>(leads[i]), static_cast<char>(t)};
        bool incomplete = false;
        page->lead_[i][t] = ConvertBytes(cd, pair, 2, incomplete);
      }
    }
  }
  iconv_close(cd);
  return page;
}

const TRtfCodePage* TRtfCodePage::Ansi() {
  static const TRtfCodePage* page = [] {
    char16_t table[256];
    for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(b)));
    return FromTable(1252, table);
  }();
  return page;
}

const TRtfCodePage* TRtfCodePage::Symbol() {
  static const TRtfCodePage* page = [] {
    char16_t table[256];
    FillSymbolTable(table);
    return FromTable(42, table);
  }();
  return page;
}

const TRtfCodePage* TRtfCodePage::SymbolPrivateUse() {
  static const TRtfCodePage* page = [] {
    char16_t table[256];
    for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(0xF000 + b);
    return FromTable(2, table);
  }();
  return page;
}

const TRtfCodePage* TRtfCodePage::Get(int codePage) {
  if (codePage == 1252) return Ansi();
  // Only the pages Windows gives numbers to; anything else is not a page.
  if (codePage < 37 || codePage > 65000) return nullptr;
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<TRtfCodePage>> pages;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = pages.find(codePage);
  if (it == pages.end()) it = pages.emplace(codePage, FromIconv(codePage)).first;
  return it->second.get();
}

void TRtfCodePage::Decode(const unsigned char* bytes, size_t size, QString& out) const {
  for (size_t i = 0; i < size; ++i) {
    unsigned char b = bytes[i];
    uint16_t lead = leadIndex_.empty() ? 0 : leadIndex_[b];
    if (lead == 0) {
      out.append(QChar(single_[b]));
    } else if (i + 1 == size) {
      out.append(QChar(kReplacement));
    } else {
      char16_t ch = lead_[lead - 1][bytes[i + 1]];
      out.append(QChar(ch));
      // An undefined pair consumes only the lead byte, so a stray lead byte
      // before ASCII text does not swallow a letter.
      if (ch != kReplacement) ++i;
    }
  }
}

int TRtfCodePage::Encode(char16_t ch) const {
  for (int b = 0; b < 256; ++b)
    if (single_[b] == ch) return b;
  return -1;
}

int CodePageOfCharset(int charset) {
  switch (charset) {
    case 0: case 1: return 0;   // ANSI, default
    case 2: return 2;           // symbol
    case 77: return 10000;      // Mac Roman
    case 128: return 932;       // Shift-JIS
    case 129: return 949;       // Hangul
    case 130: return 1361;      // Johab
    case 134: return 936;       // GB2312
    case 136: return 950;       // Big5
    case 161: return 1253;      // Greek
    case 162: return 1254;      // Turkish
    case 163: return 1258;      // Vietnamese
    case 177: return 1255;      // Hebrew
    case 178: return 1256;      // Arabic
    case 186: return 1257;      // Baltic
    case 204: return 1251;      // Cyrillic
    case 222: return 874;       // Thai
    case 238: return 1250;      // Eastern European
    case 254: return 437;       // PC 437
    case 255: return 437;       // OEM: the US page
    default: return -1;
  }
}

}  // namespace orisonary
