// Component-stream tagged values: the platform's TWriter and TReader, which
// write and read a sequence of values each made of one tag byte and a
// little-endian payload. The table stream files are built from these values;
// docs/formats/component-stream-values.md gives the byte layout of every tag.
//
// Both classes buffer between themselves and the stream: the writer holds up
// to BufferSize bytes before writing them out, the reader reads ahead up to
// BufferSize bytes. Text is 8-bit Windows-1252 on this side of the interface.
//
// Reading is defensive: every length is checked against the bytes left in the
// stream before anything is allocated, and a tag other than the one the caller
// expects raises EReadError "Invalid property value" without consuming the
// payload, so a damaged stream never reads on out of step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

namespace orisonary {

// Tag bytes (the platform's value types), as far as this system uses them.
enum class TValueType : uint8_t {
  vaNull = 0x00,      // end of a list
  vaList = 0x01,      // start of a list
  vaInt8 = 0x02,
  vaInt16 = 0x03,
  vaInt32 = 0x04,
  vaExtended = 0x05,  // 80-bit extended float
  vaString = 0x06,    // 1-byte length, ASCII bytes
  vaIdent = 0x07,     // 1-byte length, an identifier (a component's name)
  vaFalse = 0x08,
  vaTrue = 0x09,
  vaBinary = 0x0A,    // 4-byte length, raw bytes
  vaLString = 0x0C,   // 4-byte length, ASCII bytes
  vaWString = 0x12,   // 4-byte character count, UTF-16LE (read only)
  vaInt64 = 0x13,     // read only, where a float is expected
  vaUTF8String = 0x14,
};

// Reader error texts.
inline constexpr const char* SInvalidPropertyValue = "Invalid property value";
inline constexpr const char* SInvalidImage = "Invalid stream format";
inline constexpr const char* SReadError = "Stream read error";

// The 80-bit extended float as stored: 64-bit significand with an explicit
// integer bit (bytes 0..7, little-endian), then sign and 15-bit exponent
// biased by 16383 (bytes 8..9). Conversions are done in integer arithmetic,
// so they are exact where the target can hold the value and round to nearest,
// ties to even, where it cannot.
// A currency value (Scaled / 10000) as a binary fraction of Bits significant
// bits, rounded once (ties to even): Scaled / 10000 = +-Significand * 2^-Shift,
// with Significand in [2^(Bits-1), 2^Bits). REQUIRES: Scaled != 0,
// 1 <= Bits <= 64.
struct TCurrencyBinary {
  bool Negative;
  uint64_t Significand;
  int Shift;
};
TCurrencyBinary CurrencyToBinary(int64_t scaled, int bits);
// The other way: +-Significand * 2^Exponent times 10000, rounded once to the
// nearest integer (ties to even). False when that is outside the signed
// 64-bit range.
bool BinaryToCurrency(bool negative, uint64_t significand, int exponent, int64_t& scaled);

struct TExtended80 {
  std::array<uint8_t, 10> Bytes{};

  // Exact for every double, also denormals, infinities and NaNs.
  static TExtended80 FromDouble(double value);
  // Exact for every int64.
  static TExtended80 FromInt64(int64_t value);
  // A currency value given as its scaled integer (value * 10000): the
  // quotient Scaled / 10000 rounded to the 64-bit significand, nearest even,
  // as the platform's x87 conversion produced it.
  static TExtended80 FromCurrency(int64_t scaled);
  // Rounds to nearest even; too large gives an infinity, too small a denormal
  // or zero of the same sign. Exponent 7FFF is an infinity when the fraction
  // bits below the integer bit are 0, else a NaN. A significand without its
  // integer bit is read by its value (significand * 2^(exponent-16446)).
  double ToDouble() const;
  // The value rounded to the nearest integer (ties to even); false when it is
  // an infinity, a NaN or outside the int64 range.
  bool ToInt64(int64_t& result) const;
  // The value times 10000, rounded to the nearest integer (ties to even): a
  // currency's scaled integer. Every FromCurrency value comes back exactly.
  // False for infinities, NaNs and values outside the currency range.
  bool ToCurrency(int64_t& scaled) const;

