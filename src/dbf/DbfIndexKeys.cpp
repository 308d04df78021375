#include "dbf/DbfIndexKeys.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "dbf/DbfIndexFormat.h"
#include "dbf/DbfLang.h"
#include "platform/ByteOrder.h"
#include "platform/CodePages.h"

namespace orisonary {

namespace {

constexpr uint8_t kBcdNegative = 0x80;
constexpr uint8_t kBcdSmallExponent = 0x34;

// The UTF-16 character of every byte of a single-byte code page; bytes the
// page leaves undefined get distinct private-use characters, so that no two
// bytes compare equal by accident.
TCodePageTable BuildCodePageTable(int codePage) {
  TCodePageTable table{};
  TCodePageConverter converter(codePage, CP_UTF8);
  for (int byte = 0; byte < 256; ++byte) {
    std::string utf8 = converter.Convert(std::string(1, static_cast<char>(byte)), '\0');
    char32_t c = 0;
    const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.size() == 1) {
      c = u[0];
    } else if (utf8.size() == 2) {
      c = ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
    } else if (utf8.size() == 3) {
      c = ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
    }
    if ((c == 0 && byte != 0) || utf8.size() > 3) c = 0xF000 + static_cast<char32_t>(byte);
    table[static_cast<size_t>(byte)] = static_cast<char16_t>(c);
  }
  return table;
}

// Tables of the single-byte ANSI pages other than 1252 (which the collation
// layer decodes itself); nullptr when the page is not single-byte or not
// installed.
const TCodePageTable* CodePageTableOf(int codePage) {
  if (codePage == 1252 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950) return nullptr;
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<TCodePageTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(codePage);
  if (it == tables.end()) {
    std::unique_ptr<TCodePageTable> table;
    if (IsCodePageInstalled(codePage)) table = std::make_unique<TCodePageTable>(BuildCodePageTable(codePage));
    it = tables.emplace(codePage, std::move(table)).first;
  }
  return it->second.get();
}

bool IsNegativeZero(const uint8_t* key) {
  if (key[0] != kBcdSmallExponent) return false;
  for (int i = 2; i < kMdxNumericKeyLength; ++i)
    if (key[i] != 0) return false;
  return true;
}

bool BcdNegative(const uint8_t* key) { return (key[1] & kBcdNegative) != 0 && !IsNegativeZero(key); }

}  // namespace

TKeyComparer::TKeyComparer(TKeyCompareRoutine routine, int32_t keyLength, bool descending, uint32_t locale,
                           int keyCodePage)
    : routine_(routine), keyLength_(keyLength), descending_(descending), locale_(locale) {
  // The keys are read as the characters their bytes stand for in the page
  // they are written in, so that an OEM table's keys sort as its text does.
  if (routine_ == kcLocale) codePage_ = CodePageTableOf(keyCodePage != 0 ? keyCodePage : AnsiCodePageOfLocale(locale_));
}

int TKeyComparer::CompareAscending(const uint8_t* a, const uint8_t* b) const {
  switch (routine_) {
    case kcLocale:
      return CompareLocale(a, b);
    case kcBinary:
      return CompareBinaryKeys(a, b, keyLength_);
    case kcNdxDouble:
      return CompareNdxKeys(a, b);
    case kcMdxBcd:
      return CompareBcdKeys(a, b);
  }
  return 0;
}

int TKeyComparer::CompareLocale(const uint8_t* a, const uint8_t* b) const {
  std::string_view x(reinterpret_cast<const char*>(a), static_cast<size_t>(keyLength_));
  std::string_view y(reinterpret_cast<const char*>(b), static_cast<size_t>(keyLength_));
  try {
    return codePage_ != nullptr ? CompareLocaleStrings(locale_, false, x, y, *codePage_)
                                : CompareLocaleStrings(locale_, false, x, y);
  } catch (const EInvalidLocale&) {
    return 0;  // a failing comparison makes the keys equal rather than raising
  }
}

int CompareBinaryKeys(const uint8_t* a, const uint8_t* b, int32_t keyLength) {
  for (int32_t i = 0; i < keyLength; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (b[i] == 0) return 0;
  }
  return 0;
}

int CompareNdxKeys(const uint8_t* a, const uint8_t* b) {
  double x = GetLEDouble(a), y = GetLEDouble(b);
  if (x > y) return 1;
  return x == y ? 0 : -1;
}

int CompareBcdKeys(const uint8_t* a, const uint8_t* b) {
  bool negA = BcdNegative(a), negB = BcdNegative(b);
  if (negA != negB) return negA ? -1 : 1;
  int result = 0;
  if (a[0] != b[0]) {
    result = static_cast<int>(a[0]) - static_cast<int>(b[0]);
  } else {
    for (int i = 2; i < kMdxNumericKeyLength && result == 0; ++i)
      if (a[i] != b[i]) result = a[i] < b[i] ? -1 : 1;
  }
  return negA ? -result : result;
}

int AnsiCodePageOfLocale(uint32_t localeId) {
  switch (localeId & 0x3FF) {
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24:
      return 1250;
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F:
      return 1251;
    case 0x08:
      return 1253;
    case 0x1F:
      return 1254;
    case 0x0D:
      return 1255;
    case 0x01: case 0x20: case 0x29:
      return 1256;
    case 0x25: case 0x26: case 0x27:
      return 1257;
    case 0x2A:
      return 1258;
    case 0x1E:
      return 874;
    case 0x11:
      return 932;
    case 0x12:
      return 949;
    case 0x04:
      return localeId == 0x0404 || localeId == 0x0C04 || localeId == 0x1404 ? 950 : 936;
    default:
      return 1252;
  }
}

TLCIDList::TLCIDList() : ids_(SupportedLocaleIds()) {}

const TLCIDList& TLCIDList::Instance() {
  static const TLCIDList list;
  return list;
}

bool TLCIDList::Contains(uint32_t localeId) const { return std::binary_search(ids_.begin(), ids_.end(), localeId); }

uint32_t ChooseMdxLocale(uint8_t tableLangId, TTableVersion tableVersion, uint8_t indexLangId, TLocaleError& error) {
  error = leNone;
  if (tableLangId == 0 && tableVersion == tvDBase3) {
    if (indexLangId == 0) return kBinaryLocale;
    // A driver the index names for a table that names none.
    const uint32_t locale = LangRow(indexLangId).LangLocale;
    if (locale == kLangNoName)
      error = leUnknown;
    else if (!TLCIDList::Instance().Contains(locale))
      error = leNotAvailable;
    return locale;
  }
  if (indexLangId != 0 && indexLangId != tableLangId) {
    error = leTableIndexMismatch;
    return kBinaryLocale;
  }
  // The index belongs to the table's driver: its keys are ordered as this
  // engine orders those of a new index for that driver, so that an index it
  // wrote always opens again.
  return LocaleOfLanguageDriver(tableLangId);
}

uint32_t LocaleOfLanguageDriver(uint8_t langId) {
  uint32_t locale = LangRow(langId).LangLocale;
  // A driver without a locale this system can compare in would make every
  // key equal to every other: such keys are ordered by their bytes.
  if (langId == 0 || locale == kLangNoName || !TLCIDList::Instance().Contains(locale)) return kBinaryLocale;
  return locale;
}

}  // namespace orisonary
