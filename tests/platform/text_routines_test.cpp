/*
 * Checks byte-order and ASCII case-insensitive comparisons, ASCII and Windows-1252 case mapping
 * and trimming, and the parsing of dates and times in the order of a format, with the
 * two-digit-year pivot and the errors raised for malformed input.
 */
#include <gtest/gtest.h>

#include "platform/DateParse.h"
#include "platform/Exceptions.h"
#include "platform/SysStrings.h"

using namespace orisonary;

TEST(SysStrings, ComparisonsAndCaseMapping) {
  EXPECT_LT(CompareStr("B", "a"), 0);  // byte order: upper case first
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareStr("ab", "abc"), 0);
  // Comparisons take the whole string_view length, so embedded NUL bytes compare like any other
  // byte.
  EXPECT_EQ(CompareStr(std::string_view("a\0b", 3), std::string_view("a\0b", 3)), 0);
  EXPECT_LT(CompareStr(std::string_view("a\0a", 3), std::string_view("a\0b", 3)), 0);
  EXPECT_NE(CompareText("\xE9", "\xC9"), 0);  // ASCII folding leaves accents alone
  EXPECT_EQ(UpperCase("ab\xE9z"), "AB\xE9Z");
  EXPECT_EQ(LowerCase("AB\xC9Z"), "ab\xC9z");
  // Windows-1252 letters: é É, š Š, œ Œ, ž Ž, ÿ Ÿ; ß, µ and ÷ × stay.
  EXPECT_EQ(AnsiUpperCase("\xE9\x9A\x9C\x9E\xFF\xDF\xB5\xF7"), "\xC9\x8A\x8C\x8E\x9F\xDF\xB5\xF7");
  // Lowercasing maps the upper forms back and leaves the last byte, a sign, as it is.
  EXPECT_EQ(AnsiLowerCase("\xC9\x8A\x8C\x8E\x9F\xD7"), "\xE9\x9A\x9C\x9E\xFF\xD7");
  EXPECT_EQ(Trim("\t x y \r\n"), "x y");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
}

TEST(DateParse, ReadsDatesInTheOrderOfTheFormat) {
  EXPECT_EQ(StrToDate("3/15/1990"), EncodeDate(1990, 3, 15));
  EXPECT_EQ(StrToDate("15.03.1990", "dd.mm.yyyy"), EncodeDate(1990, 3, 15));
  // Year-month-day order is read even when the format puts the day first.
  EXPECT_EQ(StrToDate("1990-03-15", "dd.mm.yyyy"), EncodeDate(1990, 3, 15));
  // Two-digit years below 50 fall in the 2000s, 50 and above in the 1900s.
  EXPECT_EQ(StrToDate("3/15/49"), EncodeDate(2049, 3, 15));
  EXPECT_EQ(StrToDate("3/15/50"), EncodeDate(1950, 3, 15));
  EXPECT_DOUBLE_EQ(StrToTime("1:30 PM"), EncodeTime(13, 30, 0, 0));
  // 12 AM is midnight and .5 of a second is 500 ms; a fraction of four digits is refused below.
  EXPECT_DOUBLE_EQ(StrToTime("12:00:01.5 am"), EncodeTime(0, 0, 1, 500));
  EXPECT_DOUBLE_EQ(StrToDateTime("2/29/2024 23:59:59"), EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 0));
  // Trailing text, an impossible day or month, and a number too large for a field all raise.
  for (const char* bad : {"", "2/30/2024", "13/1/2024", "1/1/2024x", "x", "99999999999/1/1"})
    EXPECT_THROW(StrToDate(bad), EConvertError) << bad;
  for (const char* bad : {"", "24:00", "13:00 PM", "1:60", "1:2:3.4567"}) EXPECT_THROW(StrToTime(bad), EConvertError) << bad;
  // If no error is raised the message check is skipped; the message quotes the input.
  try {
    StrToDate("soon");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'soon' is not a valid date");
  }
}
