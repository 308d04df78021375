/*
 * Compares 8-bit and UTF-8 text in the locale an LCID names, using ICU collators. An LCID is
 * turned into an ICU locale name by TryLocaleNameOf, and CollatorFor opens one collator per locale
 * name and case mode into a process-wide cache guarded by a mutex. The 8-bit comparisons and
 * TLocaleSortKeys widen each byte to one UTF-16 unit through a code page table before collating.
 * CompareStringA and the Ansi helpers wrap CompareLocaleStrings in the Windows result conventions.
 */
#include "platform/Collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/Cp1252.h"

namespace orisonary {

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "C", "POSIX" and empty give "".
std::string LocaleFromEnvironment() {
  // The first variable that is set and not empty decides, in this order of precedence; later
  // variables are not consulted even when the first one names C or POSIX.
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name(value);
    // With neither '.' nor '@' present, find_first_of returns npos and the whole value is kept.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return "";
    return name;
  }
  return "";
}

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// Opens the collator for a locale name and case mode; null when ICU has no
// collation data for it.
CollatorPtr OpenCollator(const std::string& locale, bool ignoreCase) {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(locale.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  // Secondary strength still tells accents apart but not case; tertiary tells case apart as well.
  ucol_setStrength(collator.get(), ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  return collator;
}

UCollator* CollatorFor(uint32_t localeId, bool ignoreCase) {
  std::string locale;
  // An unknown LCID throws before the cache is touched, so it never takes a slot.
  if (!TryLocaleNameOf(localeId, locale)) throw EInvalidLocale(localeId);
  // Never destroyed: comparisons run during the program's exit too (the
  // exit handler's save posts pending edits through sorted indexes), after
  // statics made later than that handler's registration are gone.
  static auto* mutex = new std::mutex;
  static auto* cache = new std::map<std::pair<std::string, bool>, CollatorPtr>;
  std::lock_guard<std::mutex> lock(*mutex);
  // operator[] inserts an empty slot on first use; when ICU cannot open the collator the slot
  // stays null, so each later call tries the open again and throws again.
  CollatorPtr& slot = (*cache)[{locale, ignoreCase}];
  if (!slot) slot = OpenCollator(locale, ignoreCase);
  if (!slot) throw EInvalidLocale(localeId);
  return slot.get();
}

std::u16string Decode(std::string_view bytes, const TCodePageTable& codePage) {
  std::u16string out;
  out.reserve(bytes.size());
  // One UTF-16 unit per byte, so the decoded text is exactly as long as the input.
  for (unsigned char c : bytes) out += codePage[c];
  return out;
}

const TCodePageTable& Cp1252Table() {
  // The local static is built once, on the first call.
  static const TCodePageTable table = [] {
    TCodePageTable t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(b)));
    return t;
  }();
  return table;
}

int FromCollationResult(UCollationResult r) { return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0; }

}  // namespace

