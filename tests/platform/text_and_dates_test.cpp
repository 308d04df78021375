/*
 * Checks the Windows-1252 and UTF-8 conversions, dates encoded as days since 30 December 1899 with
 * the time of day as a fraction, time stamps, and Variant conversions between scalar forms.
 */
#include <gtest/gtest.h>

#include "platform/Cp1252.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

using namespace orisonary;

TEST(Cp1252, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  // All 256 byte values must survive the round trip, so each needs its own UTF-8 form.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Cp1252, MapsTheWindowsRangeAndReplacesTheRest) {
  EXPECT_EQ(Cp1252ToUtf8("\x80\x93\xE9"), "\u20AC\u201C\u00E9");
  // A character Windows-1252 cannot hold becomes '?'.
  EXPECT_EQ(Utf8ToCp1252("caf\u00E9 \u2014 \u4E2D"), "caf\xE9 \x97 ?");
  // Malformed UTF-8: a lone continuation byte, a truncated sequence, an
  // overlong form.
  EXPECT_EQ(Utf8ToCp1252("a\x80" "b\xE2\x82" "c\xC0\xAF"), "a?b??c??");
}

TEST(DateTime, EncodesDaysSinceTheEpochOfThePlatform) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  // The range runs from year 1 to 9999; days before the epoch are negative.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
  // A date or time that does not exist raises EConvertError instead of rolling over.
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTime, DecodeInvertsEncodeAcrossTheRange) {
  for (int year : {1, 1600, 1899, 1900, 2000, 2024, 9999})
    for (int month = 1; month <= 12; ++month)
      for (int day : {1, 15, DaysInMonth(year, month)}) {
        int y, m, d;
        // Before 1899 the time of day is written as a negative fraction.
        TDateTime date = EncodeDate(year, month, day);
        // Moving 0.75 away from zero adds a time of day without leaving the day; 1 January 1600
        // minus 0.75 must still decode to 1 January 1600.
        DecodeDate(date < 0 ? date - 0.75 : date + 0.75, y, m, d);
        ASSERT_EQ(std::make_tuple(y, m, d), std::make_tuple(year, month, day));
      }
  int h, mi, s, ms;
  DecodeTime(EncodeDate(2026, 12, 14) + EncodeTime(13, 45, 30, 250), h, mi, s, ms);
  EXPECT_EQ(std::make_tuple(h, mi, s, ms), std::make_tuple(13, 45, 30, 250));
  // DayOfWeek counts Sunday as 1.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 14)), 2);  // a Monday
}

TEST(DateTime, TimeStampsCarryNegativeFractionsForward) {
  // -1.25 is 29 December 1899, 06:00: the fraction counts from midnight.
  TTimeStamp stamp = DateTimeToTimeStamp(-1.25);
  // -1.25 splits into day -1 and a fraction of 0.25 from that day's midnight: 0.25 × 86,400,000 ms
  // = 21,600,000 ms, 06:00.
  EXPECT_EQ(stamp.Date, DateDelta - 1);
  EXPECT_EQ(stamp.Time, 6 * 3600 * 1000);
  EXPECT_EQ(TimeStampToDateTime(stamp), -1.25);
  // A stamp whose Date is 0 is refused.
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), EConvertError);
}

TEST(Variant, ConvertsBetweenScalarFormsAndRefusesNull) {
  EXPECT_EQ(Variant("42").AsInt64(), 42);
  // 2^53 + 1 has no exact double, so the value must stay an integer throughout.
  EXPECT_EQ(Variant(int64_t{1} << 53 | 1).AsInt64(), (int64_t{1} << 53) + 1);
  EXPECT_EQ(Variant(2.5).AsString(), "2.5");
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  // Null has no scalar value, and trailing characters make a string no integer.
  EXPECT_THROW(Variant::Null().AsInt64(), EConvertError);
  EXPECT_THROW(Variant("4x").AsInt64(), EConvertError);
  Variant key(std::vector<Variant>{Variant("a"), Variant(1)});
  EXPECT_EQ(key.ArrayLength(), 2u);
  EXPECT_TRUE(Variant().IsEmpty());
}
