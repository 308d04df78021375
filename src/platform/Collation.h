// Locale-aware comparison of 8-bit Windows-1252 text, the platform's
// CompareString with a Windows locale identifier (LCID), through ICU.
//
// Each LCID names an ICU locale (uloc_getLocaleForLCID); LOCALE_USER_DEFAULT
// and LOCALE_SYSTEM_DEFAULT name the process locale (LC_ALL, LC_COLLATE or
// LANG, "en_US" when none names a language). One collator per locale and case
// mode is opened on first use and kept for the life of the process.
// Case-insensitive comparison ignores case but not accents (secondary
// strength), as NORM_IGNORECASE does. Texts carry explicit lengths, so
// embedded NUL bytes take part.
//
// Orders follow ICU's data for the locale: letters, accents and case agree
// with Windows; the places of punctuation and symbols may differ.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace orisonary {

inline constexpr uint32_t LOCALE_USER_DEFAULT = 0x0400;    // 1024
inline constexpr uint32_t LOCALE_SYSTEM_DEFAULT = 0x0800;  // 2048
inline constexpr uint32_t LOCALE_INVARIANT = 0x007F;
inline constexpr uint32_t NORM_IGNORECASE = 0x0001;

// An LCID that names no locale ICU knows, or a locale whose collator cannot
// be opened. The table engines re-raise it as their own locale errors.
class EInvalidLocale : public Exception {
 public:
  explicit EInvalidLocale(uint32_t localeId)
      : Exception("Invalid locale " + std::to_string(localeId)), localeId_(localeId) {}
  uint32_t LocaleId() const { return localeId_; }

 private:
  uint32_t localeId_;
};

// The ICU locale name of an LCID ("en_US", "de_DE", ...); false when unknown.
bool TryLocaleNameOf(uint32_t localeId, std::string& name);
bool IsValidLocale(uint32_t localeId);

// Below 0, 0 or above 0 as A sorts before, equal to or after B (-1, 0, 1).
// Raises EInvalidLocale.
int CompareLocaleStrings(uint32_t localeId, bool ignoreCase, std::string_view a, std::string_view b);
// The same for 8-bit texts of another single-byte code page, each byte
// standing for CodePage[byte] (a table its owner builds once, e.g. through
// iconv; every entry in the Basic Multilingual Plane).
using TCodePageTable = std::array<char16_t, 256>;
int CompareLocaleStrings(uint32_t localeId, bool ignoreCase, std::string_view a, std::string_view b,
                         const TCodePageTable& codePage);
// The same for texts in UTF-8.
int CompareLocaleUtf8(uint32_t localeId, bool ignoreCase, std::string_view a, std::string_view b);

// Collation keys of 8-bit Windows-1252 texts in one locale and case mode: two
// keys compared byte by byte (memcmp over the shorter one, its terminating
// zero included) order as CompareLocaleStrings orders the texts. For the many
// comparisons of a sort, a key is made once per text.
class TLocaleSortKeys {
 public:
  // Raises EInvalidLocale.
  TLocaleSortKeys(uint32_t localeId, bool ignoreCase);
  // Appends the key of Text, ending with a zero byte, to Out.
  void Append(std::string_view text, std::string& out);

 private:
  uint32_t locale_id_;
  void* collator_;  // UCollator, owned by the process-wide cache
  std::u16string text_;
};

// The identifiers of every locale that can be compared in, ascending: what
// Windows reports as the supported locales.
std::vector<uint32_t> SupportedLocaleIds();

// The Windows form: flags NORM_IGNORECASE or 0; returns 1 (less), 2 (equal),
// 3 (greater), or 0 when the locale is not valid.
int CompareStringA(uint32_t localeId, uint32_t flags, std::string_view a, std::string_view b);

// Comparisons in the process locale, case-sensitive and not.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);

}  // namespace orisonary
