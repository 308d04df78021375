// Words, result type letters and the sorted dictionary.
#include <gtest/gtest.h>

#include "dbf/ExprWords.h"

using namespace orisonary;

namespace {

// Builds a function of one string argument. The description serves as a tag so the tests can tell
// apart words that share a name.
std::unique_ptr<TExprWord> Word(const char* name, const char* description) {
  return TFunction::Create(name, description, "S", 1, etString, nullptr);
}

// Lists the descriptions in stored order, each followed by a blank.
std::string Order(const TExpressList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) text += list.Item(i)->Description() + " ";
  return text;
}

TEST(ExprWords, TypeLetters) {
  const char* letters = "BIJLFDS";
  // The letter at position i maps to the type value i, so the order of these letters matches the
  // order of the type values.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(TypeFromLetter(letters[i]), i);
  // Only these upper-case letters are known; lower case, other letters, blanks and digits give
  // etUnknown.
  for (char c : std::string("bsXZ -0")) EXPECT_EQ(TypeFromLetter(c), etUnknown) << c;
}

TEST(ExprWords, NamesAreStoredInLowerCaseAndFoundInAnyCase) {
  TExpressList list;
  list.AddSorted(Word("STR", "s"));
  EXPECT_EQ(list.Item(0)->Name(), "str");
  int index = -1;
  for (const char* name : {"str", "Str", "STR", "sTr"}) {
    EXPECT_TRUE(list.SearchKey(name, index)) << name;
    EXPECT_EQ(index, 0);
  }
  // Only the letters a to z fold: other bytes compare by value.
  EXPECT_EQ(CompareWordNames("\xC4", "\xE4") != 0, true);
  EXPECT_LT(CompareWordNames("a_", "ab"), 0);  // '_' (0x5F) before 'b' (0x62)
  // "A" folds to "a" and compares equal, so the longer name sorts after.
  EXPECT_GT(CompareWordNames("A_", "a"), 0);
}

TEST(ExprWords, SearchOnEmptyListLandsOnZero) {
  TExpressList list;
  int index = -1;
  EXPECT_FALSE(list.SearchKey("x", index));
  // The miss reports index 0, the insertion point in an empty list.
  EXPECT_EQ(index, 0);
}

TEST(ExprWords, DuplicatesAreFoundLastAddedFirst) {
  TExpressList list;
  list.AllowDuplicates = true;
  list.AddSorted(Word("upper", "u"));
  list.AddSorted(Word("str", "A"));
  list.AddSorted(Word("abs", "a"));
  list.AddSorted(Word("str", "B"));
  list.AddSorted(Word("str", "C"));
  // Words sort by name, and equal names go newest first: C, B, A.
  EXPECT_EQ(Order(list), "a C B A u ");
  int index = -1;
  ASSERT_TRUE(list.SearchKey("STR", index));
  EXPECT_EQ(list.Item(index)->Description(), "C");
  EXPECT_EQ(list.IndexOfItem(list.Item(3)), 3);
  int missing;
  EXPECT_FALSE(list.SearchKey("sub", missing));
  // "sub" sorts after every "str" and before "upper" at index 4.
  EXPECT_EQ(missing, 4);  // where "sub" belongs
}

TEST(ExprWords, WithoutDuplicatesASecondWordOfANameIsRefused) {
  TExpressList list;
  EXPECT_TRUE(list.AddSorted(Word("str", "A")));
  // The names match case-insensitively, so "STR" counts as a second "str".
  EXPECT_FALSE(list.AddSorted(Word("STR", "B")));
  EXPECT_EQ(Order(list), "A ");
  // The displaced word is handed back to the caller, who now owns it.
  std::unique_ptr<TExprWord> replaced = list.AddOrReplace(Word("Str", "C"));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->Description(), "A");
  EXPECT_EQ(Order(list), "C ");
}

