/*
 * Tests locale-aware string comparison keyed by Windows locale id. It covers the order of letters,
 * accents and case in English, where German and Swedish put the umlaut, embedded NULs, the default
 * locales following LC_ALL, and typed errors for unknown ids. It also checks the 1/2/3 results of
 * CompareStringA, UTF-8 and table-mapped code page input, and that the order is a consistent total
 * order. ScopedLocaleEnv edits the process environment, so each use stays inside one block and the
 * old value is put back when the block ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Collation.h"

using namespace orisonary;

namespace {

constexpr uint32_t kEnglishUS = 1033;
constexpr uint32_t kGerman = 1031;
constexpr uint32_t kSwedish = 1053;

// Sets LC_ALL for one test and restores it afterwards.
class ScopedLocaleEnv {
 public:
  // The old value is copied into a string because the pointer from getenv need not stay valid once
  // setenv changes the variable. had_ lets the destructor unset LC_ALL rather than set it to an
  // empty value.
  explicit ScopedLocaleEnv(const char* value) {
    const char* old = std::getenv("LC_ALL");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("LC_ALL", value, 1);
  }
  ~ScopedLocaleEnv() {
    if (had_) setenv("LC_ALL", old_.c_str(), 1);
    else unsetenv("LC_ALL");
  }

 private:
  bool had_;
  std::string old_;
};

}  // namespace

TEST(Collation, LettersAccentsAndCaseInEnglish) {
  // Results are written as -1, 0 or 1, so the swapped-argument check can simply negate the
  // case-sensitive one.
  struct {
    const char* a;
    const char* b;
    int caseSensitive;
    int caseInsensitive;
  } cases[] = {
      {"e", "\xE9", -1, -1},      // e < é
      {"\xE9", "f", -1, -1},      // é < f
      {"a", "B", -1, -1},         // letters before case
      {"abc", "ABC", -1, 0},      // lower case first, equal without case
      {"\xE9t\xE9", "\xC9T\xC9", -1, 0},
      {"\xE9", "E", 1, 1},        // accents count also without case
      {"apple", "apples", -1, -1},
      {"", "a", -1, -1},
      {"same", "same", 0, 0},
      {"\x9Avestka", "zebra", -1, -1},  // š sorts with s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(CompareLocaleStrings(kEnglishUS, false, c.a, c.b), c.caseSensitive);
    EXPECT_EQ(CompareLocaleStrings(kEnglishUS, true, c.a, c.b), c.caseInsensitive);
    EXPECT_EQ(CompareLocaleStrings(kEnglishUS, false, c.b, c.a), -c.caseSensitive);
  }
}

TEST(Collation, GermanAndSwedishPlaceTheUmlautDifferently) {
  // In German ä sorts with a, before b. In Swedish it is a letter after z, even when case is
  // ignored and Ä starts the word.
  EXPECT_LT(CompareLocaleStrings(kGerman, false, "\xE4", "b"), 0);  // ä with a
  EXPECT_LT(CompareLocaleStrings(kGerman, false, "\xE4", "z"), 0);
  EXPECT_GT(CompareLocaleStrings(kSwedish, false, "\xE4", "z"), 0);  // ä after z
  EXPECT_GT(CompareLocaleStrings(kSwedish, true, "\xC4ngel", "zebra"), 0);
}

TEST(Collation, ExplicitLengthsCarryEmbeddedNuls) {
  // Lengths come from the strings, so the NUL is compared as a character and c against d decides.
  // A two-character view is a prefix of abc and sorts first.
  std::string a("ab\0c", 4), b("ab\0d", 4);
  EXPECT_LT(CompareLocaleStrings(kEnglishUS, false, a, b), 0);
  EXPECT_LT(CompareLocaleStrings(kEnglishUS, false, std::string_view("abc", 2), "abc"), 0);
}

TEST(Collation, UserDefaultFollowsTheProcessLocale) {
  {
    ScopedLocaleEnv env("sv_SE.UTF-8");
    // Both default ids are expected to follow LC_ALL.
    EXPECT_GT(CompareLocaleStrings(LOCALE_USER_DEFAULT, false, "\xE4", "z"), 0);
    EXPECT_GT(CompareLocaleStrings(LOCALE_SYSTEM_DEFAULT, false, "\xE4", "z"), 0);
  }
  {
    ScopedLocaleEnv env("de_DE.UTF-8@euro");
    std::string name;
    // The codeset and modifier are stripped from the reported name. AnsiCompareStr takes the user
    // default, so ä sorts before z as in German.
    ASSERT_TRUE(TryLocaleNameOf(LOCALE_USER_DEFAULT, name));
    EXPECT_EQ(name, "de_DE");
    EXPECT_LT(AnsiCompareStr("\xE4", "z"), 0);
  }
  {
    ScopedLocaleEnv env("C");
    std::string name;
    // The C locale is reported as en_US.
    ASSERT_TRUE(TryLocaleNameOf(LOCALE_USER_DEFAULT, name));
    EXPECT_EQ(name, "en_US");
    EXPECT_EQ(AnsiCompareText("Anna", "ANNA"), 0);
    EXPECT_LT(AnsiCompareStr("a", "B"), 0);
  }
}

TEST(Collation, UnknownLocalesAreTypedErrors) {
  // Each bad id must fail IsValidLocale, make CompareStringA return 0, and throw EInvalidLocale
  // carrying that same id.
  for (uint32_t bad : {0u, 12345u, 0x2000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsValidLocale(bad));
    EXPECT_EQ(CompareStringA(bad, 0, "a", "b"), 0);
    try {
      CompareLocaleStrings(bad, false, "a", "b");
      ADD_FAILURE();
    } catch (const EInvalidLocale& e) {
      EXPECT_EQ(e.LocaleId(), bad);
    }
  }
  EXPECT_TRUE(IsValidLocale(kEnglishUS));
  EXPECT_TRUE(IsValidLocale(0x0809));   // English (United Kingdom)
  EXPECT_TRUE(IsValidLocale(0x10407));  // German, phone book order
  for (uint32_t id : {1034u, 3082u, 1036u, 1049u, 2052u, 1041u, 1025u}) EXPECT_TRUE(IsValidLocale(id)) << id;
  EXPECT_TRUE(IsValidLocale(LOCALE_INVARIANT));
}

TEST(Collation, WindowsFormReturnsOneTwoThree) {
  // CompareStringA answers 1 for less, 2 for equal and 3 for greater. Without NORM_IGNORECASE, a
  // and A differ and a comes first.
  EXPECT_EQ(CompareStringA(kEnglishUS, 0, "a", "b"), 1);
  EXPECT_EQ(CompareStringA(kEnglishUS, NORM_IGNORECASE, "a", "A"), 2);
  EXPECT_EQ(CompareStringA(kEnglishUS, 0, "a", "A"), 1);
  EXPECT_EQ(CompareStringA(kEnglishUS, 0, "b", "a"), 3);
}

TEST(Collation, Utf8KeysCompareLikeTheirWindows1252Forms) {
  // The two UTF-8 bytes of é must sort where its single Windows-1252 byte does.
  EXPECT_LT(CompareLocaleUtf8(kEnglishUS, false, "e", "\xC3\xA9"), 0);
  EXPECT_LT(CompareLocaleUtf8(kEnglishUS, false, "\xC3\xA9", "f"), 0);
  EXPECT_EQ(CompareLocaleUtf8(kEnglishUS, true, "\xC3\xA9T\xC3\xA9", "\xC3\x89t\xC3\x89"), 0);
}

TEST(Collation, SortingIsAConsistentTotalOrder) {
  std::vector<std::string> words = {"zebra", "Zebra", "\xE9t\xE9", "ete", "Ete", "\xC9T\xC9", "apple", "Apple",
                                    "apples", "\xE4rger", "arger", "b", "B", "", "\x9Avestka", "svestka"};
  // Antisymmetry is checked for every pair and transitivity for every triple, in both case modes,
  // so that std::stable_sort gets a strict weak order.
  for (bool ignoreCase : {false, true}) {
    for (const std::string& a : words) {
      for (const std::string& b : words) {
        int ab = CompareLocaleStrings(kEnglishUS, ignoreCase, a, b);
        EXPECT_EQ(ab, -CompareLocaleStrings(kEnglishUS, ignoreCase, b, a)) << a << " / " << b;
        for (const std::string& c : words) {
          if (ab <= 0 && CompareLocaleStrings(kEnglishUS, ignoreCase, b, c) <= 0) {
            EXPECT_LE(CompareLocaleStrings(kEnglishUS, ignoreCase, a, c), 0) << a << " " << b << " " << c;
          }
        }
      }
    }
  }
  std::vector<std::string> sorted = words;
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return CompareLocaleStrings(kEnglishUS, false, a, b) < 0;
  });
  // The empty string sorts first, and capital Zebra sorts last because lower case comes first
  // among equal letters.
  EXPECT_EQ(sorted.front(), "");
  EXPECT_EQ(sorted.back(), "Zebra");
}

TEST(Collation, OtherCodePagesCompareThroughTheirTable) {
  // Code page 437 puts é at 82 and É at 90.
  TCodePageTable cp437{};
  // Bytes below 128 map to themselves, and the rest stay 0 apart from the two accented letters set
  // next.
  for (int b = 0; b < 128; ++b) cp437[b] = static_cast<char16_t>(b);
  cp437[0x82] = u'\u00E9';
  cp437[0x90] = u'\u00C9';
  EXPECT_LT(CompareLocaleStrings(kEnglishUS, false, "e", "\x82", cp437), 0);
  EXPECT_LT(CompareLocaleStrings(kEnglishUS, false, "\x82", "f", cp437), 0);
  EXPECT_EQ(CompareLocaleStrings(kEnglishUS, true, "\x82t\x82", "\x90T\x90", cp437), 0);
}

TEST(Collation, SupportedLocalesAreTheValidOnes) {
  std::vector<uint32_t> ids = SupportedLocaleIds();
  // The list must be sorted for binary_search to work. It must hold the common ids and not 0, and
  // every listed id must pass IsValidLocale.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (uint32_t id : {kEnglishUS, kGerman, kSwedish, 1036u}) EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), id)) << id;
  EXPECT_FALSE(std::binary_search(ids.begin(), ids.end(), 0u));
  for (uint32_t id : ids) EXPECT_TRUE(IsValidLocale(id)) << id;
}