bool TryLocaleNameOf(uint32_t localeId, std::string& name) {
  // Both default identifiers map to the same environment locale; "en_US" is used when the
  // environment names none or names C or POSIX.
  if (localeId == LOCALE_USER_DEFAULT || localeId == LOCALE_SYSTEM_DEFAULT) {
    name = LocaleFromEnvironment();
    if (name.empty()) name = "en_US";
    return true;
  }
  if (localeId == LOCALE_INVARIANT) {
    name = "root";
    return true;
  }
  char buffer[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_getLocaleForLCID(localeId, buffer, sizeof buffer, &status);
  // A not-terminated warning means the name filled the buffer with no room for its NUL, so it is
  // rejected as well.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return false;
  // ICU falls back from an unknown identifier to its language or to the root
  // locale; Windows refuses it. Only an identifier that maps back to itself
  // names a locale.
  if (uloc_getLCID(buffer) != localeId || std::string_view(buffer) == "root") return false;
  name.assign(buffer, static_cast<size_t>(length));
  return true;
}

bool IsValidLocale(uint32_t localeId) {
  try {
    // Validity means the collator opens, not only that the name maps; as a side effect, a
    // successful check leaves the collator cached.
    CollatorFor(localeId, false);
    return true;
  } catch (const EInvalidLocale&) {
    return false;
  }
}

int CompareLocaleStrings(uint32_t localeId, bool ignoreCase, std::string_view a, std::string_view b) {
  return CompareLocaleStrings(localeId, ignoreCase, a, b, Cp1252Table());
}

int CompareLocaleStrings(uint32_t localeId, bool ignoreCase, std::string_view a, std::string_view b,
                         const TCodePageTable& codePage) {
  UCollator* collator = CollatorFor(localeId, ignoreCase);
  // Both texts are decoded through the same table before collating.
  std::u16string x = Decode(a, codePage), y = Decode(b, codePage);
  return FromCollationResult(ucol_strcoll(collator, reinterpret_cast<const UChar*>(x.data()),
                                          static_cast<int32_t>(x.size()), reinterpret_cast<const UChar*>(y.data()),
                                          static_cast<int32_t>(y.size())));
}

int CompareLocaleUtf8(uint32_t localeId, bool ignoreCase, std::string_view a, std::string_view b) {
  UCollator* collator = CollatorFor(localeId, ignoreCase);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                        static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) throw EInvalidLocale(localeId);
  return FromCollationResult(r);
}

// Throws EInvalidLocale from CollatorFor, before any key is made; the pointer is kept untyped and
// the cache owns it.
TLocaleSortKeys::TLocaleSortKeys(uint32_t localeId, bool ignoreCase)
    : locale_id_(localeId), collator_(CollatorFor(localeId, ignoreCase)) {}

void TLocaleSortKeys::Append(std::string_view text, std::string& out) {
  const TCodePageTable& codePage = Cp1252Table();
  // text_ is a member so that repeated calls reuse its allocation.
  text_.clear();
  for (unsigned char c : text) text_ += codePage[c];
  auto* collator = static_cast<UCollator*>(collator_);
  const auto* chars = reinterpret_cast<const UChar*>(text_.data());
  auto length = static_cast<int32_t>(text_.size());
  size_t at = out.size();
  // First guess at the key size. ucol_getSortKey returns the length the key needs, terminating
  // zero included, even when the buffer was too small; the loop then retries once with exactly
  // that room.
  size_t room = 4 * text_.size() + 16;
  for (;;) {
    out.resize(at + room);
    int32_t need = ucol_getSortKey(collator, chars, length, reinterpret_cast<uint8_t*>(out.data() + at),
                                   static_cast<int32_t>(room));
    if (need > 0 && static_cast<size_t>(need) <= room) {
      out.resize(at + static_cast<size_t>(need));  // the count includes the terminating zero
      return;
    }
    if (need <= 0) throw EInvalidLocale(locale_id_);  // ICU made no key
    room = static_cast<size_t>(need);
  }
}

std::vector<uint32_t> SupportedLocaleIds() {
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
    // uloc_getLCID gives 0 for a locale with no identifier; the round trip through TryLocaleNameOf
    // drops identifiers that do not map back to themselves.
    uint32_t id = uloc_getLCID(uloc_getAvailable(i));
    std::string name;
    if (id != 0 && TryLocaleNameOf(id, name)) ids.push_back(id);
  }
  // Several ICU locales can share one identifier, so duplicates are removed after sorting.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

int CompareStringA(uint32_t localeId, uint32_t flags, std::string_view a, std::string_view b) {
  try {
    // Adding 2 maps -1, 0 and 1 to the Windows results 1, 2 and 3; 0 is kept for an invalid
    // locale.
    return CompareLocaleStrings(localeId, (flags & NORM_IGNORECASE) != 0, a, b) + 2;
  } catch (const EInvalidLocale&) {
    return 0;
  }
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return CompareLocaleStrings(LOCALE_USER_DEFAULT, false, a, b);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  return CompareLocaleStrings(LOCALE_USER_DEFAULT, true, a, b);
}

}  // namespace orisonary