TEST(ExprWords, StringConstantsLoseOnlyMatchingQuotes) {
  struct Case {
    const char* Text;
    const char* Value;
  };
  // Quotes are removed only when the first and last characters are the same quote; a lone quote
  // yields an empty value.
  for (const Case& c : {Case{"'abc'", "abc"}, Case{"\"abc\"", "abc"}, Case{"'abc", "'abc"},
                        Case{"'abc\"", "'abc\""}, Case{"'", ""}, Case{"''", ""}, Case{"abc", "abc"}}) {
    TStringConstant constant(c.Text);
    EXPECT_EQ(constant.ValueAsString(), c.Value) << c.Text;
  }
  TStringConstant named("'ABC'");
  // The name is stored in lower case, while the value keeps the original case.
  EXPECT_EQ(named.Name(), "'abc'");
  EXPECT_EQ(named.ValueAsString(), "ABC");
  EXPECT_THROW(TStringConstant(""), ERangeError);
}

TEST(ExprWords, ConstantsAndVariables) {
  TIntegerConstant seven(7);
  EXPECT_EQ(seven.Name(), "7");
  EXPECT_TRUE(seven.IsPlainOperand());
  EXPECT_FALSE(seven.IsVarying());

  // Empty text reads as 0, but text with trailing characters is refused.
  EXPECT_EQ(TFloatConstant("x", "").Value().Float, 0.0);
  EXPECT_EQ(TFloatConstant("x", "2.5").Value().Float, 2.5);
  EXPECT_THROW(TFloatConstant("x", "2.5x"), EParserException);

  const char* text = "abcdef";
  // A length of 3 cuts the text to three characters, -1 reads up to the string's end, and 0 reads
  // nothing.
  TStringVariable fixed("v", &text, 3);
  TStringVariable open("w", &text, -1);
  TStringVariable none("z", &text, 0);
  TExprValue v;
  fixed.ReadValue(v);
  EXPECT_EQ(v.Text, "abc");
  open.ReadValue(v);
  EXPECT_EQ(v.Text, "abcdef");
  none.ReadValue(v);
  EXPECT_EQ(v.Text, "");
  EXPECT_EQ(fixed.FixedLength(), 3);
  EXPECT_TRUE(fixed.IsVarying());

  int16_t small = -3;
  TSmallIntVariable smallVar("s", &small);
  smallVar.ReadValue(v);
  EXPECT_EQ(v.Type, etSmallInt);
  EXPECT_EQ(v.Integer, -3);
  // The variable reads through its pointer on every ReadValue, so the new value shows without
  // re-creating it.
  small = 9;
  smallVar.ReadValue(v);
  EXPECT_EQ(v.Integer, 9);
}

TEST(ExprWords, FunctionsTakeAtMostSixArguments) {
  // Passing -1 as the minimum makes all six arguments required, while "FII" with 1 leaves two of
  // its three optional.
  auto six = TFunction::Create("f", "", "SSSSSS", -1, etString, nullptr);
  EXPECT_EQ(six->MinFunctionArg(), 6);
  EXPECT_EQ(six->MaxFunctionArg(), 6);
  try {
    // Seven type letters exceed the limit of six.
    TFunction::Create("f", "", "SSSSSSS", 1, etString, nullptr);
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_STREQ(e.what(), "Too many arguments");
  }
  auto plus = TFunction::CreateOper("+", "FF", etFloat, nullptr, 40);
  EXPECT_TRUE(plus->IsOperator());
  EXPECT_EQ(plus->MinFunctionArg(), 2);
  EXPECT_EQ(PrecedenceOf(*plus), 40);
  auto str = TFunction::Create("str", "", "FII", 1, etString, nullptr);
  EXPECT_FALSE(str->IsOperator());
  // Plain functions report precedence 0; operators carry the number given to CreateOper.
  EXPECT_EQ(PrecedenceOf(*str), 0);
  EXPECT_EQ(str->MinFunctionArg(), 1);
}

}  // namespace
