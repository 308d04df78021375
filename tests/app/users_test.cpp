// The user list and its password values: the hashed form checked against
// values computed by Python's hashlib, the legacy form older versions wrote,
// the list in the per-user store (add, passwords, removal with its moves),
// and the removal of a user's items from a table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/data/DataModule.h"
#include "app/data/Users.h"
#include "platform/Exceptions.h"
#include "users_test_support.h"

namespace orisonary {
namespace {

using apptest::AppendItem;
using apptest::Column;
using apptest::TItem;
using Texts = std::vector<std::string>;

// hashlib.pbkdf2_hmac('sha256', password, bytes(range(16)), count).hex()
constexpr char kSalt[] = "000102030405060708090a0b0c0d0e0f";
// The value has four '$'-separated fields: the tag, the iteration count, the salt in hex and the
// derived key in hex, as the written form at 39 spells out.
const std::string kGraceValue = std::string("PBKDF2-SHA256$100000$") + kSalt +
                                "$d5ebc33fb0bc065ea45239d5f3d5a86dbe9d569de79120c24c33a89dccdad38c";
// This value uses a count of 3 rather than 100000, so it only verifies if the count is read from
// the value and not fixed.
const std::string kCafeValue = std::string("PBKDF2-SHA256$3$") + kSalt +
                               "$cd48a139097911991b71104eea0d9dad714a4eaab5b68c71b2a6b948603eb9aa";

// ---- password values ----

bool IsLowerHex(const std::string& s, size_t size) {
  // The length is checked first, so only exactly `size` digits pass. Only lower-case digits are
  // accepted, which suits the output of HashPassword and nothing else.
  return s.size() == size && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "PBKDF2-SHA256$100000$" + 32 lower-case hex digits + "$" + 64 of them.
bool IsWrittenForm(const std::string& value) {
  // The head is 21 characters, so a written value is 21 + 32 + 1 + 64 = 118 characters long.
  const std::string head = "PBKDF2-SHA256$100000$";
  return value.size() == head.size() + 32 + 1 + 64 && value.compare(0, head.size(), head) == 0 &&
         IsLowerHex(value.substr(head.size(), 32), 32) && value[head.size() + 32] == '$' &&
         IsLowerHex(value.substr(head.size() + 33), 64);
}

TEST(PasswordValueTest, HashedValuesFromAnIndependentPbkdf2Verify) {
  // The name and slot number passed here have no bearing on a hashed value, so "ann" and 1 serve
  // for any hashed case. Only the exact password matches.
  EXPECT_TRUE(PasswordMatches(kGraceValue, "ann", 1, "Grace"));
  EXPECT_FALSE(PasswordMatches(kGraceValue, "ann", 1, "grace"));
  EXPECT_FALSE(PasswordMatches(kGraceValue, "ann", 1, ""));
  // The count is read from the value; the bytes are the Windows-1252 text.
  EXPECT_TRUE(PasswordMatches(kCafeValue, "x", 7, "caf\xE9"));
  // The same word written as UTF-8 bytes fails, so the entry is hashed as given and not converted
  // first.
  EXPECT_FALSE(PasswordMatches(kCafeValue, "x", 7, "caf\xC3\xA9"));
  // Upper-case hex digits are read too.
  std::string upper = kGraceValue;
  // The tag takes indexes 0 to 12 and the first '$' is at 13, so searching from 14 finds the '$'
  // at 20, after the count. From 21 on, only the salt and hash are upper-cased; the tag is left
  // alone.
  for (size_t i = upper.find('$', 14) + 1; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  EXPECT_TRUE(PasswordMatches(upper, "ann", 1, "Grace"));
}

// The password list repeats "Grace" on purpose. Three distinct values in the set at the end show
// that each call draws its own salt.
TEST(PasswordValueTest, HashPasswordWritesTheHashedFormWithAFreshSalt) {
  std::set<std::string> values;
  for (const char* password : {"", "Grace", "Grace"}) {
    std::string value = HashPassword(password);
    EXPECT_TRUE(IsWrittenForm(value)) << value;
    EXPECT_TRUE(IsHashedPasswordValue(value));
    EXPECT_TRUE(PasswordMatches(value, "ann", 1, password));
    // Appending one character must fail, so a prefix of the entry can't match.
    EXPECT_FALSE(PasswordMatches(value, "ann", 1, std::string(password) + "x"));
    values.insert(value);
  }
  EXPECT_EQ(values.size(), 3u);
}

TEST(PasswordValueTest, MalformedHashedValuesOpenWithNothing) {
  // `hash` is the last field and `tail` is salt plus hash. Each case below spoils one field of an
  // otherwise good value.
  const std::string hash = kGraceValue.substr(kGraceValue.rfind('$') + 1);
  const std::string tail = std::string(kSalt) + "$" + hash;
  // The cases are a zero, negative, overflowing, oversized, non-digit and empty count, then a
  // two-byte salt, a hash one byte short, and a hash with non-hex digits. The 2000000000 case
  // shows that the count has an upper bound below that.
  const Texts values = {
      "PBKDF2-SHA256$0$" + tail,
      "PBKDF2-SHA256$-5$" + tail,
      "PBKDF2-SHA256$99999999999$" + tail,
      "PBKDF2-SHA256$2000000000$" + tail,  // would hold the sign-in for minutes
      "PBKDF2-SHA256$1e5$" + tail,
      "PBKDF2-SHA256$$" + tail,
      "PBKDF2-SHA256$100000$0001$" + hash,
      "PBKDF2-SHA256$100000$" + std::string(kSalt) + "$" + hash.substr(2),
      "PBKDF2-SHA256$100000$" + std::string(kSalt) + "$zz" + hash.substr(2),
  };
  for (const std::string& value : values) {
    // These values still have the hashed shape, so they are classed as hashed, and the match
    // fails, instead of being tried as legacy values.
    EXPECT_TRUE(IsHashedPasswordValue(value)) << value;
    EXPECT_FALSE(PasswordMatches(value, "ann", 1, "Grace")) << value;
    EXPECT_FALSE(PasswordMatches(value, "ann", 1, "")) << value;
  }
  // Not four fields, or another tag: legacy values, which these are not either.
  for (const std::string& value : {kGraceValue + "$", "pbkdf2-sha256$100000$" + tail, std::string("PBKDF2-SHA256")}) {
    EXPECT_FALSE(IsHashedPasswordValue(value)) << value;
    EXPECT_FALSE(PasswordMatches(value, "ann", 1, "Grace")) << value;
  }
}

TEST(PasswordValueTest, LegacyValuesAreTheComplementOfNameDigitAndPassword) {
  // The length 5 is given because the text holds a NUL. Each byte maps to its complement: 0x00 to
  // 0xFF, 0x7F to 0x80, ' ' (0x20) to 0xDF, 'A' (0x41) to 0xBE.
  EXPECT_EQ(EnDeCode(std::string("\x00\x7F\xFF A", 5)), std::string("\xFF\x80\x00\xDF\xBE", 5));
  // Complementing twice gives the text back, so one function both encodes and decodes.
  EXPECT_EQ(EnDeCode(EnDeCode("ann1pw")), "ann1pw");
  // A legacy value is name, then digit, then password: here "ann", "1" and "pw".
  const std::string ann1 = EnDeCode("ann1pw");
  // Users 1 and 10 to 19 share the digit "1".
  for (int n : {1, 10, 12, 19}) EXPECT_TRUE(PasswordMatches(ann1, "ann", n, "pw")) << n;
  // Only the leading digit of the slot number counts, so 21 (leading 2) fails just as 2 does.
  for (int n : {2, 3, 21}) EXPECT_FALSE(PasswordMatches(ann1, "ann", n, "pw")) << n;
  // Case in both password and name matters, and a trailing blank in the entry is not trimmed.
  EXPECT_FALSE(PasswordMatches(ann1, "ann", 1, "pW"));
  EXPECT_FALSE(PasswordMatches(ann1, "Ann", 1, "pw"));
  EXPECT_FALSE(PasswordMatches(ann1, "ann", 1, "pw "));
  // The empty password of a legacy user.
  EXPECT_TRUE(PasswordMatches(EnDeCode("bob2"), "bob", 2, ""));
}

TEST(PasswordValueTest, TheMissingValueOpensWithNothing) {
  // "error" marks a missing password value. It must reject every entry, including "error" itself
  // and its tail, for names of several lengths.
  for (const char* name : {"", "a", "ann", "abcd", "abcdefgh"})
    for (const char* entry : {"", "error", "rror"}) EXPECT_FALSE(PasswordMatches("error", name, 1, entry));
}

TEST(PasswordValueTest, NamesAreInUseWithoutRegardToCase) {
  // The single-byte accented capital and its lower-case form count as equal, but the unaccented
  // spelling does not.
  const Texts names = {"Ann", "bob", "\xC9lise"};
  struct {
    const char* Text;
    bool InUse;
  } cases[] = {{"Ann", true},  {"ANN", true},          {"ann", true},          {"Anne", false}, {"An", false},
               {"BOB", true},  {"\xE9lise", true},     {"\xC9LISE", true},     {"elise", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsNameInUse(names, c.Text), c.InUse) << c.Text;
}

// A new name is what is listed and what the user fields hold: no blanks at
// its ends, one space between its words, at most 20 characters.
TEST(UserNameTest, ANewNameIsTrimmedSingleSpacedAndCutToTheUserFields) {
  // Byte 0xA0 and tab count as blanks, and a mixed run of them becomes one space. Blank-only input
  // gives "". The cut comes before the final trim: 19 letters, a space and "tu" cut at 20 leaves a
  // trailing space, which is then dropped, giving 19 characters. Leading blanks go before the cut,
  // so they cost no letters.
  struct {
    std::string Typed;
    std::string Name;
  } cases[] = {
      {"bob", "bob"},
      {"bob ", "bob"},
      {" bob", "bob"},
      {"  bob   ", "bob"},
      {"\xA0" "bob\t", "bob"},
      {"Mary  Ann", "Mary Ann"},
      {"Mary \xA0 Ann", "Mary Ann"},
      {"", ""},
      {" ", ""},
      {"                    ", ""},
      {"\xA0\t ", ""},
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
      {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrst"},
      // Cut where a space falls: that space goes too.
      {"bob                 xyz", "bob xyz"},
      {"abcdefghijklmnopqrs tu", "abcdefghijklmnopqrs"},
      {"   abcdefghijklmnopqrst   ", "abcdefghijklmnopqrst"},
      {"\xC9lise ", "\xC9lise"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NewUserName(c.Typed), c.Name) << "\"" << c.Typed << "\"";
    // Every result, cut or not, fits the user fields.
    EXPECT_LE(NewUserName(c.Typed).size(), kMaxUserNameLength);
  }
}

// Names that look alike in the list are one name, whichever of them is
// stored: a new name is checked against stored names with blanks too.
TEST(UserNameTest, NamesAlikeButForBlanksOrCaseAreInUse) {
  // The stored names carry blanks themselves, so both sides are normalized before the case-blind
  // compare.
  const Texts names = {"bob", " ann ", "Mary  Ann", "\xC9lise"};
  struct {
    const char* Text;
    bool InUse;
  } cases[] = {{"bob ", true},      {" bob", true},      {" BOB  ", true},     {"bob\xA0", true},
               {"ann", true},       {"ANN", true},       {"mary ann", true},   {" Mary Ann", true},
               {"\xE9LISE ", true}, {"bo b", false},     {"bobby", false},     {"Mary Anne", false},
               {"MaryAnn", false},  {"", false},         {"   ", false}};
  // "bo b" and "MaryAnn" are not in use, so inner spaces are collapsed but never removed or added.
  // Empty and blank-only text matches nothing.
  for (const auto& c : cases) EXPECT_EQ(IsNameInUse(names, c.Text), c.InUse) << "\"" << c.Text << "\"";
}

// ---- the user list in the store ----

class UserListTest : public apptest::UserStoreTest {
 protected:
  TUserList users_;
};

// Slots are numbered from 1 under keys USERn and USERnPASSWORD, and the count is kept as decimal
// text.
TEST_F(UserListTest, AddsUsersInSlotOrderWithTheEmptyPassword) {
  EXPECT_EQ(users_.NumberOfUsers(), 0);
  EXPECT_TRUE(users_.Names().empty());
  users_.AddUser("zoe");
  users_.AddUser("Ann");
  EXPECT_EQ(Get("NumberOfUsers"), "2");
  EXPECT_EQ(Get("USER1"), "zoe");
  EXPECT_EQ(Get("USER2"), "Ann");
  EXPECT_EQ(users_.Names(), (Texts{"zoe", "Ann"}));
  // A new user gets a hashed value of the empty password rather than no value. HasPassword reports
  // false for that and for an unknown name.
  EXPECT_TRUE(IsHashedPasswordValue(Get("USER2PASSWORD")));
  EXPECT_FALSE(users_.HasPassword("Ann"));
  EXPECT_TRUE(users_.CheckPassword("Ann", ""));
  EXPECT_FALSE(users_.CheckPassword("Ann", "x"));
  EXPECT_FALSE(users_.HasPassword("nobody"));
}

TEST_F(UserListTest, PasswordsSetChangedAndRemoved) {
  users_.AddUser("ann");
  users_.AddUser("bob");
  EXPECT_TRUE(users_.SetPassword("bob", "Sup3r Secret!"));
  EXPECT_TRUE(users_.HasPassword("bob"));
  EXPECT_FALSE(users_.HasPassword("ann"));
  EXPECT_TRUE(users_.CheckPassword("bob", "Sup3r Secret!"));
  EXPECT_FALSE(users_.CheckPassword("bob", "sup3r secret!"));
  EXPECT_FALSE(users_.CheckPassword("ann", "Sup3r Secret!"));
  // The store holds neither the password nor its legacy complement.
  std::string store = StoreBytes();
  // The store is searched for the plain password and for its complemented form.
  EXPECT_EQ(store.find("Sup3r"), std::string::npos);
  EXPECT_EQ(store.find(EnDeCode("Sup3r")), std::string::npos);

  EXPECT_TRUE(users_.SetPassword("bob", "other"));
  EXPECT_FALSE(users_.CheckPassword("bob", "Sup3r Secret!"));
  EXPECT_TRUE(users_.CheckPassword("bob", "other"));
  EXPECT_TRUE(users_.SetPassword("bob", ""));
  EXPECT_FALSE(users_.HasPassword("bob"));
  // An unknown name returns false and adds no user.
  EXPECT_FALSE(users_.SetPassword("carl", "x"));
  EXPECT_EQ(Get("NumberOfUsers"), "2");
}

TEST_F(UserListTest, DamagedCountsRaiseTheConversionError) {
  // The count is rejected when it is not a number, negative, past the allowed range at 1001,
  // written in '$' hex form, or blank.
  for (const char* count : {"abc", "-1", "1001", "$10", " "}) {
    Put("NumberOfUsers", count);
    EXPECT_THROW(users_.NumberOfUsers(), EConvertError) << count;
    EXPECT_THROW(users_.AddUser("x"), EConvertError) << count;
  }
  // AddUser throws before it writes any user.
  EXPECT_EQ(Get("USER1"), "<none>");
}

TEST_F(UserListTest, MissingValuesListAsErrorAndOpenWithNothing) {
  Put("NumberOfUsers", "2");
  Put("USER1", "ann");
  // The missing name is listed as "error". The missing password value still counts as a password
  // that no entry, not even "error", opens.
  EXPECT_EQ(users_.Names(), (Texts{"ann", "error"}));
  EXPECT_TRUE(users_.HasPassword("ann"));
  EXPECT_FALSE(users_.CheckPassword("ann", ""));
  EXPECT_FALSE(users_.CheckPassword("ann", "error"));
}

TEST_F(UserListTest, ALegacyValueSignsInOnceAndIsThenStoredHashed) {
  WriteLegacyUsers({{"ann", ""}, {"bob", "Psalm23"}});
  EXPECT_FALSE(users_.HasPassword("ann"));
  EXPECT_TRUE(users_.HasPassword("bob"));
  EXPECT_FALSE(users_.CheckPassword("bob", "psalm23"));
  // A failed check leaves the legacy value as it was.
  EXPECT_EQ(Get("USER2PASSWORD"), EnDeCode("bob2Psalm23"));  // a wrong entry changes nothing
  EXPECT_TRUE(users_.CheckPassword("bob", "Psalm23"));
  // A successful check rewrites the value in hashed form, and the legacy bytes leave the store.
  EXPECT_TRUE(IsHashedPasswordValue(Get("USER2PASSWORD")));
  EXPECT_EQ(StoreBytes().find(EnDeCode("bob2Psalm23")), std::string::npos);
  EXPECT_TRUE(users_.CheckPassword("bob", "Psalm23"));
  EXPECT_FALSE(users_.CheckPassword("bob", "psalm23"));
  EXPECT_TRUE(users_.CheckPassword("ann", ""));
  EXPECT_TRUE(IsHashedPasswordValue(Get("USER1PASSWORD")));
}

// Twelve legacy users u1..u12 whose passwords are p1..p12.
class RemoveUserTest : public UserListTest {
 protected:
  // Twelve users put slots 1 and 10 to 12 on the same leading digit, so a shift crosses from two
  // digits to one.
  void SetUp() override {
    std::vector<std::pair<std::string, std::string>> users;
    for (int n = 1; n <= 12; ++n) users.emplace_back("u" + std::to_string(n), "p" + std::to_string(n));
    WriteLegacyUsers(users);
  }
};

TEST_F(RemoveUserTest, LaterUsersMoveDownAndKeepTheirPasswords) {
  // Removing slot 2 moves slots 3 to 12 down one. Their legacy values carried the old slot digit,
  // so each moved user's value is rewritten hashed.
  ASSERT_TRUE(users_.RemoveUser("u2"));
  EXPECT_EQ(Get("NumberOfUsers"), "11");
  EXPECT_EQ(Get("USER12"), "<none>");
  EXPECT_EQ(Get("USER12PASSWORD"), "<none>");
  Texts expected = {"u1"};
  for (int n = 3; n <= 12; ++n) expected.push_back("u" + std::to_string(n));
  EXPECT_EQ(users_.Names(), expected);
  // User 1 did not move and keeps its legacy value; the others are hashed.
  EXPECT_EQ(Get("USER1PASSWORD"), EnDeCode("u11p1"));
  for (int n = 2; n <= 11; ++n) {
    std::string value = Get("USER" + std::to_string(n) + "PASSWORD");
    EXPECT_TRUE(IsHashedPasswordValue(value)) << n;
    // The value now in slot n belongs to the user who was in slot n + 1.
    EXPECT_TRUE(PasswordMatches(value, "u" + std::to_string(n + 1), n, "p" + std::to_string(n + 1))) << n;
  }
  // u10 was user 10 (digit "1") and is now user 9.
  EXPECT_EQ(Get("USER9"), "u10");
  // u10 now sits in slot 9, and its hashed value still opens with p10.
  EXPECT_TRUE(users_.CheckPassword("u10", "p10"));
  EXPECT_FALSE(users_.CheckPassword("u10", "p9"));
}

TEST_F(RemoveUserTest, TheLastUserOnlyLowersTheCount) {
  std::string before = Get("USER11PASSWORD");
  // Nothing moves, so slot 11's value stays byte for byte, while slot 12's keys go away.
  ASSERT_TRUE(users_.RemoveUser("u12"));
  EXPECT_EQ(Get("NumberOfUsers"), "11");
  EXPECT_EQ(Get("USER12"), "<none>");
  EXPECT_EQ(Get("USER12PASSWORD"), "<none>");
  EXPECT_EQ(Get("USER11PASSWORD"), before);
}

TEST_F(RemoveUserTest, AnUnknownNameChangesNothing) {
  std::string before = StoreBytes();
  // Removal matches the exact name, so "U2" is unknown here even though IsNameInUse ignores case.
  EXPECT_FALSE(users_.RemoveUser("U2"));
  EXPECT_EQ(StoreBytes(), before);
}

TEST_F(UserListTest, AMovedValueThatOpenedWithNothingStillOpensWithNothing) {
  // A missing value, and a legacy value that names another user or slot.
  Put("NumberOfUsers", "4");
  Put("USER1", "ann");
  Put("USER1PASSWORD", HashPassword(""));
  Put("USER2", "Abigail");  // password value missing
  Put("USER3", "carl");
  Put("USER3PASSWORD", EnDeCode("carl2pw"));  // written for slot 2
  Put("USER4", "dora");
  Put("USER4PASSWORD", EnDeCode("ann4"));
  ASSERT_TRUE(users_.RemoveUser("ann"));
  for (const char* name : {"Abigail", "carl", "dora"}) {
    EXPECT_TRUE(users_.HasPassword(name)) << name;
    // The entries include "error" and its tail, so the missing-value mark can't open a moved
    // value.
    for (const char* entry : {"", "pw", "error", "rror"}) EXPECT_FALSE(users_.CheckPassword(name, entry)) << name;
  }
}

// ---- a removed user's items ----

class DeleteUserItemsTest : public apptest::UserStoreTest {};

TEST_F(DeleteUserItemsTest, RemovesEveryItemOfTheUserAndNoOtherWhateverTheFilter) {
  TDataModule1 module;
  module.DataModule1Create();
  // Only items owned by exactly "ann" should go. "Ann" and "anne" differ by case or length, and
  // the other fields vary across the five that match.
  const TItem items[] = {
      {"a1", "ann", false, 1, true, true}, {"a2", "ann", true, 2, false, false}, {"b1", "bob", false, 1, true, true},
      {"a3", "ann", false, 3, true, false}, {"a4", "ann", true, 1, true, true},  {"x1", "Ann", false, 1, true, true},
      {"x2", "anne", false, 1, true, true}, {"a5", "ann", false, 1, true, true},
  };
  for (const TItem& item : items) AppendItem(module.TablePrayers, item);
  module.CurrentUser = "bob";
  // With the filter on, only the current user's items show, so the delete has to reach past the
  // filter.
  module.TablePrayers.SetFiltered(true);

  EXPECT_EQ(DeleteUserItems(module.TablePrayers, "USER_NAME", "ann"), 5);
  // The filter is restored after the delete and the table's controls are enabled again.
  EXPECT_TRUE(module.TablePrayers.Filtered());
  EXPECT_FALSE(module.TablePrayers.ControlsDisabled());
  EXPECT_EQ(Column(module.TablePrayers, "REQUST_TXT"), (Texts{"b1"}));
  module.TablePrayers.SetFiltered(false);
  // Turning the filter off shows that the differently spelled owners survived.
  EXPECT_EQ(Column(module.TablePrayers, "REQUST_TXT"), (Texts{"b1", "x1", "x2"}));
  // A name with no items deletes nothing, returns 0 and leaves the filter off.
  EXPECT_EQ(DeleteUserItems(module.TablePrayers, "USER_NAME", "nobody"), 0);
  EXPECT_FALSE(module.TablePrayers.Filtered());
}

}  // namespace
}  // namespace orisonary
