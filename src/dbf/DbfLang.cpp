/*
 * Maps one-byte language driver ids to code pages, locale ids and driver names, and back again. A
 * constant driver list is spread once into a 256-row table indexed by id. Searches walk disjoint
 * id ranges, one set for dBase and one for FoxPro, so each kind finds only its own ids. Names are
 * built from, and parsed into, a code page plus a suffix packed into the row's name code. A single
 * TDbfGlobals, made on first use, holds the installed code pages and the host name.
 */
#include "dbf/DbfLang.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace orisonary {

namespace {

constexpr uint32_t Pack(const char* suffix) {
  uint32_t code = 0;
  // Packs up to three characters little-endian and stops at the first NUL; e.g. Pack("DE") is 'D'
  // | 'E' << 8 = 0x4544, and Pack("") is 0.
  for (int i = 0; i < 3 && suffix[i] != '\0'; ++i) code |= static_cast<uint32_t>(static_cast<uint8_t>(suffix[i])) << (8 * i);
  return code;
}

struct Driver {
  uint8_t id;
  uint16_t codePage;
  uint32_t locale;
  uint32_t nameCode;
};

constexpr Driver kDrivers[] = {
    {0x00, 0, kLangNoName, kLangNoName},
    {0x08, 865, 0x0406, Pack("DA0")}, {0x09, 437, 0x0413, Pack("NL0")}, {0x0A, 850, 0x0413, Pack("NL0")},
    {0x0B, 437, 0x040B, Pack("FI0")}, {0x0C, 850, 0x040B, Pack("FI0")}, {0x0D, 437, 0x040C, Pack("FR0")},
    {0x0E, 850, 0x040C, Pack("FR0")}, {0x0F, 437, 0x0407, Pack("DE0")}, {0x10, 850, 0x0407, Pack("DE0")},
    {0x11, 437, 0x0410, Pack("IT0")}, {0x12, 850, 0x0410, Pack("IT1")}, {0x13, 932, 0x0411, Pack("JP0")},
    {0x14, 850, 0x040A, Pack("ES0")}, {0x15, 437, 0x041D, Pack("SV0")}, {0x16, 850, 0x041D, Pack("SV1")},
    {0x17, 865, 0x0414, Pack("NO0")}, {0x18, 437, 0x040A, Pack("ES1")}, {0x19, 437, 0x0809, Pack("UK0")},
    {0x1A, 850, 0x0809, Pack("UK0")}, {0x1B, 437, 0x0409, Pack("US0")}, {0x1C, 863, 0x0C0C, Pack("CF1")},
    {0x1D, 850, 0x0C0C, Pack("CF1")}, {0x1F, 852, 0x0405, Pack("CZ0")}, {0x20, 867, 0x0405, Pack("CZ0")},
    {0x22, 852, 0x040E, Pack("HDC")}, {0x23, 852, 0x0415, Pack("PO0")}, {0x24, 860, 0x0416, Pack("PT0")},
    {0x25, 850, 0x0416, Pack("PT0")}, {0x26, 866, 0x0419, Pack("RU0")}, {0x37, 850, 0x0409, Pack("US0")},
    {0x4D, 936, 0x0804, Pack("CN0")}, {0x4E, 949, 0x0412, Pack("KO0")}, {0x4F, 950, 0x0404, Pack("TW0")},
    {0x50, 874, 0x041E, Pack("TH0")}, {0x56, 932, 0x0411, Pack("JP1")}, {0x57, 1252, 0x0000, Pack("US0")},
    {0x58, 1252, 0x0809, Pack("WE0")}, {0x59, 1252, 0x040A, Pack("ES0")}, {0x5E, 437, 0x0407, Pack("DE")},
    {0x5F, 437, 0x0414, Pack("NO")},  {0x60, 850, 0x0414, Pack("NO")},  {0x61, 1252, 0x0407, Pack("DE")},
    {0x62, 1252, 0x0414, Pack("NO")}, {0x69, 620, 0x0415, Pack("PO1")}, {0x85, 862, 0x040D, Pack("REW")},
    {0x86, 437, 0x0408, Pack("GR0")}, {0x87, 852, 0x041B, Pack("SL0")}, {0x88, 857, 0x041F, Pack("TR0")},
    {0x8E, 868, 0x0402, kLangNameBGDB868}, {0x9B, 1250, 0x0405, Pack("")}, {0x9C, 850, 0x0405, Pack("")},
};

const std::array<TLangRow, 256>& LangTable() {
  // Built once, on the first call; ids absent from kDrivers keep zero rows, so their code page is
  // 0.
  static const std::array<TLangRow, 256> table = [] {
    std::array<TLangRow, 256> rows{};
    for (const Driver& d : kDrivers) rows[d.id] = TLangRow{d.codePage, d.locale, d.nameCode};
    return rows;
  }();
  return table;
}

struct IdRange {
  int first;
  int last;
};
// Together the two range lists cover 0 to 255 without overlap, so every id belongs to exactly one
// kind.
constexpr IdRange kDBaseRanges[] = {{0, 93}, {99, 154}, {157, 255}};
constexpr IdRange kFoxProRanges[] = {{94, 98}, {155, 156}};

std::string CodePageText(int codePage) { return codePage == 1252 ? "WIN" : std::to_string(codePage); }

std::string UnpackSuffix(uint32_t code) {
  std::string suffix;
  // Stops at the first zero byte, so both marks, whose low byte is zero, unpack to an empty
  // suffix.
  for (int i = 0; i < 3 && ((code >> (8 * i)) & 0xFF) != 0; ++i) suffix += static_cast<char>((code >> (8 * i)) & 0xFF);
  return suffix;
}

// Decimal value of Text, or Fallback when it is not a whole number.
int NumberOr(const std::string& text, int fallback) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must consume the whole text, so " 437", "43x" and an empty text all give Fallback.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

std::string Chars(const std::string& s, size_t from1, size_t count) {
  // From1 counts from 1. A start past the end gives an empty string, and substr trims Count to
  // what remains; e.g. Chars("DB437", 3, 3) is "437".
  return from1 - 1 < s.size() ? s.substr(from1 - 1, count) : std::string();
}

}  // namespace