  bool operator==(const TExtended80&) const = default;
};

// Writes tagged values to a stream. The bytes reach the stream when the
// buffer fills and on FlushBuffer; a writer destroyed without FlushBuffer
// (on an error path) drops what it still holds.
class TWriter {
 public:
  // REQUIRES: stream outlives the writer. BufferSize below 1 counts as 1.
  TWriter(TStream& stream, int bufferSize);
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  void WriteSignature();  // the 4 bytes "TPF0"
  void WriteListBegin();
  void WriteListEnd();
  // Tag 02, 03 or 04, the smallest that holds the value.
  void WriteInteger(int32_t value);
  void WriteBoolean(bool value);
  void WriteFloat(double value) { WriteExtended(TExtended80::FromDouble(value)); }
  void WriteExtended(const TExtended80& value);
  // Windows-1252 text: tag 06 (up to 255 bytes) or 0C when every byte is
  // below 80 hex, else tag 14 with the text converted to UTF-8.
  void WriteString(std::string_view text);
  // Tag 07 and a short string: a reference to a component by its name.
  void WriteIdent(std::string_view name);
  // Tag 0A, a 4-byte length and the bytes.
  void WriteBinary(const void* bytes, size_t count);
  // No tag: a 1-byte length and the bytes (property and class names).
  // Longer than 255 bytes raises EWriteError.
  void WriteStr(std::string_view text);
  void FlushBuffer();

 private:
  void WriteTag(TValueType tag);
  void Put(const void* bytes, size_t count);

  TStream& stream_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
};

// Reads tagged values from a stream, from its position at construction.
class TReader {
 public:
  // REQUIRES: stream outlives the reader. BufferSize below 1 counts as 1.
  TReader(TStream& stream, int bufferSize);
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;
  // Leaves the stream positioned right after the last byte consumed.
  ~TReader();

  // EReadError "Invalid stream format" unless the next 4 bytes are "TPF0".
  void ReadSignature();
  // The next tag without consuming it.
  TValueType NextValue();
  bool EndOfList() { return NextValue() == TValueType::vaNull; }
  void ReadListBegin() { Expect(TValueType::vaList); }
  void ReadListEnd() { Expect(TValueType::vaNull); }
  // Tags 02, 03, 04.
  int32_t ReadInteger();
  // Tags 02, 03, 04, 13.
  int64_t ReadInt64();
  // Tag 09 is True and 08 False.
  bool ReadBoolean();
  // Tag 05, or an integer tag (02, 03, 04, 13), converted to double.
  double ReadFloat() { return ReadExtended().ToDouble(); }
  // Tag 05, or an integer tag converted exactly.
  TExtended80 ReadExtended();
  // Tags 06, 0C, 14 and 12, as Windows-1252 (characters that have no byte
  // there become '?').
  std::string ReadString();
  // Tag 07.
  std::string ReadIdent();
  // Tag 0A.
  std::vector<uint8_t> ReadBinary();
  // A short string without tag (WriteStr).
  std::string ReadStr();

  // The stream position of the next unread byte (for progress reports).
  int64_t Position() { return stream_.Position() - static_cast<int64_t>(end_ - pos_); }

  // Moves the stream to just after the last byte consumed and empties the
  // read-ahead buffer. Called by the destructor.
  void FixupStreamPosition();

 private:
  [[noreturn]] static void PropValueError();
  TValueType ReadTag();
  void Expect(TValueType tag);
  int64_t ReadIntegerPayload(TValueType tag);
  // The bytes still to read: buffered plus what the stream holds beyond.
  int64_t Remaining();
  // Reads a 4-byte length and checks that Unit times it fits what remains.
  size_t ReadLength(size_t unit);
  void Take(void* out, size_t count);
  void Fill();

  TStream& stream_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

}  // namespace orisonary
