// Field values inside record buffers: TDbfFile's GetFieldData, SetFieldData
// and InitRecord, and the text and byte-order conversions they use.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "dbf/DbfFile.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"

namespace orisonary {

namespace {

// 'I' and '+' fields hold value XOR sign bit in big-endian order, so the unsigned bytes order like
// the signed values: -1 is stored as 0x7FFFFFFF, 0 as 0x80000000 and 1 as 0x80000001. A raw 0,
// which would be INT32_MIN, reads as no value.
constexpr uint32_t kIntegerBias = 0x80000000u;
constexpr uint64_t kSignBit = uint64_t{1} << 63;

// memcpy reinterprets the bits without breaking aliasing rules.
double BitsToDouble(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

uint64_t DoubleToBits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// Put and Get use memcpy, so dst and src may be unaligned; values keep the machine's byte order.
template <typename T>
void Put(void* dst, T value) {
  std::memcpy(dst, &value, sizeof value);
}

template <typename T>
T Get(const void* src) {
  T value;
  std::memcpy(&value, src, sizeof value);
  return value;
}

[[noreturn]] void RangeError() { throw ERangeError(STRING_RANGE_CHECK); }
[[noreturn]] void DoesNotFit(const TDbfFieldDef& def) {
  throw EDbfError(FormatDbfMessage(STRING_VALUE_OUT_OF_RANGE, def.FieldName().c_str()));
}
[[noreturn]] void TooLong(int length, int size) { throw EDbfError(FormatDbfMessage(STRING_FIELD_TOO_LONG, length, size)); }

// A number in the layout of the wanted type (pattern fields hold numbers
// whatever type the caller reads them as).
void StoreInteger(TFieldType type, void* dst, int64_t value) {
  switch (type) {
    case ftSmallint:
      // For example, 40000 does not fit a smallint and raises ERangeError instead of wrapping.
      if (value < INT16_MIN || value > INT16_MAX) RangeError();
      Put(dst, static_cast<int16_t>(value));
      break;
    case ftLargeint: Put(dst, value); break;
    // Booleans are stored as uint16_t 0 or 1, whatever the magnitude of value.
    case ftBoolean: Put(dst, static_cast<uint16_t>(value != 0)); break;
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftDateTime: Put(dst, static_cast<double>(value)); break;
    default: Put(dst, static_cast<int32_t>(value)); break;
  }
}

void StoreDouble(TFieldType type, void* dst, double value) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
      // 9.2e18 lies just under 2^63, so llround cannot overflow. NaN also fails the negated
      // comparison and raises the range error.
      if (!(std::fabs(value) < 9.2e18)) RangeError();
      // llround rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
      StoreInteger(type, dst, std::llround(value));
      break;
    default: Put(dst, value); break;
  }
}

int64_t LoadInteger(TFieldType type, const void* src) {
  switch (type) {
    case ftSmallint: return Get<int16_t>(src);
    case ftLargeint: return Get<int64_t>(src);
    case ftBoolean: return Get<uint16_t>(src);
    default: return Get<int32_t>(src);
  }
}

double LoadDouble(TFieldType type, const void* src) {
  switch (type) {
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftDateTime: return Get<double>(src);
    default: return static_cast<double>(LoadInteger(type, src));
  }
}

// Date types count as text, so GetFieldData keeps their leading spaces, which the two-digit-year
// test relies on.
bool IsTextType(TFieldType type) { return type == ftString || type == ftDate || type == ftDateTime; }

// Fixed-point text with Decimals digits, independent of the C locale.
std::string FormatFixed(int decimals, double value) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // On failure the result is 400 nines, a text DoubleToText rejects for every size below 400.
  if (ec != std::errc()) return std::string(sizeof buffer, '9');
  std::string text(buffer, end);
  // A value that rounds to zero is written without a sign.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

// Accepts leading spaces, one sign, and a hex prefix of "$", "x" or "0x". Any other character,
// trailing spaces included, an empty digit string, or overflow returns defaultValue.
template <typename Int>
Int TextToIntT(const char* chars, int count, Int defaultValue) {
  using Unsigned = std::make_unsigned_t<Int>;
  const char* p = chars;
  const char* end = chars + std::max(count, 0);
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  int base = 10;
  if (p < end && *p == '$') {
    base = 16;
    ++p;
  } else if (p < end && (*p == 'x' || *p == 'X')) {
    base = 16;
    ++p;
  } else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (p == end) return defaultValue;
  // Decimal values are limited to the signed range; hexadecimal ones may use
  // all bits of the type, as the platform's reading did.
  const Unsigned limit = base == 16 ? static_cast<Unsigned>(~Unsigned{0})
                                    : static_cast<Unsigned>(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
  Unsigned value = 0;
  for (; p < end; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else return defaultValue;
    // The check runs before multiplying, so value stays within limit. For int32 positive, value
    // 214748364 with digit 8 gives (2147483647-8)/10 = 214748363, which is less than value, so the
    // default is returned. Negative, (2147483648-8)/10 = 214748364, and the digit is accepted.
    if (value > (limit - static_cast<Unsigned>(digit)) / static_cast<Unsigned>(base)) return defaultValue;
    value = static_cast<Unsigned>(value * static_cast<Unsigned>(base) + static_cast<Unsigned>(digit));
  }
  // Negating in the unsigned type avoids signed overflow for the minimum; the conversion to Int
  // then wraps modulo 2^N.
  return static_cast<Int>(negative ? static_cast<Unsigned>(Unsigned{0} - value) : value);
}

}  // namespace

// GCC and Clang builtins that reverse the byte order.
uint32_t SwapInt(uint32_t value) { return __builtin_bswap32(value); }
uint64_t SwapInt64(uint64_t value) { return __builtin_bswap64(value); }

int32_t TextToInt(const char* chars, int count, int32_t defaultValue) { return TextToIntT(chars, count, defaultValue); }
int64_t TextToInt64(const char* chars, int count, int64_t defaultValue) {
  return TextToIntT(chars, count, defaultValue);
}

// Spaces are trimmed at both ends and one sign is taken here. Any failure, leftover character,
// infinity or NaN gives 0.
double TextToDouble(const char* chars, int count) {
  const char* p = chars;
  const char* end = chars + std::max(count, 0);
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  // from_chars would itself accept a '-', so a second sign such as "--5" is refused here.
  if (p < end && (*p == '-' || *p == '+')) return 0;
  double value = 0;
  auto [stop, ec] = std::from_chars(p, end, value, std::chars_format::general);
  if (ec != std::errc() || stop != end || !std::isfinite(value)) return 0;
  return negative ? -value : value;
}

bool DoubleToText(int size, int decimals, char* dest, double value) {
  if (!std::isfinite(value)) return false;
  std::string text = FormatFixed(decimals, value);
  if (static_cast<int>(text.size()) > size) return false;
  std::memset(dest, ' ', static_cast<size_t>(size));
  std::memcpy(dest + size - text.size(), text.data(), text.size());
  return true;
}

// Windows a two-digit year into the 100 years from base (the current year minus 50) to base + 99.
// yy is first placed in base's century and moved up a century if it falls below base.
void ExpandCentury(int& year) {
  int currentYear, month, day;
  DecodeDate(Date(), currentYear, month, day);
  const int base = currentYear - 50;
  year += (base / 100) * 100;
  if (year < base) year += 100;
}

bool TDbfFile::GetFieldDataByNo(int fieldNo, TFieldType fieldType, const uint8_t* src, void* dst) const {
  return GetFieldData(fieldDefs_.Items(fieldNo), fieldType, src, dst);
}

// False means no value (a blank field or an unreadable date); a null dst only tests for a value.
// Binary native types are decoded first, and every other field is read as text.
bool TDbfFile::GetFieldData(const TDbfFieldDef& def, TFieldType fieldType, const uint8_t* src, void* dst) const {
  if (src == nullptr) return false;
  const uint8_t* field = src + def.FieldOffset();
  switch (def.NativeFieldType()) {
    case 'I':
    case '+': {
      uint32_t raw = GetBE32(field);
      if (raw == 0) return false;
      // XOR with the bias restores the signed value: raw 0x80000005 gives 5.
      if (dst) StoreInteger(fieldType, dst, static_cast<int32_t>(raw ^ kIntegerBias));
      return true;
    }
    case '@': {
      uint64_t bits = GetBE64(field);
      if (bits == 0) return false;
      if (dst) {
        double value = BitsToDouble(bits);
        // Under dtBDETimeStamp the stored double is converted by TimeStampMsToDateTime before
        // storing.
        StoreDouble(fieldType, dst, dateTimeHandling_ == dtBDETimeStamp ? TimeStampMsToDateTime(value) : value);
      }
      return true;
    }
    case 'O': {
      uint64_t bits = GetBE64(field);
      if (bits == 0) return false;
      // Non-negative values were stored with the sign bit set and negative ones complemented, so
      // big-endian bytes order like the numbers. Clearing the bit or complementing undoes this:
      // stored 0xBFF0000000000000 reads as 1.0.
      if (dst) StoreDouble(fieldType, dst, BitsToDouble((bits & kSignBit) ? bits ^ kSignBit : ~bits));
      return true;
    }
    default: break;
  }

  const char* begin = reinterpret_cast<const char*>(field);
  const char* end = begin + def.Size();
  while (end > begin && end[-1] == ' ') --end;
  const char* first = begin;
  if (!IsTextType(fieldType))
    while (first < end && *first == ' ') ++first;
  if (first == end) return false;
  // Dates are parsed for the test too: a date that is no date is no value.
  if (dst == nullptr && fieldType != ftDate && fieldType != ftDateTime) return true;
  const int length = static_cast<int>(end - first);

  switch (fieldType) {
    case ftString:
      // dst needs length + 1 bytes; a string keeps its leading spaces.
      std::memcpy(dst, first, static_cast<size_t>(length));
      static_cast<char*>(dst)[length] = '\0';
      return true;
    case ftSmallint:
    case ftInteger:
    // Text TextToInt cannot parse stores 0.
    case ftAutoInc: StoreInteger(fieldType, dst, TextToInt(first, length, 0)); return true;
    case ftLargeint: StoreInteger(fieldType, dst, TextToInt64(first, length, 0)); return true;
    // Only a first character of T or t is true; every other letter is false.
    case ftBoolean: Put(dst, static_cast<uint16_t>(*first == 'T' || *first == 't')); return true;
    case ftFloat:
    case ftCurrency: Put(dst, TextToDouble(first, length)); return true;
    case ftDate:
    case ftDateTime: {
      // Fixed positions from the field's start: YYYYMMDD[hhmmss]. Parts cut
      // off by trailing spaces read as the default 1; time parts beyond the
      // field itself (a D field, or a T field shorter than 14) as 0.
      const int size = def.Size();
      // Positions count from the untrimmed field start. A part is cut to the bytes left in the
      // field, and an unparsable or blank part gives 1; for a T field of size 12, part(12, 2, 0)
      // gives 0 seconds.
      auto part = [&](int at, int width, int beyondField) {
        if (at >= size) return beyondField;
        return static_cast<int>(TextToInt(begin + at, std::min(width, size - at), 1));
      };
      int year = part(0, 4, 1), month = part(4, 2, 1), day = part(6, 2, 1);
      // Two leading spaces mark a year written in two digits, which TextToInt read after skipping
      // the spaces.
      if (year < 100 && size >= 2 && begin[0] == ' ' && begin[1] == ' ') ExpandCentury(year);
      TDateTime date;
      // A date that is no date is no value (rather than 30 December 1899).
      if (!TryEncodeDate(year, month, day, date)) return false;
      if (fieldType == ftDateTime) {
        TDateTime time;
        if (!TryEncodeTime(part(8, 2, 0), part(10, 2, 0), part(12, 2, 0), 0, time)) return false;
        // For negative date values the time is subtracted, so the fraction's magnitude still
        // counts as the time of day.
        date = date < 0 ? date - time : date + time;
      }
      if (dst) Put(dst, date);
      return true;
    }
    default: return true;  // memo and blob fields: only whether they are blank
  }
}

void TDbfFile::SetFieldData(int fieldNo, TFieldType fieldType, const void* src, uint8_t* dst) const {
  const TDbfFieldDef& def = fieldDefs_.Items(fieldNo);
  uint8_t* field = dst + def.FieldOffset();
  const int size = def.Size();
  if (src == nullptr) {
    // A null src blanks the field: zeros for pattern fields, spaces otherwise.
    std::memset(field, def.IsPattern() ? 0 : ' ', static_cast<size_t>(size));
    return;
  }
  switch (def.NativeFieldType()) {
    case 'I':
    case '+': {
      int64_t value = 0;
      if (fieldType == ftFloat || fieldType == ftCurrency) {
        double d = Get<double>(src);
        // 2.2e9 is just beyond the int32 range, which keeps llround from overflowing; the exact
        // range check follows.
        if (!(std::fabs(d) < 2.2e9)) DoesNotFit(def);
        value = std::llround(d);
      } else {
        value = LoadInteger(fieldType, src);
      }
      if (value < INT32_MIN || value > INT32_MAX) DoesNotFit(def);
      PutBE32(field, static_cast<uint32_t>(static_cast<int32_t>(value)) ^ kIntegerBias);
      return;
    }
    case '@': {
      double value = LoadDouble(fieldType, src);
      // Under dtBDETimeStamp the value is converted to the stored timestamp form, mirroring
      // GetFieldData.
      if (dateTimeHandling_ == dtBDETimeStamp) value = DateTimeToTimeStampMs(value);
      PutBE64(field, DoubleToBits(value));
      return;
    }
    case 'O': {
      double value = LoadDouble(fieldType, src);
      uint64_t bits = DoubleToBits(value);
      // This is the inverse of the 'O' decoding in GetFieldData: non-negative values get the sign
      // bit, negative ones are complemented.
      PutBE64(field, value >= 0 ? bits | kSignBit : ~bits);
      return;
    }
    default: break;
  }

  char* text = reinterpret_cast<char*>(field);
  switch (fieldType) {
    case ftString: {
      const char* value = static_cast<const char*>(src);
      size_t length = strnlen(value, static_cast<size_t>(size));  // longer text is cut to the field
      std::memcpy(text, value, length);
      // The rest of the field is padded with spaces, so a shorter text leaves no old bytes behind.
      std::memset(text + length, ' ', static_cast<size_t>(size) - length);
      return;
    }
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
      int64_t value = LoadInteger(fieldType, src);
      int width = PaddedTextWidth(value);
      // A number too wide for the field raises instead of being cut.
      if (width > size) TooLong(width, size);
      Int64ToPaddedText(value, size, text);
      return;
    }
    case ftBoolean:
      if (size < 1) TooLong(1, size);
      // Only the first byte is written; the field's other bytes are left as they were.
      text[0] = Get<uint16_t>(src) != 0 ? 'T' : 'F';
      return;
    case ftFloat:
    case ftCurrency: {
      double value = Get<double>(src);
      if (!std::isfinite(value)) DoesNotFit(def);
      if (!DoubleToText(size, def.Precision(), text, value))
        TooLong(static_cast<int>(FormatFixed(def.Precision(), value).size()), size);
      return;
    }
    case ftDate:
    case ftDateTime: {
      const int width = fieldType == ftDate ? 8 : 14;
      if (width > size) TooLong(width, size);
      TDateTime value = Get<double>(src);
      // Values IsValidDateTime rejects raise before any decoding.
      if (!IsValidDateTime(value)) DoesNotFit(def);
      int year, month, day, hour, minute, second, ms;
      DecodeDate(value, year, month, day);
      // Bytes beyond the 8 or 14 written characters stay spaces.
      std::memset(text, ' ', static_cast<size_t>(size));
      IntToPaddedText(year, 4, text);
      IntToPaddedText(month, 2, text + 4);
      IntToPaddedText(day, 2, text + 6);
      if (fieldType == ftDateTime) {
        DecodeTime(value, hour, minute, second, ms);
        IntToPaddedText(hour, 2, text + 8);
        IntToPaddedText(minute, 2, text + 10);
        IntToPaddedText(second, 2, text + 12);
      }
      return;
    }
    default: return;  // memo and blob fields are written by the blob stream
  }
}

void TDbfFile::InitRecord(uint8_t* buffer) const {
  // Fields are blanked with spaces before pattern fields are zero-filled and defaults copied over
  // them. A default shorter than its field leaves the remaining bytes as spaces or zeros.
  std::memset(buffer, ' ', static_cast<size_t>(RecordSize()));
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TDbfFieldDef& def = fieldDefs_.Items(i);
    uint8_t* field = buffer + def.FieldOffset();
    if (def.IsPattern()) std::memset(field, 0, static_cast<size_t>(def.Size()));
    if (def.HasDefault())
      std::memcpy(field, def.DefaultValue().data(), std::min<size_t>(def.DefaultValue().size(), def.Size()));
  }
}

}  // namespace orisonary