const TLangRow& LangRow(uint8_t id) { return LangTable()[id]; }

uint8_t SearchLangTable(int codePage, uint32_t key, TLangColumn column, bool isFoxPro) {
  auto search = [&](const auto& ranges) -> uint8_t {
    for (const IdRange& range : ranges)
      for (int id = range.first; id <= range.last; ++id) {
        const TLangRow& row = LangTable()[id];
        uint32_t value = column == lcLangLocale ? row.LangLocale : row.LangNameCode;
        // Ids are tried in increasing order within each range, so the first match wins.
        if (row.LangCodePage == codePage && value == key) return static_cast<uint8_t>(id);
      }
    return 0;
  };
  return isFoxPro ? search(kFoxProRanges) : search(kDBaseRanges);
}

uint8_t FindLangId(int codePage, uint32_t locale, bool isFoxPro) {
  // Only the low 16 bits of the locale are compared; e.g. 0x00010407 is looked up as 0x0407.
  return SearchLangTable(codePage, locale & 0xFFFF, lcLangLocale, isFoxPro);
}

std::string GetLangNameFromCodePage(int codePage, uint32_t locale, bool isFoxPro) {
  // With no match the id is 0, whose name code is kLangNoName, so the result is empty.
  uint32_t code = LangTable()[FindLangId(codePage, locale, isFoxPro)].LangNameCode;
  if (code == kLangNoName) return std::string();
  // E.g. FoxPro, code page 1252 and locale 0x0407 find id 0x61 with suffix "DE", giving
  // "FOXDEWIN".
  if (isFoxPro) return "FOX" + UnpackSuffix(code) + CodePageText(codePage);
  if (code == kLangNameBGDB868) return "BGDB868";
  return "DB" + CodePageText(codePage) + UnpackSuffix(code);
}

uint8_t GetLangIdFromLangName(const std::string& name) {
  bool isFoxPro = name.compare(0, 3, "FOX") == 0;
  if (name.size() < (isFoxPro ? 5u : 8u)) throw EConvertError("'" + name + "' is not a valid language driver name");
  // FoxPro names hold the suffix at positions 4 to 5 and the page at 6 to 8. dBase names hold the
  // page at 3 to 5 and the suffix at 6 to 8.
  std::string pageText = isFoxPro ? Chars(name, 6, 3) : Chars(name, 3, 3);
  std::string suffix = isFoxPro ? Chars(name, 4, 2) : Chars(name, 6, 3);
  // "REW" is read as 1255 here. Any other page text that is not a number raises EConvertError;
  // e.g. "FOXDE" passes the length check, but its page text is empty.
  int codePage = pageText == "WIN" ? 1252 : pageText == "REW" ? 1255 : NumberOr(pageText, -1);
  if (codePage < 0) throw EConvertError("'" + pageText + "' is not a valid integer value");
  // Returns 0 when no row of that kind has both the page and the suffix.
  return SearchLangTable(codePage, Pack(suffix.c_str()), lcLangNameCode, isFoxPro);
}

int GetCodePageFromLangName(const std::string& name) {
  if (name.compare(0, 2, "DB") == 0) {
    if (name.compare(2, 3, "WIN") == 0) return 1252;
    if (name.compare(2, 6, "HEBREW") == 0) return 1255;
    return NumberOr(Chars(name, 3, 3), 0);
  }
  if (name.compare(0, 3, "FOX") == 0) {
    std::string pageText = Chars(name, 6, 3);
    return pageText == "WIN" ? 1252 : NumberOr(pageText, 0);
  }
  return 0;
}

int GetCodePageFromLangId(uint8_t id) {
  // The marks have no row of their own: a search by code page must never
  // find them in place of a driver.
  switch (id) {
    case 0x01: return 437;
    case 0x02: return 850;
    case 0x03: return 1252;
    default: return LangRow(id).LangCodePage;
  }
}

TDbfGlobals::TDbfGlobals() : installedCodePages_(orisonary::InstalledCodePages()) {
  char host[261] = {};
  // One byte less than the buffer is passed, so the zeroed last byte still ends a cut-short name;
  // on failure the name stays empty.
  if (::gethostname(host, sizeof host - 1) == 0) computerName_ = host;
}

bool TDbfGlobals::IsCodePageInstalled(int codePage) const {
  return std::find(installedCodePages_.begin(), installedCodePages_.end(), codePage) != installedCodePages_.end();
}

TDbfGlobals& DbfGlobals() {
  static TDbfGlobals globals;
  return globals;
}

}  // namespace orisonary
