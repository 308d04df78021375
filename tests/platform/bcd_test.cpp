/*
 * Checks the packed decimal record that TryStrToBcd builds from text. The tests cover its digit
 * layout, its text round trip through BcdToStr, its conversion to and from a 64-bit currency value
 * scaled by 10000, and the checks that refuse damaged records. Every record here starts from the
 * parser.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Bcd.h"

using namespace orisonary;

namespace {

TEST(Bcd, LayoutOfTwelvePointThreeFour) {
  TBcd b;
  ASSERT_TRUE(TryStrToBcd("12.34", b));
  // Precision counts all digits and SignAndPlaces the fractional ones, so 12.34 gives 4 and 2.
  // Digits pack two per byte with the high nibble first (0x12, 0x34), and unused bytes are zero.
  EXPECT_EQ(b.Precision, 4);
  EXPECT_EQ(b.SignAndPlaces, 2);
  EXPECT_EQ(b.Fraction[0], 0x12);
  EXPECT_EQ(b.Fraction[1], 0x34);
  EXPECT_EQ(b.Fraction[2], 0);
  ASSERT_TRUE(TryStrToBcd("-0.5", b));
  // The top bit of SignAndPlaces carries the sign. The leading zero of -0.5 is dropped, leaving
  // the single digit 5 in the high nibble.
  EXPECT_EQ(b.SignAndPlaces, 0x80 | 1);
  EXPECT_EQ(b.Fraction[0], 0x50);
}

TEST(Bcd, TextRoundTrips) {
  const char* cases[][2] = {{"12.34", "12.34"}, {"007.500", "7.5"}, {"-0.001", "-0.001"}, {"0", "0"},
                            {"-0", "0"},        {"+5", "5"},        {"123456789012345678901234567890", "123456789012345678901234567890"}};
  for (auto& c : cases) {
    TBcd b;
    ASSERT_TRUE(TryStrToBcd(c[0], b)) << c[0];
    EXPECT_EQ(BcdToStr(b), c[1]) << c[0];
  }
  TBcd b;
  for (const char* bad : {"", "-", ".", "1.2.3", "1e5", "12a", "1 2"}) EXPECT_FALSE(TryStrToBcd(bad, b)) << bad;
  EXPECT_FALSE(TryStrToBcd(std::string(65, '1'), b));
  EXPECT_FALSE(TryStrToBcd("0." + std::string(64, '1'), b));
}

TEST(Bcd, CurrencyConversionRoundsHalfToEvenAndChecksRange) {
  // Four places are kept. 1.23455 is a tie and goes to the even 12346, 1.23445 goes to the even
  // 12344, and the trailing 1 of 1.234451 breaks the tie upward.
  struct { const char* text; int64_t currency; } cases[] = {
      {"1.23455", 12346}, {"1.23445", 12344}, {"1.234451", 12345}, {"-2.5", -25000},
      {"922337203685477.5807", INT64_MAX}, {"-922337203685477.5808", INT64_MIN}};
  for (auto& c : cases) {
    TBcd b;
    ASSERT_TRUE(TryStrToBcd(c.text, b));
    int64_t v = 0;
    ASSERT_TRUE(TryBcdToCurrency(b, v)) << c.text;
    EXPECT_EQ(v, c.currency) << c.text;
    EXPECT_TRUE(TryBcdToCurrency(CurrencyToBcd(v), v));
    EXPECT_EQ(v, c.currency);
  }
  TBcd big;
  // One unit in the last place above INT64_MAX must be refused.
  ASSERT_TRUE(TryStrToBcd("922337203685477.5808", big));
  int64_t v;
  EXPECT_FALSE(TryBcdToCurrency(big, v));
  EXPECT_EQ(BcdToStr(CurrencyToBcd(-12345)), "-1.2345");
}

TEST(Bcd, MalformedRecordsAreRefused) {
  TBcd b;
  ASSERT_TRUE(TryStrToBcd("12", b));
  TBcd bad = b;
  // A nibble of 0xA is not a decimal digit.
  bad.Fraction[0] = 0x1A;
  int64_t v;
  EXPECT_FALSE(TryBcdToCurrency(bad, v));
  bad = b;
  bad.Precision = 0;
  EXPECT_FALSE(IsValidBcd(bad));
  bad = b;
  bad.Precision = 65;
  EXPECT_FALSE(IsValidBcd(bad));
  bad = b;
  bad.SignAndPlaces = 3;  // more places than digits
  EXPECT_FALSE(IsValidBcd(bad));
  bad = b;
  bad.SignAndPlaces = 0x40;
  EXPECT_FALSE(IsValidBcd(bad));
}

}  // namespace
