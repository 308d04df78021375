// Language drivers: the one-byte ids in dBase III/IV headers and MDX files,
// and the driver names of dBase 7 headers, tied to code pages and Windows
// locale ids. Also the engine-wide values (TDbfGlobals) that choose the driver
// of new tables and tell which code pages this system can convert.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orisonary {

// LangNameCode marks: the id has no name / its name is the fixed "BGDB868".
constexpr uint32_t kLangNoName = 0x10000;
constexpr uint32_t kLangNameBGDB868 = 0x20000;

struct TLangRow {
  uint16_t LangCodePage = 0;
  uint32_t LangLocale = 0;
  uint32_t LangNameCode = 0;  // suffix packed little-endian, or a mark above
};

enum TLangColumn { lcLangLocale, lcLangNameCode };

// The row of an id (all zero for ids without a driver).
const TLangRow& LangRow(uint8_t id);

// First id of the wanted kind (dBase or FoxPro ranges, in increasing order)
// whose code page is CodePage and whose Column holds Key; 0 when none.
uint8_t SearchLangTable(int codePage, uint32_t key, TLangColumn column, bool isFoxPro);
uint8_t FindLangId(int codePage, uint32_t locale, bool isFoxPro);
// The driver name, "" when the id has none.
std::string GetLangNameFromCodePage(int codePage, uint32_t locale, bool isFoxPro);
// Raises EConvertError for a name it cannot read.
uint8_t GetLangIdFromLangName(const std::string& name);
// Code page named by a dBase 7 driver name; 0 when the name gives none.
int GetCodePageFromLangName(const std::string& name);
// Code page named by the language byte of a dBase III/IV header: the
// driver's, or for the marks 0x01, 0x02 and 0x03 that many writers put there
// instead of a driver, the page they stand for (437, 850, 1252); 0 when the
// byte names none.
int GetCodePageFromLangId(uint8_t id);

// Engine-wide values, made once on first use and fixed afterwards but for the
// settings, which the program may change before it opens tables.
class TDbfGlobals {
 public:
  TDbfGlobals();
  TDbfGlobals(const TDbfGlobals&) = delete;
  TDbfGlobals& operator=(const TDbfGlobals&) = delete;

  const std::vector<int>& InstalledCodePages() const { return installedCodePages_; }
  bool IsCodePageInstalled(int codePage) const;
  const std::string& ComputerName() const { return computerName_; }
  int ComputerNameLength() const { return static_cast<int>(computerName_.size()); }

  // Settings: the code pages Windows would report as OEM and ANSI.
  int OemCodePage = 437;
  int AnsiCodePage = 1252;
  uint32_t CreateLocale = 0x0809;  // picks the driver of new tables
  bool CreateFoxNames = false;     // new dBase 7 tables get FoxPro driver names

 private:
  std::vector<int> installedCodePages_;
  std::string computerName_;
};

TDbfGlobals& DbfGlobals();

}  // namespace orisonary
