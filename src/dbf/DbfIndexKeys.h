// Index keys: how two keys of a tag are ordered (four routines: locale text,
// binary text, NDX double, MDX packed decimal; descending tags invert them),
// and which locale an MDX file's character keys are compared in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbf/DbfFields.h"
#include "platform/Collation.h"

namespace orisonary {

// The in-memory locale id meaning "compare bytes".
constexpr uint32_t kBinaryLocale = 0xA03;

enum TLocaleError : uint8_t { leNone, leUnknown, leTableIndexMismatch, leNotAvailable };
enum TLocaleSolution : uint8_t { lsNotOpen, lsNoEdit, lsBinary };
// Asked when an MDX file's locale cannot be used; may change both values.
using TDbfLocaleErrorEvent = std::function<void(TLocaleError& error, TLocaleSolution& solution)>;

enum TKeyCompareRoutine : uint8_t { kcLocale, kcBinary, kcNdxDouble, kcMdxBcd };

// The ordering of one tag's keys. Cheap to copy.
class TKeyComparer {
 public:
  TKeyComparer() = default;
  // Locale is an LCID or kBinaryLocale (used by character keys only).
  // KeyCodePage is the code page character keys are written in (the
  // table's); 0 takes the locale's ANSI page.
  TKeyComparer(TKeyCompareRoutine routine, int32_t keyLength, bool descending, uint32_t locale,
               int keyCodePage = 0);

  // Negative, 0 or positive as A sorts before, with or after B.
  // REQUIRES: both hold KeyLength bytes.
  int Compare(const uint8_t* a, const uint8_t* b) const {
    int r = CompareAscending(a, b);
    return descending_ ? -r : r;
  }
  int CompareAscending(const uint8_t* a, const uint8_t* b) const;
  TKeyCompareRoutine Routine() const { return routine_; }
  uint32_t Locale() const { return locale_; }
  int32_t KeyLength() const { return keyLength_; }
  bool Descending() const { return descending_; }

 private:
  int CompareLocale(const uint8_t* a, const uint8_t* b) const;

  TKeyCompareRoutine routine_ = kcBinary;
  int32_t keyLength_ = 0;
  bool descending_ = false;
  uint32_t locale_ = kBinaryLocale;
  const TCodePageTable* codePage_ = nullptr;  // the keys' code page; nullptr: 1252
};

// Byte order up to KeyLength bytes, stopping after the first NUL of B.
int CompareBinaryKeys(const uint8_t* a, const uint8_t* b, int32_t keyLength);
int CompareNdxKeys(const uint8_t* a, const uint8_t* b);
// Packed decimals. A negative zero (sign bit with exponent byte 0x34 and no
// digits) counts as zero; neither key is changed.
int CompareBcdKeys(const uint8_t* a, const uint8_t* b);

// The Windows ANSI code page of a locale (1252 when it has none of its own).
int AnsiCodePageOfLocale(uint32_t localeId);

// The locales that can be compared in (Windows' supported locales), made
// once for the run of the program.
class TLCIDList {
 public:
  static const TLCIDList& Instance();
  bool Contains(uint32_t localeId) const;

 private:
  TLCIDList();
  std::vector<uint32_t> ids_;
};

// The locale of an existing MDX file's character keys from the table's
// language driver (TableLangId; TableVersion for the dBase III rule) and the
// file's own (IndexLangId, header byte 31). Sets Error to leNone or the
// problem found.
uint32_t ChooseMdxLocale(uint8_t tableLangId, TTableVersion tableVersion, uint8_t indexLangId, TLocaleError& error);
// The locale of a new index: the driver's, or kBinaryLocale without one.
uint32_t LocaleOfLanguageDriver(uint8_t langId);

}  // namespace orisonary
