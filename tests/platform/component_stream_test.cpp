/*
 * Tests the component stream format. TWriter buffers tagged values and puts them on a
 * TMemoryStream when FlushBuffer is called, and TReader reads them back through its own buffer,
 * checking each one-byte tag before it takes the payload. TExtended80 converts doubles, 64-bit
 * integers and currency values scaled by 10000 to and from the 10-byte extended format, rounding
 * half to even. Golden hex strings pin the exact bytes both ways. Damaged input must raise
 * EReadError with a fixed message.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "hex_text.h"
#include "platform/ComponentStream.h"
#include "platform/Exceptions.h"

using namespace orisonary;
using platformtest::Hex;

namespace {

// Reads the form that Hex produces: two hex digits per byte plus a space, hence the step of 3. A
// last byte without its trailing space is still read, since i + 1 < size only needs the two
// digits. Empty text gives an empty string.
std::string Unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 3) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

std::string HexOf(const TExtended80& x) { return Hex(std::string(x.Bytes.begin(), x.Bytes.end())); }

// The hex text must name at least ten bytes, the size of the format.
TExtended80 ExtendedOf(const std::string& hex) {
  std::string bytes = Unhex(hex);
  TExtended80 x;
  std::memcpy(x.Bytes.data(), bytes.data(), 10);
  return x;
}

// The flush is explicit because a writer that is destroyed without FlushBuffer leaves its buffered
// bytes unwritten. Small buffer sizes make the writer flush in the middle of values.
template <typename Fn>
std::string Written(Fn fn, int bufferSize = 16384) {
  TMemoryStream stream;
  TWriter writer(stream, bufferSize);
  fn(writer);
  writer.FlushBuffer();
  return stream.Bytes();
}

// Comparing bit patterns keeps -0.0 apart from 0.0 and lets a NaN equal itself.
uint64_t BitsOf(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

}  // namespace

// ---- 80-bit extended ----

struct ExtendedCase {
  double value;
  const char* hex;  // bytes as stored: significand LE, then sign+exponent LE
};

TEST(Extended80, GoldenFormsBothWays) {
  // The integer bit is explicit, so 1.0 has 80 in its top significand byte and the biased exponent
  // 3FFF. -2.5 is 1.25 * 2^1, giving significand A0 and exponent 4000 with the sign bit as C0. The
  // smallest denormal, 2^-1074, becomes a normal extended value with exponent 3BCD, because 3FFF -
  // 1074 is 3BCD.
  const ExtendedCase cases[] = {
      {1.0, "00 00 00 00 00 00 00 80 FF 3F"},
      {-2.5, "00 00 00 00 00 00 00 A0 00 C0"},
      {45000.0, "00 00 00 00 00 00 C8 AF 0E 40"},
      {45000.75, "00 00 00 00 00 C0 C8 AF 0E 40"},
      {0.0, "00 00 00 00 00 00 00 00 00 00"},
      {-0.0, "00 00 00 00 00 00 00 00 00 80"},
      {std::ldexp(1.0, -1074), "00 00 00 00 00 00 00 80 CD 3B"},  // smallest denormal
      {std::ldexp(3.0, -1074), "00 00 00 00 00 00 00 C0 CE 3B"},
      {std::numeric_limits<double>::infinity(), "00 00 00 00 00 00 00 80 FF 7F"},
      {-std::numeric_limits<double>::infinity(), "00 00 00 00 00 00 00 80 FF FF"},
      {std::numeric_limits<double>::quiet_NaN(), "00 00 00 00 00 00 00 C0 FF 7F"},
  };
  for (const ExtendedCase& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(HexOf(TExtended80::FromDouble(c.value)), c.hex);
    // The way back compares bits, so the sign of zero and the quiet NaN must survive.
    EXPECT_EQ(BitsOf(ExtendedOf(c.hex).ToDouble()), BitsOf(c.value));
  }
}

TEST(Extended80, Int64IsExactBothWays) {
  struct Case {
    int64_t value;
    const char* hex;
  } cases[] = {
      {(int64_t{1} << 53) + 1, "00 04 00 00 00 00 00 80 34 40"},
      {std::numeric_limits<int64_t>::min(), "00 00 00 00 00 00 00 80 3E C0"},
      {std::numeric_limits<int64_t>::max(), "FE FF FF FF FF FF FF FF 3D 40"},
      {-1, "00 00 00 00 00 00 00 80 FF BF"},
      {0, "00 00 00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Every int64 fits the 64-bit significand exactly. INT64_MAX has 63 one bits, so normalising
    // shifts it left once, leaving FE in the low byte with exponent 403D.
    EXPECT_EQ(HexOf(TExtended80::FromInt64(c.value)), c.hex);
    // back starts non-zero, so a reported success that wrote nothing would be caught.
    int64_t back = 7;
    ASSERT_TRUE(ExtendedOf(c.hex).ToInt64(back));
    EXPECT_EQ(back, c.value);
  }
  // 2^53+1 does not fit a double: ties to the even neighbour 2^53.
  EXPECT_EQ(TExtended80::FromInt64((int64_t{1} << 53) + 1).ToDouble(), 9007199254740992.0);
}

TEST(Extended80, ToInt64RoundsHalfEvenAndRefusesWhatDoesNotFit) {
  int64_t v = 0;
  // 2.5 and -3.5 go to their even neighbours, 2 and -4. 2^63 is one past INT64_MAX and is refused,
  // as are infinity and NaN.
  ASSERT_TRUE(TExtended80::FromDouble(2.5).ToInt64(v));
  EXPECT_EQ(v, 2);
  ASSERT_TRUE(TExtended80::FromDouble(-3.5).ToInt64(v));
  EXPECT_EQ(v, -4);
  ASSERT_TRUE(TExtended80::FromDouble(45000.75).ToInt64(v));
  EXPECT_EQ(v, 45001);
  EXPECT_FALSE(TExtended80::FromDouble(std::ldexp(1.0, 63)).ToInt64(v));
  EXPECT_FALSE(TExtended80::FromDouble(std::numeric_limits<double>::infinity()).ToInt64(v));
  EXPECT_FALSE(TExtended80::FromDouble(std::numeric_limits<double>::quiet_NaN()).ToInt64(v));
}

TEST(Extended80, CurrencyValuesComeBackToTheSameFourDecimals) {
  // 1.2345 and 0.0001 are not binary fractions; 1 currency unit is 10000.
  EXPECT_EQ(HexOf(TExtended80::FromCurrency(10000)), "00 00 00 00 00 00 00 80 FF 3F");
  EXPECT_EQ(HexOf(TExtended80::FromCurrency(-25000)), "00 00 00 00 00 00 00 A0 00 C0");
  const int64_t values[] = {0, 1, -1, 5, 12345, 9999, 10001, 123456789, -987654321012345,
                            std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max() - 1, std::numeric_limits<int64_t>::min() + 1};
  // Each value must come back unchanged, including both int64 ends and their neighbours.
  for (int64_t v : values) {
    int64_t back = 7;
    ASSERT_TRUE(TExtended80::FromCurrency(v).ToCurrency(back)) << v;
    EXPECT_EQ(back, v);
  }
  int64_t back = 0;
  ASSERT_TRUE(TExtended80::FromDouble(1.23455).ToCurrency(back));
  EXPECT_EQ(back, 12346);  // 1.23455 as a double lies just above the tie
  ASSERT_TRUE(TExtended80::FromDouble(0.00005).ToCurrency(back));
  EXPECT_EQ(back, 1);
  // A quarter of a unit is below half and rounds to 0. 1e15 is 10^19 units, past INT64_MAX, so it
  // is refused.
  ASSERT_TRUE(TExtended80::FromDouble(0.5 / 10000 * 0.5).ToCurrency(back));
  EXPECT_EQ(back, 0);
  EXPECT_FALSE(TExtended80::FromDouble(1e15).ToCurrency(back));
  EXPECT_FALSE(TExtended80::FromDouble(-std::numeric_limits<double>::infinity()).ToCurrency(back));
}

TEST(Extended80, ToDoubleRoundsAtTheEdgesOfTheDoubleRange) {
  // Largest double plus half an ulp and more: overflow to infinity.
  EXPECT_EQ(ExtendedOf("00 00 00 00 00 00 00 80 FF 43").ToDouble(), std::numeric_limits<double>::infinity());
  // With exponent 43FE, the significand F8 FF… is 53 one bits, exactly DBL_MAX. FC adds a 54th
  // bit, half an ulp; that tie rounds to even, carries into 2^1024 and overflows to infinity.
  EXPECT_EQ(ExtendedOf("00 FC FF FF FF FF FF FF FE 43").ToDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ExtendedOf("00 F8 FF FF FF FF FF FF FE 43").ToDouble(), DBL_MAX);
  // 2^-1075 is half the smallest denormal: a tie, rounds to (even) zero,
  // keeping the sign; 1.5 * 2^-1075 rounds up to the smallest denormal.
  EXPECT_EQ(BitsOf(ExtendedOf("00 00 00 00 00 00 00 80 CC 3B").ToDouble()), 0u);
  // The negative tie keeps its sign as -0.0.
  EXPECT_EQ(BitsOf(ExtendedOf("00 00 00 00 00 00 00 80 CC BB").ToDouble()), uint64_t{1} << 63);
  EXPECT_EQ(ExtendedOf("00 00 00 00 00 00 00 C0 CC 3B").ToDouble(), std::ldexp(1.0, -1074));
  // Far below the double range, and an extended denormal.
  EXPECT_EQ(ExtendedOf("00 00 00 00 00 00 00 80 01 00").ToDouble(), 0.0);
  // An extended denormal has exponent 0 with the integer bit clear.
  EXPECT_EQ(ExtendedOf("01 00 00 00 00 00 00 00 00 00").ToDouble(), 0.0);
  // A denormal that rounds up into the smallest normal.
  EXPECT_EQ(ExtendedOf("FF FF FF FF FF FF FF FF 00 3C").ToDouble(), DBL_MIN);
  // NaN payloads stay NaN.
  EXPECT_TRUE(std::isnan(ExtendedOf("01 00 00 00 00 00 00 80 FF 7F").ToDouble()));
}

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
// The x87 long double of this machine is the same format: an oracle the
// conversions never use.
TEST(Extended80, AgreesWithTheX87FormatOnRandomValues) {
  // A fixed seed keeps any failure reproducible.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // NaN inputs are skipped, so only ordinary values, infinities and zeros are compared byte for
    // byte.
    if (std::isnan(d)) continue;
    long double ld = d;
    TExtended80 x = TExtended80::FromDouble(d);
    ASSERT_EQ(std::memcmp(x.Bytes.data(), &ld, 10), 0) << d;
    ASSERT_EQ(BitsOf(x.ToDouble()), bits);

    // A random right shift spreads n over every magnitude rather than mostly full-width values.
    int64_t n = static_cast<int64_t>(rng()) >> (rng() % 64);
    long double ln = n;
    ASSERT_EQ(std::memcmp(TExtended80::FromInt64(n).Bytes.data(), &ln, 10), 0) << n;
    // Currency: the x87 quotient, correctly rounded to 64 bits, and back.
    long double currency = ln / 10000.0L;
    ASSERT_EQ(std::memcmp(TExtended80::FromCurrency(n).Bytes.data(), &currency, 10), 0) << n;
    int64_t scaled = 0;
    ASSERT_TRUE(TExtended80::FromCurrency(n).ToCurrency(scaled));
    ASSERT_EQ(scaled, n);

    // Random canonical extended values (integer bit set, or exponent 0 with
    // it clear) narrowed to double.
    TExtended80 r;
    uint64_t significand = rng();
    uint16_t signExp = static_cast<uint16_t>(rng());
    if ((signExp & 0x7FFF) == 0x7FFF) continue;
    // Every other case forces the exponent into 3C00 through 43FF, that is 2^-1023 up to 2^1024,
    // where narrowing to double rounds, goes denormal or overflows.
    if (i % 2) signExp = static_cast<uint16_t>((signExp & 0x8000) | (0x3C00 + (signExp & 0x7FF)));
    // The integer bit is made to match the exponent, so both conversions see the same canonical
    // value.
    if ((signExp & 0x7FFF) != 0) significand |= uint64_t{1} << 63;
    else significand &= ~(uint64_t{1} << 63);
    std::memcpy(r.Bytes.data(), &significand, 8);
    std::memcpy(r.Bytes.data() + 8, &signExp, 2);
    long double lr;
    // long double occupies more than ten bytes here, so its padding is zeroed before the ten bytes
    // are copied in.
    std::memset(&lr, 0, sizeof lr);
    std::memcpy(&lr, r.Bytes.data(), 10);
    ASSERT_EQ(BitsOf(r.ToDouble()), BitsOf(static_cast<double>(lr))) << HexOf(r);
  }
}
#endif

// ---- Writer: golden bytes ----

TEST(ComponentStreamWriter, IntegersTakeTheSmallestTag) {
  struct Case {
    int32_t value;
    const char* hex;
  } cases[] = {
      {0, "02 00"},
      {-128, "02 80"},
      {127, "02 7F"},
      {-129, "03 7F FF"},
      {128, "03 80 00"},
      {-32768, "03 00 80"},
      {32767, "03 FF 7F"},
      {-32769, "04 FF 7F FF FF"},
      {32768, "04 00 80 00 00"},
      {251, "03 FB 00"},
      {std::numeric_limits<int32_t>::min(), "04 00 00 00 80"},
      {std::numeric_limits<int32_t>::max(), "04 FF FF FF 7F"},
  };
  for (const auto& c : cases) {
    // Each value gets the smallest tag that holds it: 02 with one byte, 03 with two, or 04 with
    // four, low byte first. -129 is one below the signed byte range, so it becomes 03 7F FF. 251
    // fits an unsigned byte but not a signed one, so it takes two bytes.
    std::string bytes = Written([&](TWriter& w) { w.WriteInteger(c.value); });
    EXPECT_EQ(Hex(bytes), c.hex) << c.value;
    TMemoryStream in(bytes);
    TReader reader(in, 16384);
    EXPECT_EQ(reader.ReadInteger(), c.value);
  }
}

TEST(ComponentStreamWriter, TextTagsByLengthAndCharacterSet) {
  std::string s255(255, 'a'), s256(256, 'a');
  // Up to 255 bytes, the length fits one byte under tag 06. At 256 the tag becomes 0C with a
  // four-byte length, 00 01 00 00.
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(s255); }).substr(0, 2), Unhex("06 FF"));
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(s256); }).substr(0, 5), Unhex("0C 00 01 00 00"));
  EXPECT_EQ(Hex(Written([](TWriter& w) { w.WriteString(""); })), "06 00");
  // "café" in Windows-1252 goes out as UTF-8 under tag 14.
  EXPECT_EQ(Hex(Written([](TWriter& w) { w.WriteString("caf\xE9"); })), "14 05 00 00 00 63 61 66 C3 A9");
  // The euro sign (80 in Windows-1252) is U+20AC.
  EXPECT_EQ(Hex(Written([](TWriter& w) { w.WriteString("\x80"); })), "14 03 00 00 00 E2 82 AC");
}

TEST(ComponentStreamWriter, WritesTheTableStreamExampleByteForByte) {
  // One String field NAME (size 20) and one unchanged record "abc".
  std::string bytes = Written(
      [](TWriter& w) {
        // The golden bytes show each list opening with 01 and closing with a single 00, and false
        // written as the lone byte 08. So the empty list appears as 01 00, and the two nested
        // closings end the stream with 00 00.
        w.WriteSignature();
        w.WriteInteger(251);
        w.WriteListBegin();
        w.WriteString("NAME");
        w.WriteString("String");
        w.WriteInteger(20);
        w.WriteString("NAME");
        w.WriteString("");
        w.WriteInteger(20);
        w.WriteBoolean(false);
        w.WriteBoolean(false);
        w.WriteString("Data");
        w.WriteString("");
        w.WriteListEnd();
        w.WriteListBegin();
        w.WriteListEnd();
        w.WriteListBegin();
        w.WriteListBegin();
        w.WriteInteger(0);
        w.WriteBoolean(false);
        w.WriteString("abc");
        w.WriteListEnd();
        w.WriteListEnd();
      },
      3);  // a tiny buffer exercises the flushes
  EXPECT_EQ(Hex(bytes),
            "54 50 46 30 03 FB 00 01 06 04 4E 41 4D 45 06 06 53 74 72 69 6E 67 02 14 06 04 4E 41 4D 45 06 00 "
            "02 14 08 08 06 04 44 61 74 61 06 00 00 01 00 01 01 02 00 08 06 03 61 62 63 00 00");
}

TEST(ComponentStreamWriter, DestroyedWithoutFlushWritesNothingMore) {
  TMemoryStream stream;
  {
    TWriter writer(stream, 16);
    writer.WriteString("abc");
  }
  // The string stayed in the 16-byte buffer, and the stream is still empty after the writer is
  // destroyed.
  EXPECT_EQ(stream.Size(), 0);
}

// ---- Reader ----

TEST(ComponentStreamReader, RoundTripsEveryKindOfValue) {
  // 70000 bytes is far larger than the 64-byte read buffer and the 100-byte write buffer. The byte
  // values 1 to 255 include those the writer sends as UTF-8, and the round trip must restore every
  // one.
  std::string long_text(70000, 'x');
  std::string all_bytes;
  for (int b = 1; b < 256; ++b) all_bytes += static_cast<char>(b);
  std::string bytes = Written(
      [&](TWriter& w) {
        w.WriteSignature();
        w.WriteListBegin();
        w.WriteBoolean(true);
        w.WriteBoolean(false);
        w.WriteFloat(-1234.5678);
        w.WriteString(long_text);
        w.WriteString(all_bytes);
        w.WriteExtended(TExtended80::FromInt64(std::numeric_limits<int64_t>::max()));
        w.WriteListEnd();
      },
      100);
  // The trailing bytes sit after the data, so the test can show where the reader stops. r.Position
  // is the logical position even though the 64-byte buffer has read further, and once the reader
  // is gone the stream itself must be back at that point.
  bytes += "TAIL";
  TMemoryStream in(bytes);
  {
    TReader r(in, 64);
    r.ReadSignature();
    r.ReadListBegin();
    EXPECT_FALSE(r.EndOfList());
    EXPECT_TRUE(r.ReadBoolean());
    EXPECT_FALSE(r.ReadBoolean());
    EXPECT_EQ(r.ReadFloat(), -1234.5678);
    EXPECT_EQ(r.ReadString(), long_text);
    EXPECT_EQ(r.ReadString(), all_bytes);
    int64_t big = 0;
    ASSERT_TRUE(r.ReadExtended().ToInt64(big));
    EXPECT_EQ(big, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(r.EndOfList());
    r.ReadListEnd();
    EXPECT_EQ(r.Position(), static_cast<int64_t>(bytes.size()) - 4);
  }
  // The reader leaves the stream right after the last value it consumed.
  EXPECT_EQ(in.Position(), static_cast<int64_t>(bytes.size()) - 4);
}

TEST(ComponentStreamReader, AcceptsTheOtherTextAndNumberForms) {
  // Tag 12: UTF-16LE "é€" then U+4E2D (no Windows-1252 byte) and a
  // surrogate pair (U+1F600).
  TMemoryStream in(Unhex("12 05 00 00 00 E9 00 AC 20 2D 4E 3D D8 00 DE "
                         "14 04 00 00 00 E4 B8 AD 41 "
                         "13 01 00 00 00 00 00 20 00 "
                         "02 FE 03 00 01 04 00 00 01 00 13 FF FF FF FF FF FF FF FF "));
  TReader r(in, 16384);
  // Characters with no Windows-1252 byte become one ? each. A surrogate pair counts as one
  // character, so the five UTF-16 units give four characters.
  EXPECT_EQ(r.ReadString(), "\xE9\x80??");
  EXPECT_EQ(r.ReadString(), "?A");
  // ReadFloat also accepts the integer tags: 13 with eight bytes, 02 with one, 03 with two and 04
  // with four. 2^53 + 1 rounds to the even 2^53.
  EXPECT_EQ(r.ReadFloat(), 9007199254740992.0);  // 2^53 + 1 rounds to 2^53
  EXPECT_EQ(r.ReadFloat(), -2.0);
  EXPECT_EQ(r.ReadFloat(), 256.0);
  EXPECT_EQ(r.ReadFloat(), 65536.0);
  EXPECT_EQ(r.ReadInt64(), -1);
}

TEST(ComponentStreamReader, VersionOneHundredStreamsStartWithAList) {
  // After the signature, the next tag is 01, a list start, with no integer before it.
  TMemoryStream in(Unhex("54 50 46 30 01 00 "));
  TReader r(in, 16384);
  r.ReadSignature();
  EXPECT_EQ(r.NextValue(), TValueType::vaList);
}

struct BadStream {
  const char* name;
  char read;  // S text, L list start, I integer, F float
  const char* hex;
  const char* message;
};

TEST(ComponentStreamReader, DamagedInputRaisesReadErrors) {
  // Truncated data and lengths past the end give Stream read error. A negative length, or a tag of
  // the wrong kind for the read, gives Invalid property value.
  const BadStream cases[] = {
      {"empty", 'S', "", "Stream read error"},
      {"truncated int16", 'I', "03 01 ", "Stream read error"},
      {"truncated extended", 'F', "05 00 00 00 00 00 ", "Stream read error"},
      {"short string overruns", 'S', "06 05 61 62 ", "Stream read error"},
      {"long string overruns", 'S', "0C 00 00 00 10 61 ", "Stream read error"},
      {"absurd UTF-8 length", 'S', "14 FF FF FF 7F 61 ", "Stream read error"},
      {"absurd UTF-16 count", 'S', "12 00 00 00 40 61 00 ", "Stream read error"},
      {"negative length", 'S', "0C FF FF FF FF ", "Invalid property value"},
      {"text where a list starts", 'L', "06 00 ", "Invalid property value"},
      {"boolean where text expected", 'S', "09 ", "Invalid property value"},
  };
  for (const BadStream& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream in(Unhex(c.hex));
    TReader r(in, 16384);
    try {
      switch (c.read) {
        case 'L': r.ReadListBegin(); break;
        case 'I': r.ReadInteger(); break;
        case 'F': r.ReadFloat(); break;
        default: r.ReadString();
      }
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(ComponentStreamReader, WrongTagsAreRefusedWithoutConsumingThePayload) {
  // Each failed read leaves the reader on the text tag, so after four refusals the text still
  // reads as A.
  TMemoryStream in(Unhex("06 01 41 "));
  TReader r(in, 16384);
  EXPECT_THROW(r.ReadInteger(), EReadError);
  EXPECT_THROW(r.ReadBoolean(), EReadError);
  EXPECT_THROW(r.ReadFloat(), EReadError);
  EXPECT_THROW(r.ReadListEnd(), EReadError);
  EXPECT_EQ(r.ReadString(), "A");

  TMemoryStream in2(Unhex("13 00 00 00 00 00 00 00 00 "));
  TReader r2(in2, 16384);
  EXPECT_THROW(r2.ReadInteger(), EReadError);  // an Integer is at most 32 bits
  EXPECT_EQ(r2.ReadInt64(), 0);

  // A signature that differs from the expected one in its last byte gives Invalid stream format.
  TMemoryStream in3(Unhex("54 50 46 31 "));
  TReader r3(in3, 16384);
  try {
    r3.ReadSignature();
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Invalid stream format");
  }
}
