/*
 * Implements the tagged-value writer and reader declared in ComponentStream.h, together with exact
 * integer-arithmetic conversions between the stored 10-byte extended float and doubles, int64
 * values and scaled currency integers. TWriter funnels every tag and payload through Put into a
 * buffer that reaches the stream only when full or on FlushBuffer. TReader reads ahead into its
 * buffer with Fill. NextValue peeks at a tag, each typed Read method consumes it and then its
 * payload through Take, and FixupStreamPosition rewinds the stream over whatever was read ahead
 * but not consumed.
 */
#include "platform/ComponentStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/ByteOrder.h"
#include "platform/Cp1252.h"

namespace orisonary {

namespace {

constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;

// The exponent is masked to 15 bits so it cannot spill into the sign bit. The significand is
// stored as given, so callers set the integer bit themselves.
TExtended80 MakeExtended(bool negative, int exponent, uint64_t significand) {
  TExtended80 x;
  PutLE64(x.Bytes.data(), significand);
  PutLE16(x.Bytes.data() + 8, static_cast<uint16_t>((negative ? 0x8000 : 0) | (exponent & 0x7FFF)));
  return x;
}

// The stored fields MakeExtended packs: bytes 0-7 the significand with its
// explicit integer bit, bytes 8-9 the sign (bit 15) and the biased exponent
// (0x7FFF: an infinity or a NaN).
struct ExtendedFields {
  bool negative;
  int biasedExponent;
  uint64_t significand;
};

// Splits the sign and the 15-bit biased exponent out of bytes 8-9. Bytes 0-7 come back as the raw
// significand.
ExtendedFields Unpack(const TExtended80& x) {
  const uint16_t signAndExponent = GetLE16(x.Bytes.data() + 8);
  return {(signAndExponent & 0x8000) != 0, signAndExponent & 0x7FFF, GetLE64(x.Bytes.data())};
}

// ExponentAndFraction must already hold the double's biased exponent in bits 52-62 and its
// fraction below; only the sign bit is added here.
double MakeDouble(bool negative, uint64_t exponentAndFraction) {
  uint64_t bits = exponentAndFraction | (negative ? uint64_t{1} << 63 : 0);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

using uint128 = unsigned __int128;
constexpr int64_t kCurrencyScale = 10000;

// Value / 2^Shift rounded to nearest, ties to even.
uint128 ShiftRightRounded(uint128 value, int shift) {
  if (shift <= 0) return value;
  if (shift > 128) return 0;  // value < 2^128, so the quotient is below 1/2
  if (shift == 128) return value > (uint128{1} << 127) ? 1 : 0;
  uint128 quotient = value >> shift;
  uint128 rest = value & ((uint128{1} << shift) - 1);
  uint128 half = uint128{1} << (shift - 1);
  if (rest > half || (rest == half && (quotient & 1))) ++quotient;
  return quotient;
}

// The position of the highest set bit plus one, and 0 for 0. For example, 10000 gives 14, because
// 8192 <= 10000 < 16384.
int BitLength(uint128 v) {
  int n = 0;
  while (v) {
    v >>= 1;
    ++n;
  }
  return n;
}

// A finite, non-zero extended value as Significand * 2^Exponent with the
// significand's top bit set.
struct Normalized {
  bool negative;
  uint64_t significand;
  int exponent;
};

// REQUIRES significand != 0, since countl_zero(0) is 64 and a shift by 64 is undefined. Every
// caller checks this first. Example: 1.0 is stored as exponent 16383 and significand 2^63, which
// gives 2^63 * 2^-63.
Normalized Normalize(bool negative, int biasedExponent, uint64_t significand) {
  // Exponent 0 (denormals and pseudo-denormals) scales like exponent 1.
  int exponent = std::max(biasedExponent, 1) - kExtendedBias - 63;
  int lz = std::countl_zero(significand);
  return {negative, significand << lz, exponent - lz};
}

}  // namespace

// The double's 52-bit fraction is moved up 11 places to sit under the explicit integer bit at 63.
TExtended80 TExtended80::FromDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bool negative = bits >> 63;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // An infinity keeps fraction 0 and so only the integer bit; a NaN keeps its payload in the same
  // shifted place.
  if (exponent == 0x7FF) return MakeExtended(negative, 0x7FFF, kIntegerBit | (fraction << 11));
  // A double denormal has no implicit bit. Its leading fraction bit is shifted up to bit 63 and
  // the exponent lowered to match. For example, the smallest denormal (fraction 1) gets lz 63 and
  // a biased exponent of 16383 - 1074.
  if (exponent == 0) {
    if (fraction == 0) return MakeExtended(negative, 0, 0);
    int lz = std::countl_zero(fraction);
    // fraction * 2^-1074, leading bit at 63 - lz - 1074.
    return MakeExtended(negative, 63 - lz - 1074 + kExtendedBias, fraction << lz);
  }
  // A normal double only needs its exponent rebiased from 1023 to 16383 and its implicit bit made
  // explicit.
  return MakeExtended(negative, exponent - kDoubleBias + kExtendedBias, kIntegerBit | (fraction << 11));
}

TExtended80 TExtended80::FromInt64(int64_t value) {
  if (value == 0) return MakeExtended(false, 0, 0);
  bool negative = value < 0;
  // The magnitude is negated in unsigned arithmetic so that INT64_MIN yields 2^63 without
  // overflow.
  uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Example: 1 has lz 63, giving exponent 16383 and significand 2^63.
  int lz = std::countl_zero(magnitude);
  return MakeExtended(negative, kExtendedBias + 63 - lz, magnitude << lz);
}

double TExtended80::ToDouble() const {
  const auto [negative, biasedExponent, significand] = Unpack(*this);
  // When the exponent field is 7FFF, only the bits below the integer bit decide between an
  // infinity and a NaN.
  if (biasedExponent == 0x7FFF) {
    uint64_t fraction = significand & ~kIntegerBit;
    if (fraction == 0) return MakeDouble(negative, uint64_t{0x7FF} << 52);
    // A quiet NaN keeping the top payload bits.
    return MakeDouble(negative, (uint64_t{0x7FF} << 52) | (uint64_t{1} << 51) | (fraction >> 11));
  }
  if (significand == 0) return MakeDouble(negative, 0);
  Normalized n = Normalize(negative, biasedExponent, significand);
  int leading = n.exponent + 63;  // exponent of the leading bit
  // Normal double range. The 64 significand bits are rounded to 53, and a carry to 2^53 moves the
  // value up one binade.
  if (leading >= -1022) {
    uint64_t q = static_cast<uint64_t>(ShiftRightRounded(n.significand, 11));  // 53 bits, or 2^53 after a carry
    if (q >> 53) {
      q >>= 1;
      ++leading;
    }
    // Past the largest double exponent, the value becomes an infinity of the same sign.
    if (leading > 1023) return MakeDouble(negative, uint64_t{0x7FF} << 52);
    return MakeDouble(negative, (uint64_t(leading + kDoubleBias) << 52) | (q & ((uint64_t{1} << 52) - 1)));
  }
  // Denormal: units of 2^-1074. A carry into bit 52 yields the smallest
  // normal, which the same bit pattern encodes.
  uint64_t q = static_cast<uint64_t>(ShiftRightRounded(n.significand, 11 + (-1022 - leading)));
  // The shift makes units of 2^-1074: the significand's low bit weighs 2^(leading-63), and -1074 -
  // (leading - 63) equals 11 + (-1022 - leading). A very small value rounds to a signed zero.
  return MakeDouble(negative, q);
}

// Rounds ties to even, so 2.5 gives 2 and 3.5 gives 4.
bool TExtended80::ToInt64(int64_t& result) const {
  const auto [negative, biasedExponent, significand] = Unpack(*this);
  if (biasedExponent == 0x7FFF) return false;
  if (significand == 0) {
    result = 0;
    return true;
  }
  Normalized n = Normalize(negative, biasedExponent, significand);
  uint64_t magnitude;
  // After Normalize, the top bit is set, so exponent 0 means a value in [2^63, 2^64), which is
  // still a candidate for INT64_MIN.
  if (n.exponent >= 0) {
    if (n.exponent > 0) return false;  // at least 2^64
    magnitude = n.significand;
  } else {
    magnitude = static_cast<uint64_t>(ShiftRightRounded(n.significand, -n.exponent));
  }
  // The negative side allows one more, 2^63, for INT64_MIN.
  uint64_t limit = negative ? kIntegerBit : kIntegerBit - 1;
  if (magnitude > limit) return false;
  result = negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

TCurrencyBinary CurrencyToBinary(int64_t scaled, int bits) {
  bool negative = scaled < 0;
  uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  // Find Shift with (magnitude << Shift) / 10000 in [2^(bits-1), 2^bits); the
  // magnitude is below 2^64 and the quotient below 2^64, so the shifted value
  // stays below 2^128.
  int shift = bits + 14 - BitLength(magnitude);
  uint128 quotient, rest;
  for (;;) {
    uint128 numerator = uint128{magnitude} << shift;
    quotient = numerator / kCurrencyScale;
    rest = numerator % kCurrencyScale;
    if (quotient >> bits) --shift;
    else if (!(quotient >> (bits - 1))) ++shift;
    else break;
  }
  // The remainder is compared against half the scale, 5000, with ties rounded to even.
  if (rest * 2 > kCurrencyScale || (rest * 2 == kCurrencyScale && (quotient & 1))) ++quotient;
  // A carry makes the quotient exactly 2^bits. Its low bit is 0, so halving it and lowering the
  // shift is exact.
  if (quotient >> bits) {  // rounded up to 2^bits
    quotient >>= 1;
    --shift;
  }
  return {negative, static_cast<uint64_t>(quotient), shift};
}

// Computes significand * 10000 * 2^exponent, rounding once at the end rather than after each step.
bool BinaryToCurrency(bool negative, uint64_t significand, int exponent, int64_t& scaled) {
  if (significand == 0) {
    scaled = 0;
    return true;
  }
  uint128 product = uint128{significand} * kCurrencyScale;  // below 2^78
  uint128 magnitude;
  if (exponent >= 0) {
    // A result of 2^64 or more is rejected before shifting, so the shift cannot lose bits.
    if (exponent > 64 || BitLength(product) + exponent > 64) return false;
    magnitude = product << exponent;
  } else {
    magnitude = ShiftRightRounded(product, -exponent);
  }
  uint128 limit = negative ? uint128{kIntegerBit} : uint128{kIntegerBit - 1};
  if (magnitude > limit) return false;
  uint64_t m = static_cast<uint64_t>(magnitude);
  scaled = negative ? static_cast<int64_t>(uint64_t{0} - m) : static_cast<int64_t>(m);
  return true;
}

TExtended80 TExtended80::FromCurrency(int64_t scaled) {
  if (scaled == 0) return MakeExtended(false, 0, 0);
  // The leading bit of Significand * 2^-Shift sits at 2^(63-Shift), which gives the biased
  // exponent below. For 1.0, Shift is 63 and the exponent is 16383.
  const TCurrencyBinary b = CurrencyToBinary(scaled, 64);
  return MakeExtended(b.Negative, kExtendedBias + 63 - b.Shift, b.Significand);
}

bool TExtended80::ToCurrency(int64_t& scaled) const {
  const auto [negative, biasedExponent, significand] = Unpack(*this);
  if (biasedExponent == 0x7FFF) return false;
  if (significand == 0) {
    scaled = 0;
    return true;
  }
  const Normalized n = Normalize(negative, biasedExponent, significand);
  // The normalized form is exactly the significand and power of two that BinaryToCurrency expects.
  return BinaryToCurrency(n.negative, n.significand, n.exponent, scaled);
}

// ---- TWriter ----

TWriter::TWriter(TStream& stream, int bufferSize)
    : stream_(stream), buffer_(static_cast<size_t>(std::max(bufferSize, 1))) {}

// The buffer is flushed only when full and more bytes are waiting, so a buffer filled exactly
// stays held until the next Put or FlushBuffer. Example with size 4, 3 used and 3 to add: 1 is
// copied, the buffer flushed, then 2 are copied.
void TWriter::Put(const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    if (used_ == buffer_.size()) FlushBuffer();
    size_t n = std::min(count, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, p, n);
    used_ += n;
    p += n;
    count -= n;
  }
}

void TWriter::FlushBuffer() {
  stream_.WriteBuffer(buffer_.data(), static_cast<int64_t>(used_));
  used_ = 0;
}

void TWriter::WriteTag(TValueType tag) {
  uint8_t b = static_cast<uint8_t>(tag);
  Put(&b, 1);
}

void TWriter::WriteSignature() { Put("TPF0", 4); }
void TWriter::WriteListBegin() { WriteTag(TValueType::vaList); }
void TWriter::WriteListEnd() { WriteTag(TValueType::vaNull); }
void TWriter::WriteBoolean(bool value) { WriteTag(value ? TValueType::vaTrue : TValueType::vaFalse); }

// Example: 100 takes tag 02 with one byte; 200 and -129 take tag 03 with two bytes; 40000 takes
// tag 04.
void TWriter::WriteInteger(int32_t value) {
  uint8_t payload[4];
  if (value >= -128 && value <= 127) {
    WriteTag(TValueType::vaInt8);
    payload[0] = static_cast<uint8_t>(value);
    Put(payload, 1);
  } else if (value >= -32768 && value <= 32767) {
    WriteTag(TValueType::vaInt16);
    PutLE16(payload, static_cast<uint16_t>(value));
    Put(payload, 2);
  } else {
    WriteTag(TValueType::vaInt32);
    PutLE32(payload, static_cast<uint32_t>(value));
    Put(payload, 4);
  }
}

void TWriter::WriteExtended(const TExtended80& value) {
  WriteTag(TValueType::vaExtended);
  Put(value.Bytes.data(), value.Bytes.size());
}

// Every byte must be below 80 hex to be written as it stands. An empty text gives tag 06 with
// length 0.
void TWriter::WriteString(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  uint8_t length[4];
  if (!ascii) {
    std::string utf8 = Cp1252ToUtf8(text);
    // The limit matches the reader, which takes the 4-byte length as signed and rejects negative
    // values.
    if (utf8.size() > std::numeric_limits<int32_t>::max()) throw EWriteError("Stream write error");
    WriteTag(TValueType::vaUTF8String);
    PutLE32(length, static_cast<uint32_t>(utf8.size()));
    Put(length, 4);
    Put(utf8.data(), utf8.size());
    return;
  }
  if (text.size() <= 255) {
    WriteTag(TValueType::vaString);
    length[0] = static_cast<uint8_t>(text.size());
    Put(length, 1);
  } else {
    if (text.size() > std::numeric_limits<int32_t>::max()) throw EWriteError("Stream write error");
    WriteTag(TValueType::vaLString);
    PutLE32(length, static_cast<uint32_t>(text.size()));
    Put(length, 4);
  }
  Put(text.data(), text.size());
}

void TWriter::WriteStr(std::string_view text) {
  // The length is checked before any byte is put, so a too-long name leaves nothing partial in the
  // buffer.
  if (text.size() > 255) throw EWriteError("Stream write error");
  auto length = static_cast<uint8_t>(text.size());
  Put(&length, 1);
  Put(text.data(), text.size());
}

void TWriter::WriteIdent(std::string_view name) {
  WriteTag(TValueType::vaIdent);
  WriteStr(name);
}

void TWriter::WriteBinary(const void* bytes, size_t count) {
  // Lengths above the int32 maximum would read back as negative, and the reader rejects those.
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw EWriteError("Stream write error");
  WriteTag(TValueType::vaBinary);
  uint8_t length[4];
  PutLE32(length, static_cast<uint32_t>(count));
  Put(length, 4);
  Put(bytes, count);
}

// ---- TReader ----

TReader::TReader(TStream& stream, int bufferSize)
    : stream_(stream), buffer_(static_cast<size_t>(std::max(bufferSize, 1))) {}

// Exceptions are caught here because a destructor must not throw.
TReader::~TReader() {
  try {
    FixupStreamPosition();
  } catch (const Exception&) {
    // A stream that cannot seek back keeps its read-ahead position.
  }
}

void TReader::FixupStreamPosition() {
  // Example: 100 bytes read ahead with 30 consumed gives a seek of -70.
  if (end_ > pos_) stream_.Seek(-static_cast<int64_t>(end_ - pos_), soCurrent);
  pos_ = end_ = 0;
}

void TReader::PropValueError() { throw EReadError(SInvalidPropertyValue); }

// Called only once the buffer is used up, so no unread bytes are lost. An end of 0 means the
// stream had nothing more.
void TReader::Fill() {
  pos_ = 0;
  end_ = static_cast<size_t>(stream_.Read(buffer_.data(), static_cast<int64_t>(buffer_.size())));
}

int64_t TReader::Remaining() { return static_cast<int64_t>(end_ - pos_) + stream_.Remaining(); }

// A request longer than the buffer is served by repeated refills. The stream ending first raises
// EReadError.
void TReader::Take(void* out, size_t count) {
  uint8_t* p = static_cast<uint8_t*>(out);
  while (count > 0) {
    if (pos_ == end_) {
      Fill();
      if (end_ == 0) throw EReadError(SReadError);
    }
    size_t n = std::min(count, end_ - pos_);
    std::memcpy(p, buffer_.data() + pos_, n);
    pos_ += n;
    p += n;
    count -= n;
  }
}

void TReader::ReadSignature() {
  char signature[4];
  Take(signature, 4);
  if (std::memcmp(signature, "TPF0", 4) != 0) throw EReadError(SInvalidImage);
}

// Peeking may trigger a Fill, but pos_ does not move.
TValueType TReader::NextValue() {
  if (pos_ == end_) {
    Fill();
    if (end_ == 0) throw EReadError(SReadError);
  }
  return static_cast<TValueType>(buffer_[pos_]);
}

TValueType TReader::ReadTag() {
  TValueType tag = NextValue();
  ++pos_;
  return tag;
}

// A mismatch raises before pos_ advances, so the wrong tag stays unconsumed.
void TReader::Expect(TValueType tag) {
  if (NextValue() != tag) PropValueError();
  ++pos_;
}

// Casting to the signed type of each width sign-extends the payload; for example, tag 03 with FF
// FF gives -1. Any other tag raises, and PropValueError never returns.
int64_t TReader::ReadIntegerPayload(TValueType tag) {
  uint8_t b[8];
  switch (tag) {
    case TValueType::vaInt8:
      Take(b, 1);
      return static_cast<int8_t>(b[0]);
    case TValueType::vaInt16:
      Take(b, 2);
      return static_cast<int16_t>(GetLE16(b));
    case TValueType::vaInt32:
      Take(b, 4);
      return static_cast<int32_t>(GetLE32(b));
    case TValueType::vaInt64:
      Take(b, 8);
      return static_cast<int64_t>(GetLE64(b));
    default:
      PropValueError();
  }
}

int32_t TReader::ReadInteger() {
  TValueType tag = NextValue();
  // Tag 13 is rejected here, before pos_ advances, because a 64-bit value does not fit the result.
  if (tag != TValueType::vaInt8 && tag != TValueType::vaInt16 && tag != TValueType::vaInt32) PropValueError();
  ++pos_;
  return static_cast<int32_t>(ReadIntegerPayload(tag));
}

int64_t TReader::ReadInt64() {
  TValueType tag = NextValue();
  if (tag == TValueType::vaInt64) {
    ++pos_;
    return ReadIntegerPayload(tag);
  }
  // Any tag other than 13 goes through ReadInteger, which raises for non-integer tags.
  return ReadInteger();
}

bool TReader::ReadBoolean() {
  TValueType tag = NextValue();
  if (tag != TValueType::vaTrue && tag != TValueType::vaFalse) PropValueError();
  ++pos_;
  return tag == TValueType::vaTrue;
}

TExtended80 TReader::ReadExtended() {
  if (NextValue() == TValueType::vaExtended) {
    ++pos_;
    TExtended80 x;
    Take(x.Bytes.data(), x.Bytes.size());
    return x;
  }
  // Integer tags are widened exactly. A tag that is neither float nor integer raises inside
  // ReadInt64 without being consumed.
  return TExtended80::FromInt64(ReadInt64());
}

size_t TReader::ReadLength(size_t unit) {
  uint8_t b[4];
  Take(b, 4);
  // The length is read as signed, so a negative count is reported as an invalid value rather than
  // as a huge size.
  int32_t length = static_cast<int32_t>(GetLE32(b));
  if (length < 0) PropValueError();
  // Checked before the caller allocates. For example, a UTF-16 count of 10 needs 20 bytes to
  // remain. The product of a 31-bit count and unit 2 cannot overflow int64.
  if (static_cast<int64_t>(length) * static_cast<int64_t>(unit) > Remaining()) throw EReadError(SReadError);
  return static_cast<size_t>(length);
}

// The length is a single byte, so at most 255 bytes are allocated. A short stream raises inside
// Take.
std::string TReader::ReadStr() {
  uint8_t length;
  Take(&length, 1);
  std::string text(length, '\0');
  Take(text.data(), length);
  return text;
}

std::string TReader::ReadIdent() {
  Expect(TValueType::vaIdent);
  return ReadStr();
}

std::vector<uint8_t> TReader::ReadBinary() {
  Expect(TValueType::vaBinary);
  // ReadLength checks the count before the vector is sized.
  std::vector<uint8_t> bytes(ReadLength(1));
  if (!bytes.empty()) Take(bytes.data(), bytes.size());
  return bytes;
}

std::string TReader::ReadString() {
  TValueType tag = NextValue();
  std::string bytes;
  // Each branch only consumes the tag and sizes the buffer; the single Take below reads the
  // payload for all of them.
  switch (tag) {
    case TValueType::vaString: {
      ++pos_;
      uint8_t length;
      Take(&length, 1);
      bytes.resize(length);
      break;
    }
    case TValueType::vaLString:
    case TValueType::vaUTF8String:
      ++pos_;
      bytes.resize(ReadLength(1));
      break;
    case TValueType::vaWString:
      ++pos_;
      // The count is in UTF-16 units, so the byte size is twice it.
      bytes.resize(ReadLength(2) * 2);
      break;
    default:
      PropValueError();
  }
  Take(bytes.data(), bytes.size());
  if (tag == TValueType::vaUTF8String) return Utf8ToCp1252(bytes);
  if (tag != TValueType::vaWString) return bytes;
  // UTF-16LE: surrogate pairs join; an unpaired surrogate becomes '?'.
  std::string text;
  // Each UTF-16 unit gives at most one output byte.
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = GetLE16(bytes.data() + i);
    // i + 3 < size means a whole second unit follows. Example: D83D then DE00 gives 10000 + (3D <<
    // 10) + 200 = 1F600 hex.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = GetLE16(bytes.data() + i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // A negative result means the character has no Windows-1252 byte.
    int byte = UnicodeToCp1252(unit);
    text += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return text;
}

}  // namespace orisonary
