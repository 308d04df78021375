/*
 * Tests the field codec of TDbfFile on its own, without opening a file: a one-field record is
 * filled with known bytes and decoded with GetFieldData, or encoded from a value with SetFieldData
 * and compared byte for byte. Values travel as a variant where monostate means a null field, so
 * blank and invalid bytes can be told apart from zero. Binary field types are written as "hex:"
 * strings and turned into raw bytes by Unhex or compared through Hex. The later tests cover
 * errors, round trips, blank records and the free text conversion helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <variant>

#include "dbf/DbfFile.h"
#include "platform/DateTime.h"

using namespace orisonary;

namespace {

// A table file object with one field at offset 1; nothing is opened.
class OneField {
 public:
  // The field starts at offset 1 because byte 0 of a record is left for the deletion flag.
  OneField(char letter, int size, int decimals = 0) : file_("unused.dbf") {
    TDbfFieldDef& def = file_.FieldDefs().AddFieldDef("F", letter, size, decimals);
    def.SetFieldOffset(1);
    // The record takes the larger of the asked size and the definition's own Size, because the
    // definition may settle on a size different from the one asked for.
    file_.SetRecordSize(1 + std::max(size, def.Size()));
    // The record starts as all spaces, so any field byte no test sets reads as blank.
    record_.assign(static_cast<size_t>(file_.RecordSize()), ' ');
  }
  TDbfFile& File() { return file_; }
  uint8_t* Record() { return reinterpret_cast<uint8_t*>(record_.data()); }
  // Every byte after the flag; with the one field at offset 1 this is the field and nothing else.
  std::string FieldBytes() const { return record_.substr(1); }
  void SetFieldBytes(const std::string& bytes) { record_.replace(1, bytes.size(), bytes); }

 private:
  TDbfFile file_;
  std::string record_;
};

// Two uppercase digits per byte, high nibble first, so the bytes 0x01 0xAB become "01AB".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads two characters at a time; an odd last character is dropped.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

using Value = std::variant<std::monostate, int64_t, double, std::string>;  // monostate: null

// Decodes the one field as Type and maps the raw output onto Value: the integer widths become
// int64_t, memo becomes the marker "<blob>", and every other type (float, currency, date,
// date-time) is read as a double.
Value Read(OneField& f, TFieldType type) {
  union {
    int16_t i16;
    int32_t i32;
    int64_t i64;
    uint16_t flag;
    double d;
  } u;
  char text[300];
  // Strings go into the 300-byte text buffer and every other type into the union, each sized to
  // what GetFieldData writes for that type.
  void* dst = type == ftString ? static_cast<void*>(text) : static_cast<void*>(&u);
  bool present = f.File().GetFieldData(f.File().FieldDefs().Items(0), type, f.Record(), dst);
  // A second call with no buffer must report the same null or not, so null detection cannot depend
  // on having somewhere to write the value.
  EXPECT_EQ(f.File().GetFieldData(f.File().FieldDefs().Items(0), type, f.Record(), nullptr), present);
  if (!present) return std::monostate{};
  switch (type) {
    case ftString: return std::string(text);
    case ftSmallint: return int64_t{u.i16};
    case ftInteger:
    case ftAutoInc: return int64_t{u.i32};
    case ftLargeint: return u.i64;
    case ftBoolean: return int64_t{u.flag};
    // The blob's content is not checked; only that the field is not null.
    case ftMemo: return std::string("<blob>");
    default: return u.d;
  }
}

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }

struct ReadCase {
  char letter;
  int size, decimals;
  std::string bytes;  // the field's bytes; "hex:" prefix for pattern fields
  TFieldType type;
  Value expected;
};

TEST(FieldCodec, ReadVectors) {
  const TDateTime leapDay = Day(2024, 2, 29);
  const ReadCase cases[] = {
      {'N', 4, 0, "    ", ftInteger, std::monostate{}},
      {'N', 4, 0, "   0", ftInteger, int64_t{0}},
      {'N', 4, 0, "-007", ftSmallint, int64_t{-7}},
      {'N', 4, 0, " $1F", ftInteger, int64_t{31}},
      {'N', 4, 0, "12a4", ftInteger, int64_t{0}},
      {'N', 10, 0, "9876543210", ftLargeint, int64_t{9876543210}},
      {'N', 20, 0, "99999999999999999999", ftLargeint, int64_t{0}},
      {'N', 8, 2, "   -3.50", ftFloat, -3.5},
      {'N', 8, 2, "  1.5e2 ", ftFloat, 150.0},
      {'N', 8, 2, " 1,50   ", ftFloat, 0.0},
      {'F', 6, 1, "  +2.5", ftFloat, 2.5},
      {'C', 4, 0, "AB  ", ftString, std::string("AB")},
      {'C', 4, 0, "  AB", ftString, std::string("  AB")},
      {'C', 4, 0, "    ", ftString, std::monostate{}},
      {'L', 1, 0, "?", ftBoolean, int64_t{0}},
      {'L', 1, 0, "y", ftBoolean, int64_t{0}},
      {'L', 1, 0, "t", ftBoolean, int64_t{1}},
      {'L', 1, 0, "T", ftBoolean, int64_t{1}},
      {'L', 1, 0, " ", ftBoolean, std::monostate{}},
      {'D', 8, 0, "20240229", ftDate, leapDay},
      {'D', 8, 0, "20230229", ftDate, std::monostate{}},  // no such day: null, not 30 December 1899
      {'D', 8, 0, "2024  29", ftDate, Day(2024, 1, 29)},
      {'D', 8, 0, "        ", ftDate, std::monostate{}},
      {'D', 8, 0, "20241301", ftDate, std::monostate{}},
      {'D', 8, 0, "20240229", ftDateTime, leapDay},
      {'T', 14, 0, "20240229131415", ftDateTime, leapDay + EncodeTime(13, 14, 15, 0)},
      {'T', 14, 0, "20240229256000", ftDateTime, std::monostate{}},
      {'T', 10, 0, "2024022913", ftDateTime, leapDay + EncodeTime(13, 0, 0, 0)},
      {'I', 4, 0, "hex:00000000", ftInteger, std::monostate{}},
      {'I', 4, 0, "hex:80000001", ftInteger, int64_t{1}},
      {'I', 4, 0, "hex:7FFFFFFF", ftInteger, int64_t{-1}},
      {'I', 4, 0, "hex:80000000", ftInteger, int64_t{0}},
      {'I', 4, 0, "hex:80000005", ftFloat, 5.0},
      {'+', 4, 0, "hex:80000010", ftAutoInc, int64_t{16}},
      {'O', 8, 0, "hex:BFF0000000000000", ftFloat, 1.0},
      {'O', 8, 0, "hex:3FFFFFFFFFFFFFFF", ftFloat, -2.0},
      {'O', 8, 0, "hex:0000000000000000", ftFloat, std::monostate{}},
      {'@', 8, 0, "hex:42CB405D842C0000", ftDateTime, 0.0},
      {'@', 8, 0, "hex:0000000000000000", ftDateTime, std::monostate{}},
      {'M', 10, 0, "         1", ftMemo, std::string("<blob>")},
      {'M', 10, 0, "          ", ftMemo, std::monostate{}},
  };
  // Each case builds a fresh OneField, so no bytes are left over from the previous case.
  for (const ReadCase& c : cases) {
    OneField f(c.letter, c.size, c.decimals);
    // Only cases starting with "hex:" are unhexed; the rest are placed as they are, padding
    // included.
    f.SetFieldBytes(c.bytes.rfind("hex:", 0) == 0 ? Unhex(c.bytes.substr(4)) : c.bytes);
    Value got = Read(f, c.type);
    // Doubles are compared within 1e-9 only when both sides hold a double; otherwise variant
    // equality also fails when a null or an integer comes back where a number was expected.
    if (std::holds_alternative<double>(c.expected) && std::holds_alternative<double>(got))
      EXPECT_NEAR(std::get<double>(got), std::get<double>(c.expected), 1e-9) << c.letter << " " << c.bytes;
    else
      EXPECT_EQ(got, c.expected) << c.letter << " " << c.bytes;
  }
}

// "  800101" leaves only two year digits, so the date's year comes from ExpandCentury: the
// expected value is computed the same way instead of being fixed.
TEST(FieldCodec, TwoDigitYearsUseTheFiftyYearWindow) {
  int year, month, day;
  DecodeDate(Date(), year, month, day);
  OneField f('D', 8);
  f.SetFieldBytes("  800101");
  int expected = 80;
  ExpandCentury(expected);
  EXPECT_EQ(std::get<double>(Read(f, ftDate)), Day(expected, 1, 1));
  int old = 80, recent = 70;
  ExpandCentury(old);
  ExpandCentury(recent);
  // The exact expansions are pinned only for one current year; the range checks below hold in any
  // year.
  if (year == 2026) {
    EXPECT_EQ(old, 1980);
    EXPECT_EQ(recent, 2070);
  }
  // The expanded year lies in the half-open window [year - 50, year + 50), for example 80 in any
  // year from 1931 to 2030 gives 1980.
  EXPECT_GE(old, year - 50);
  EXPECT_LT(old, year + 50);
}

// -40000 is below the int16_t minimum of -32768, so reading the field as ftSmallint must raise
// instead of wrapping.
TEST(FieldCodec, SmallintOutOfRangeRaises) {
  OneField f('N', 6);
  f.SetFieldBytes("-40000");
  EXPECT_THROW(Read(f, ftSmallint), ERangeError);
}

struct WriteCase {
  char letter;
  int size, decimals;
  TFieldType type;
  Value value;
  std::string bytes;  // expected field bytes; "hex:" for pattern fields
};

// Encodes Value into the one field as Type; a monostate is passed as a null source, which asks
// SetFieldData to blank the field.
void Write(OneField& f, TFieldType type, const Value& value) {
  union {
    int16_t i16;
    int32_t i32;
    int64_t i64;
    uint16_t flag;
    double d;
  } u;
  std::string text;
  const void* src = &u;
  if (std::holds_alternative<std::monostate>(value)) src = nullptr;
  else if (auto* s = std::get_if<std::string>(&value)) src = (text = *s).c_str();
  else if (auto* i = std::get_if<int64_t>(&value)) {
    // Integers are narrowed to the width the type's buffer has: 16 bits for smallint, 64 for
    // largeint, a 16-bit flag for boolean and 32 bits otherwise.
    if (type == ftSmallint) u.i16 = static_cast<int16_t>(*i);
    else if (type == ftLargeint) u.i64 = *i;
    else if (type == ftBoolean) u.flag = static_cast<uint16_t>(*i);
    else u.i32 = static_cast<int32_t>(*i);
  } else {
    u.d = std::get<double>(value);
  }
  // Field index 0 is the one field "F" added by OneField.
  f.File().SetFieldData(0, type, src, f.Record());
}

TEST(FieldCodec, WriteVectors) {
  const WriteCase cases[] = {
      {'N', 4, 0, ftInteger, int64_t{-7}, "-007"},
      {'N', 5, 0, ftInteger, int64_t{42}, "00042"},
      {'N', 5, 0, ftSmallint, int64_t{-5}, "-0005"},
      {'N', 12, 0, ftLargeint, int64_t{-9876543210}, "-09876543210"},
      {'N', 8, 2, ftFloat, 3.5, "    3.50"},
      {'N', 8, 2, ftFloat, -0.004, "    0.00"},
      {'N', 8, 2, ftCurrency, 12345.678, "12345.68"},
      {'N', 4, 0, ftInteger, std::monostate{}, "    "},
      {'I', 4, 0, ftInteger, int64_t{1}, "hex:80000001"},
      {'I', 4, 0, ftInteger, int64_t{-1}, "hex:7FFFFFFF"},
      {'I', 4, 0, ftInteger, int64_t{0}, "hex:80000000"},
      {'I', 4, 0, ftInteger, std::monostate{}, "hex:00000000"},
      {'O', 8, 0, ftFloat, 1.0, "hex:BFF0000000000000"},
      {'O', 8, 0, ftFloat, -2.0, "hex:3FFFFFFFFFFFFFFF"},
      {'O', 8, 0, ftFloat, 0.0, "hex:8000000000000000"},
      {'@', 8, 0, ftDateTime, 0.0, "hex:42CB405D842C0000"},
      {'D', 8, 0, ftDate, Day(2024, 2, 29), "20240229"},
      {'D', 8, 0, ftDate, Day(9, 3, 1), "00090301"},
      {'T', 14, 0, ftDateTime, Day(2024, 2, 29) + EncodeTime(13, 14, 15, 678), "20240229131415"},
      {'L', 1, 0, ftBoolean, int64_t{1}, "T"},
      {'L', 1, 0, ftBoolean, int64_t{0}, "F"},
      {'C', 4, 0, ftString, std::string("ABCDEF"), "ABCD"},
      {'C', 4, 0, ftString, std::string("AB"), "AB  "},
      {'C', 4, 0, ftString, std::monostate{}, "    "},
  };
  for (const WriteCase& c : cases) {
    OneField f(c.letter, c.size, c.decimals);
    // The field is first filled with '#', so any byte the encoder leaves unwritten shows in the
    // comparison.
    f.SetFieldBytes(std::string(static_cast<size_t>(f.File().FieldDefs().Items(0).Size()), '#'));
    Write(f, c.type, c.value);
    // Only the definition's Size bytes are compared, which also covers types whose size differs
    // from the one asked for.
    std::string got = f.FieldBytes().substr(0, static_cast<size_t>(f.File().FieldDefs().Items(0).Size()));
    if (c.bytes.rfind("hex:", 0) == 0)
      EXPECT_EQ(Hex(got), c.bytes.substr(4)) << c.letter;
    else
      EXPECT_EQ(got, c.bytes) << c.letter;
  }
}

// Each case must throw EDbfError and leave the field's blank bytes untouched; a null message
// checks only that it throws.
TEST(FieldCodec, NumbersThatDoNotFitRaiseInsteadOfBeingCut) {
  struct Case {
    char letter;
    int size, decimals;
    TFieldType type;
    Value value;
    const char* message;
  } cases[] = {
      {'N', 4, 0, ftInteger, int64_t{123456}, "Value is too long: 6 characters (it can't be more than 4)."},
      {'N', 4, 0, ftInteger, int64_t{-1000}, "Value is too long: 5 characters (it can't be more than 4)."},
      {'N', 8, 2, ftFloat, 123456.789, "Value is too long: 9 characters (it can't be more than 8)."},
      {'N', 20, 2, ftFloat, 1e300, nullptr},
      {'N', 8, 2, ftFloat, std::nan(""), "Value does not fit field \"F\"."},
      {'I', 4, 0, ftLargeint, int64_t{1} << 40, "Value does not fit field \"F\"."},
      {'I', 4, 0, ftFloat, 3e9, "Value does not fit field \"F\"."},
      {'T', 12, 0, ftDateTime, 1.0, "Value is too long: 14 characters (it can't be more than 12)."},
      {'D', 8, 0, ftDate, 1e9, "Value does not fit field \"F\"."},
  };
  for (const Case& c : cases) {
    OneField f(c.letter, c.size, c.decimals);
    const std::string before = f.FieldBytes();
    try {
      Write(f, c.type, c.value);
      // Reached only when Write returned normally.
      ADD_FAILURE() << "no error for " << c.letter << c.size;
    } catch (const EDbfError& e) {
      if (c.message) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
    // The constructor's spaces must still be there, so a failed write may not leave a partial
    // value behind.
    EXPECT_EQ(f.FieldBytes(), before) << "written despite the error";
  }
}

// Numbers in a 20-wide field with 6 decimals come back within 1e-6; date-times, also before 1899
// and in year one, within 1e-8; 'O' doubles come back exactly.
TEST(FieldCodec, RoundTrips) {
  OneField number('N', 20, 6);
  for (double v : {0.0, -1.5, 123456.654321, 1e12, -99999999.000001}) {
    Write(number, ftFloat, v);
    EXPECT_NEAR(std::get<double>(Read(number, ftFloat)), v, 1e-6);
  }
  OneField stamp('@', 8);
  for (double v : {Day(2024, 2, 29) + 0.75, Day(1850, 6, 1) - 0.25, Day(1, 1, 2)}) {
    Write(stamp, ftDateTime, v);
    EXPECT_NEAR(std::get<double>(Read(stamp, ftDateTime)), v, 1e-8);
  }
  // Switching the date-time handling changes how the '@' field stores a TDateTime; the bytes for
  // 1234.5 are pinned for that mode.
  stamp.File().SetDateTimeHandling(dtDateTime);
  Write(stamp, ftDateTime, 1234.5);
  EXPECT_EQ(Hex(stamp.FieldBytes()), "40934A0000000000");
  OneField real('O', 8);
  for (double v : {-1e-300, 3.25, -7.0, 1e300}) {
    Write(real, ftFloat, v);
    EXPECT_EQ(std::get<double>(Read(real, ftFloat)), v);
  }
}

// Fields C3 at offset 1, I4 at 4 and L1 at 8 make a nine-byte record.
TEST(FieldCodec, BlankRecord) {
  TDbfFile file("unused.dbf");
  int offset = 1;
  for (auto [letter, size] : {std::pair{'C', 3}, {'I', 4}, {'L', 1}}) {
    file.FieldDefs().AddFieldDef("F" + std::to_string(offset), letter, size).SetFieldOffset(offset);
    offset += size;
  }
  file.SetRecordSize(offset);
  std::string record(static_cast<size_t>(offset), '#');
  file.InitRecord(reinterpret_cast<uint8_t*>(record.data()));
  EXPECT_EQ(record, std::string("    \0\0\0\0 ", 9));
}

// TextToInt and TextToInt64 take a text, a count of characters and a default that comes back when
// the text does not parse or overflows.
TEST(FieldCodec, TextConversions) {
  EXPECT_EQ(TextToInt("  -12", 5, 9), -12);
  // A trailing space makes the whole text invalid, so the default 9 comes back rather than 12.
  EXPECT_EQ(TextToInt("12 ", 3, 9), 9);
  EXPECT_EQ(TextToInt("", 0, 9), 9);
  EXPECT_EQ(TextToInt("2147483648", 10, 9), 9);
  EXPECT_EQ(TextToInt("-2147483648", 11, 9), INT32_MIN);
  // An "x" prefix reads hexadecimal digits: "x10" is 16.
  EXPECT_EQ(TextToInt("x10", 3, 9), 16);
  EXPECT_EQ(TextToInt("123456", 3, 9), 123);  // exactly Count characters
  EXPECT_EQ(TextToInt64("-9223372036854775808", 20, 9), INT64_MIN);
  EXPECT_EQ(TextToDouble("3.25xyz", 4), 3.25);
  EXPECT_EQ(TextToDouble("nan", 3), 0.0);
  EXPECT_EQ(TextToDouble("--1", 3), 0.0);
  char field[8];
  EXPECT_TRUE(DoubleToText(8, 2, field, 3.5));
  EXPECT_EQ(std::string(field, 8), "    3.50");
  // 3.5 with 2 decimals needs four characters, "3.50", so a width of 3 fails and returns false.
  EXPECT_FALSE(DoubleToText(3, 2, field, 3.5));
  // Byte order is reversed in both the 32- and 64-bit forms.
  EXPECT_EQ(SwapInt(0x01020304u), 0x04030201u);
  EXPECT_EQ(SwapInt64(0x0102030405060708u), 0x0807060504030201u);
}

}  // namespace
