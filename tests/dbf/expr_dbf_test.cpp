// dBase key expressions over a small table: values, overloads, result
// lengths from a blank record, and the exact failure texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dbf/DbfFunctions.h"
#include "dbf/DbfParser.h"
#include "expr_test_table.h"

using namespace orisonary;
using orisonary::expr_test::TestTable;

namespace {

// Each entry gives name, type letter, width and decimals. The N fields of width 6, 4 and 12 and
// the one with decimals come back as different numeric result types.
TestTable MakeTable() {
  return TestTable({{"NAME", 'C', 10, 0},
                    {"CITY", 'C', 8, 0},
                    {"BORN", 'D', 8, 0},
                    {"X", 'N', 6, 0},
                    {"S", 'N', 4, 0},
                    {"F", 'N', 10, 5},
                    {"BIG", 'N', 12, 0},
                    {"OK", 'L', 1, 0},
                    {"ID", 'I', 4, 0},
                    {"NOTES", 'M', 10, 0}});
}

// Field texts in declaration order, with numbers right-aligned the way N fields are stored.
std::vector<uint8_t> FirstRecord(const TestTable& t) {
  return t.Record({"Smith", "Boston", "19800315", "    -5", "  12", "   3.14159", "123456789012",
                   "T", "7", "0000000001"});
}

// The value as text: S values as they are, numbers and dates in decimal.
std::string Show(const TExprValue& v) {
  // Dates and floats both print from Float, so a date shows as its day number. %.10g keeps up to
  // ten significant digits, so 3.14159 and 4.64159 show unchanged.
  char buffer[64];
  switch (v.Type) {
    case etString: return v.Text;
    case etBoolean: return v.Boolean ? "T" : "F";
    case etFloat:
    case etDateTime: std::snprintf(buffer, sizeof buffer, "%.10g", v.Float); return buffer;
    case etInteger:
    case etSmallInt:
    case etLargeInt: return std::to_string(v.Integer);
    default: return "?";
  }
}

struct Case {
  const char* Expression;
  const char* Expected;  // the value shown, or the failure text
};

class DbfExpression : public ::testing::Test {
 protected:
  // table_ must be declared before parser_, which keeps a pointer to it. record_ is built from
  // table_'s layout.
  DbfExpression() : table_(MakeTable()), parser_(&table_), record_(FirstRecord(table_)) {}

  // The value for the first record, or "error: " + the failure text.
  std::string Evaluate(const char* expression) {
    // Parser failures get the "error: " prefix and table-side failures get "file error: ". Any
    // other exception escapes and fails the test.
    try {
      parser_.ParseExpression(expression, true);
      return Show(parser_.ExtractFromBuffer(record_.data()));
    } catch (const EParserException& e) {
      return std::string("error: ") + e.what();
    } catch (const EDbfFile& e) {
      return std::string("file error: ") + e.what();
    }
  }

  void RunCases(const std::vector<Case>& cases) {
    // The expression is streamed into the failure message, so the failing case is named.
    for (const Case& c : cases) EXPECT_EQ(Evaluate(c.Expression), c.Expected) << c.Expression;
  }

  TestTable table_;
  TDbfParser parser_;
  std::vector<uint8_t> record_;
};

TEST_F(DbfExpression, FieldsAndTextFunctions) {
  // SUBSTR counts from 1 on the 10-wide "Smith     ". Start 3 with length 4 gives "ith ". Start 7
  // with length 4 still fits, since it ends at 10. Start 8 would end at 11, past the field, so it
  // gives empty.
  RunCases({
      {"NAME", "Smith     "},
      {"UPPER(NAME)", "SMITH     "},
      {"upper(name)", "SMITH     "},
      {"Upper(Name)", "SMITH     "},
      {"UPPERCASE(NAME)", "SMITH     "},
      {"LOWER(CITY)", "boston  "},
      {"LOWERCASE(NAME)", "smith     "},
      {"upper name", "SMITH     "},  // a function without brackets takes the next token
      {"((NAME))", "Smith     "},
      {"NAME + DTOS(BORN)", "Smith     19800315"},
      {"NAME + CITY + 'x'", "Smith     Boston  x"},
      {"'ab' + NAME", "abSmith     "},
      {"\"q\" + 'r'", "qr"},
      {"SUBSTR(NAME, 3, 4)", "ith "},
      {"SUBSTR(NAME, 8, 4)", ""},  // would reach past the end: empty, not "th "
      {"SUBSTR(NAME, 7, 4)", "    "},
      {"SUBSTR(NAME, 0, 2)", ""},
      {"SUBSTR(NAME, 1, 0)", ""},
      {"SUBSTR(UPPER(NAME), 1, 3)", "SMI"},
      {"X", "-5"},
      {"S", "12"},
      {"F", "3.14159"},
      {"BIG", "123456789012"},
      {"OK", "T"},
      {"ID", "7"},
      {"F + 1.5", "4.64159"},
      {"1.5", "1.5"},
      {".5 + 1.0", "1.5"},
      {"$1F", "31"},
      {"$1f", "31"},
  });
}

// The integer forms pad with zeros after the sign, so -5 at width 4 gives "-005". The float forms
// pad with spaces. With decimals, the integer form is width plus a point plus the decimals, so
// STR(X, 4, 2) is 7 characters long.
TEST_F(DbfExpression, StrOverloadsAndLayouts) {
  RunCases({
      {"STR(X)", "5"},  // the integer form without width has no sign
      {"STR(X, 4)", "-005"},
      {"STR(X, 4, 2)", "-005.00"},
      {"STR(S, 3)", "012"},
      {"STR(ID, 3)", "007"},
      {"STR(12345, 5)", "12345"},
      {"STR($1F)", "31"},
      {"STR(F)", "3"},
      {"STR(F, 8, 2)", "    3.14"},
      {"STR(F, 2, 2)", "3."},  // decimals that do not fit are cut
      {"STR(F, 10, 7)", " 3.1415900"},
      {"STR(2.5)", "3"},       // half away from zero
      {"STR(3.5)", "4"},
      {"STR(0.125, 5, 2)", " 0.13"},
      {"STR(2.675, 4, 2)", "2.67"},  // the double lies below 2.675
      {"STR(1.005, 4, 2)", "1.00"},
      {"STR(0.5)", "1"},
      {"STR(0.49999999999999994)", "0"},
      {"STR(999.96, 6, 1)", "1000.0"},
      {"STR(0.001, 5, 2)", " 0.00"},
      {"STR(12345678901234567890.0, 25)", "     12345678901234567200"},  // 18 significant digits
      {"STR(123456789.0)", "123456789"},
  });
}

// The asterisks fill the whole result length. STR(12345, 3, 2) gives 3 + 1 + 2 = 6 stars. Rounding
// happens before the fit check, so 999.96 at one decimal becomes 1000.0, and its "1000." cut to
// width 5 still counts as fitting.
TEST_F(DbfExpression, StrFillsWithAsterisksWhenTheNumberDoesNotFit) {
  RunCases({
      {"STR(12345, 3)", "***"},
      {"STR(12345, 3, 2)", "******"},
      {"STR(X, 1)", "*"},  // -5 needs two characters
      {"STR(X, 2)", "-5"},
      {"STR(123456.7, 4)", "****"},
      {"STR(123456.7, 6)", "123457"},
      {"STR(999.96, 5, 1)", "1000."},
      {"STR(1000000000000000000000.0)", "******************"},
      {"STR(F, 0)", ""},
  });
}

// 255 is the widest width accepted, and the limit holds for decimals too.
TEST_F(DbfExpression, StrRejectsWidthsNoKeyCanHold) {
  EXPECT_EQ(Evaluate("STR(F, 256)"), "error: STR width or decimals out of range");
  EXPECT_EQ(Evaluate("STR(X, 4, 300)"), "error: STR width or decimals out of range");
  EXPECT_EQ(Evaluate("STR(F, 255)").size(), 255u);
  // A width read from a field is checked per record.
  parser_.ParseExpression("STR(F, X)", true);
  EXPECT_EQ(parser_.ResultLength(), 0);  // the blank record has X = 0
  EXPECT_THROW(parser_.ExtractFromBuffer(record_.data()), EParserException);
}

// Each case needs all arguments to match some overload. Otherwise the message reports how the last
// candidate failed.
TEST_F(DbfExpression, OverloadsAndTypeMismatches) {
  RunCases({
      {"NAME + 5", "error: Argument type mismatch"},
      {"STR(BIG)", "error: Argument type mismatch"},
      // The overload tried last decides the message: "+" SS stops at X.
      {"X + 1", "error: Function or operand has too few arguments"},
      {"STR(NAME)", "error: Argument type mismatch"},
      {"STR(F, 'a')", "error: Argument type mismatch"},
      {"DTOS(NAME)", "error: Argument type mismatch"},
      // A mismatch in the first argument of a three-argument function counts
      // as too few: checking stops at it.
      {"SUBSTR(5, 1, 2)", "error: Function or operand has too few arguments"},
      {"SUBSTR(NAME, 1)", "error: Function or operand has too few arguments"},
      {"STR", "error: Function or operand has too few arguments"},
      {"NAME +", "error: Function or operand has too few arguments"},
      {"+ NAME", "error: Function or operand has too few arguments"},
      {"STR(F, 1, 2, 3)", "error: Function or operand has too many arguments"},
      {"UPPER(NAME, CITY)", "error: Function or operand has too many arguments"},
  });
}

// Messages quote the tokens in lower case even when the input is upper case. A literal without a
// point goes through integer parsing, so "1e5" fails as an integer. Literals with a point go
// through float parsing, which also refuses an overflowing exponent.
TEST_F(DbfExpression, MalformedTextsGiveTheirMessages) {
  RunCases({
      {"NAME CITY", "error: Missing operator between 'name' and 'city'"},
      {"'it''s'", "error: Missing operator between ''it'' and ''s''"},
      {"(NAME)(CITY)", "error: Missing operator between )("},
      {"(NAME) CITY", "error: Missing operator between ) and constant/variable"},
      {"NAME (CITY)", "error: Missing operator between constant/variable and ("},
      {"STR()", "error: Empty brackets ()"},
      {"NAME + (", "error: Unequal brackets"},
      {"(NAME", "error: Unequal brackets"},
      {"NAME)", "error: Unequal brackets"},
      {")NAME + CITY(", "error: Unequal brackets"},
      {"1,5", "error: Operand/function missing"},
      {"1e5", "error: '1e5' is not a valid integer value"},
      {"99999999999", "error: '99999999999' is not a valid integer value"},
      {"$FFFFFFFFF", "error: '$FFFFFFFFF' is not a valid integer value"},
      {".", "error: '.' is not a valid floating point value"},
      {"1.5e", "error: '1.5e' is not a valid floating point value"},
      {"1.0e999", "error: '1.0e999' is not a valid floating point value"},
      {",", "error: Operand/function missing"},
  });
}

TEST_F(DbfExpression, UnknownNamesAndUnusableFields) {
  // "-" is not an operator here, so it is looked up as a field name. M fields cannot be used in a
  // key at all.
  RunCases({
      {"AGE", "file error: Index based on unknown field \"AGE\""},
      {"NAME - CITY", "file error: Index based on unknown field \"-\""},
      {"$xyz", "file error: Index based on unknown field \"$xyz\""},
      {"UPPER(notes)", "file error: Field \"notes\" is an invalid field type to base index on"},
  });
}

// Tokens that no operator joins used to be dropped silently, and a comma at
// the top level replaced the last argument.
TEST_F(DbfExpression, UnjoinedTokensAreErrors) {
  // Juxtaposed terms and top-level commas never yield a value: each case must fail.
  RunCases({
      {"CITY UPPER(NAME)", "error: Missing operator between 'city' and 'upper'"},
      {"'x' UPPER(NAME)", "error: Missing operator between ''x'' and 'upper'"},
      {"UPPER(NAME) UPPER(CITY)", "error: Missing operator between ')' and 'upper'"},
      {"UPPER NAME UPPER CITY", "error: Missing operator between 'name' and 'upper'"},
      {"UPPER(NAME), CITY", "error: Operand/function missing"},
      {"UPPER NAME, CITY", "error: Operand/function missing"},
      {"NAME + CITY, NAME", "error: Operand/function missing"},
      {"UPPER UPPER(NAME)", "error: Operand/function missing"},
  });
}

TEST_F(DbfExpression, UnterminatedStringIsAnError) {
  // The closing quote must match the opening one, so "abc' is unterminated.
  RunCases({
      {"'abc", "error: Unterminated string constant"},
      {"NAME + 'abc", "error: Unterminated string constant"},
      {"\"abc'", "error: Unterminated string constant"},
      {"'", "error: Unterminated string constant"},
  });
}

TEST_F(DbfExpression, EmptyAndSurplusArguments) {
  // Any count above the largest overload gives the same message, however far past it.
  RunCases({
      {"SUBSTR(NAME,,2)", "error: Operand/function missing"},
      {"STR(F,)", "error: Operand/function missing"},
      {"STR(,F)", "error: Operand/function missing"},
      {"STR(F, (), 2)", "error: Empty brackets ()"},
      {"STR(F,1,2,3,4,5)", "error: Function or operand has too many arguments"},
      {"STR(F,1,2,3,4,5,6)", "error: Function or operand has too many arguments"},
      {"STR(F,1,2,3,4,5,6,7,8,9)", "error: Function or operand has too many arguments"},
  });
}

TEST_F(DbfExpression, ResultTypesAndLengths) {
  struct LengthCase {
    const char* Expression;
    TExpressionType Type;
    int Length;
  };
  // Numeric results report their binary size rather than the field width. N 6 gives Integer 4, N 4
  // gives SmallInt 2, N 12 gives LargeInt 8, and N with decimals gives Float 8. A string
  // constant's length is its own length.
  const LengthCase cases[] = {
      {"UPPER(NAME)", etString, 10},      {"NAME + DTOS(BORN)", etString, 18},
      {"STR(X, 4, 2)", etString, 7},      {"STR(F, 8, 2)", etString, 8},
      {"SUBSTR(NAME, 8, 4)", etString, 0}, {"STR(X)", etString, 1},
      {"X", etInteger, 4},                {"S", etSmallInt, 2},
      {"BIG", etLargeInt, 8},             {"F", etFloat, 8},
      {"BORN", etDateTime, 8},            {"OK", etBoolean, 1},
      {"F + 2.0", etFloat, 8},            {"'abc'", etString, 3},
  };
  for (const LengthCase& c : cases) {
    parser_.ParseExpression(c.Expression, true);
    EXPECT_EQ(parser_.ExpressionResultType(), c.Type) << c.Expression;
    EXPECT_EQ(parser_.ResultLength(), c.Length) << c.Expression;
    // The text is kept exactly as given, case included.
    EXPECT_EQ(parser_.ExpressionText(), c.Expression);
  }
}

TEST_F(DbfExpression, NullDateGivesTheDayOfValueZero) {
  parser_.ParseExpression("DTOS(BORN)", true);
  std::vector<uint8_t> blank = table_.Record({});
  // A blank D field reads as day value 0, which DTOS shows as this date.
  EXPECT_EQ(parser_.ExtractFromBuffer(blank.data()).Text, "18991230");
  parser_.ParseExpression("STR(ID, 3)", true);  // an empty I field reads as 0
  EXPECT_EQ(parser_.ExtractFromBuffer(blank.data()).Text, "000");
}

// Nothing is cached between calls: each extract reads only the buffer passed in. 42 in STR(X, 3)
// gives "042".
TEST_F(DbfExpression, EachRecordIsReadAnew) {
  parser_.ParseExpression("UPPER(NAME) + STR(X, 3)", true);
  std::vector<uint8_t> second = table_.Record({"jones", "", "", "    42"});
  EXPECT_EQ(parser_.ExtractFromBuffer(record_.data()).Text, "SMITH     -05");
  EXPECT_EQ(parser_.ExtractFromBuffer(second.data()).Text, "JONES     042");
  EXPECT_EQ(parser_.ExtractFromBuffer(record_.data()).Text, "SMITH     -05");
}

TEST_F(DbfExpression, SingleFieldKeys) {
  // With false only a bare field name is accepted. IsExpression stays false, and the value is the
  // field read directly.
  parser_.ParseExpression("NAME", false);
  EXPECT_FALSE(parser_.IsExpression());
  EXPECT_EQ(parser_.ExpressionResultType(), etString);
  EXPECT_EQ(parser_.ResultLength(), 10);
  EXPECT_EQ(parser_.ExtractFromBuffer(record_.data()).Text, "Smith     ");

  parser_.ParseExpression("born", false);
  EXPECT_EQ(parser_.ExpressionResultType(), etDateTime);
  EXPECT_EQ(parser_.ResultLength(), 8);
  // A date field extracts as its day number in Float, the same value EncodeDate gives.
  EXPECT_EQ(parser_.ExtractFromBuffer(record_.data()).Float, EncodeDate(1980, 3, 15));

  // A function is refused in single-field mode, and the refusal leaves no expression behind.
  EXPECT_THROW(parser_.ParseExpression("UPPER(NAME)", false), EDbfFile);
  EXPECT_FALSE(parser_.HasExpression());
}

TEST_F(DbfExpression, ClearingRemovesTheFieldWords) {
  // Output slot for SearchKey, unused here.
  int index;
  // Each field named in the text is added to the parser's word list and counted. ClearExpression
  // removes those words and resets the text and result type.
  parser_.ParseExpression("name + CITY", true);
  EXPECT_EQ(parser_.FieldVarCount(), 2);
  EXPECT_TRUE(parser_.Words().SearchKey("NAME", index));
  parser_.ClearExpression();
  EXPECT_EQ(parser_.FieldVarCount(), 0);
  EXPECT_FALSE(parser_.Words().SearchKey("name", index));
  EXPECT_FALSE(parser_.Words().SearchKey("city", index));
  EXPECT_EQ(parser_.ExpressionText(), "");
  EXPECT_EQ(parser_.ExpressionResultType(), etUnknown);

  // A failed compile holds no expression; fields bound on the way stay
  // bound until the next clear.
  EXPECT_THROW(parser_.ParseExpression("NAME + 5", true), EParserException);
  EXPECT_FALSE(parser_.HasExpression());
  EXPECT_EQ(parser_.FieldVarCount(), 1);
  // A new parse starts from a cleared state. NAME is gone and only CITY is counted.
  parser_.ParseExpression("CITY", true);
  EXPECT_EQ(parser_.FieldVarCount(), 1);
  EXPECT_FALSE(parser_.Words().SearchKey("name", index));
}

TEST_F(DbfExpression, ConstantPartsAreFolded) {
  parser_.ParseExpression("'ab' + 'cd'", true);
  // Two constants and their concatenation collapse into a single stored value.
  EXPECT_EQ(parser_.StepCount(), 1);
  EXPECT_EQ(Show(parser_.ExtractFromBuffer(record_.data())), "abcd");
  parser_.ParseExpression("UPPER('ab') + NAME", true);
  EXPECT_EQ(parser_.StepCount(), 3);  // folded constant, NAME, concatenation
  EXPECT_EQ(Show(parser_.ExtractFromBuffer(record_.data())), "ABSmith     ");
  // Every part is constant, so the whole text folds to one step. SUBSTR past the end folds to
  // empty, and UPPER keeps the quote character.
  parser_.ParseExpression("STR(5) + SUBSTR('abc', 5, 1) + UPPER('\"q\"')", true);
  EXPECT_EQ(parser_.StepCount(), 1);
  EXPECT_EQ(Show(parser_.ExtractFromBuffer(record_.data())), "5\"Q\"");  // values kept exactly
  parser_.ParseExpression("1.5 + 2.0", true);
  EXPECT_EQ(parser_.StepCount(), 1);
  EXPECT_EQ(parser_.ExtractFromBuffer(record_.data()).Float, 3.5);

  // With folding off, "'ab' + 'cd'" keeps its three steps: two constants and the concatenation.
  parser_.Optimize = false;
  parser_.ParseExpression("'ab' + 'cd'", true);
  EXPECT_EQ(parser_.StepCount(), 3);
  EXPECT_EQ(Show(parser_.ExtractFromBuffer(record_.data())), "abcd");
}

TEST_F(DbfExpression, WithoutTableEveryNameIsUnknown) {
  // Without a table every name is unknown, but constant-only texts still compile. SetTableFile
  // binds a table afterwards.
  TDbfParser unbound(nullptr);
  EXPECT_THROW(unbound.ParseExpression("NAME", true), EDbfFile);
  unbound.ParseExpression("UPPER('abc')", true);
  EXPECT_EQ(unbound.ResultLength(), 3);
  unbound.SetTableFile(&table_);
  unbound.ParseExpression("NAME", true);
  EXPECT_EQ(unbound.ResultLength(), 10);
}

TEST_F(DbfExpression, EmptyTextCompilesNothing) {
  // Whitespace alone leaves the parser without an expression rather than raising.
  parser_.ParseExpression("   ", true);
  EXPECT_FALSE(parser_.HasExpression());
  EXPECT_EQ(parser_.ExpressionResultType(), etUnknown);
}

TEST_F(DbfExpression, FieldsOutsideTheRecordAreRefused) {
  struct Broken : TestTable {
    using TestTable::TestTable;
    // RecordSize is 5 bytes but NAME is 10 wide, so reading the field would run past the record.
    int RecordSize() const override { return 5; }  // shorter than its fields
  } broken({{"NAME", 'C', 10, 0}});
  TDbfParser parser(&broken);
  EXPECT_THROW(parser.ParseExpression("NAME", true), EDbfFile);
}

TEST_F(DbfExpression, NestingIsBounded) {
  // A hundred nested calls stay within the depth limit, while 5000 exceed it. Plain brackets do
  // not count toward the limit. A chain of 5000 "+" operators does count, since each operator
  // nests the previous result.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "UPPER(";
  deep += "NAME";
  deep += std::string(100, ')');
  EXPECT_EQ(Evaluate(deep.c_str()), "SMITH     ");
  std::string deeper;
  for (int i = 0; i < 5000; ++i) deeper += "UPPER(";
  deeper += "NAME";
  deeper += std::string(5000, ')');
  EXPECT_EQ(Evaluate(deeper.c_str()), "error: Expression nested too deeply");
  std::string brackets = std::string(5000, '(') + "NAME" + std::string(5000, ')');
  EXPECT_EQ(Evaluate(brackets.c_str()), "Smith     ");
  std::string chain = "NAME";
  for (int i = 0; i < 5000; ++i) chain += "+NAME";
  EXPECT_EQ(Evaluate(chain.c_str()), "error: Expression nested too deeply");
}

}  // namespace

namespace {

TEST(DbfStrFormatting, FixedPointRoundsHalfAwayFromZeroAtEighteenDigits) {
  using orisonary::dbf_functions::FormatFloatFixed;
  struct Case {
    double Value;
    int Decimals;
    const char* Text;
  };
  // Values are rounded to 18 significant digits, halves away from zero, and any digit past the
  // 18th prints as 0. For example, 0.1 at 20 decimals keeps 0.100000000000000006 and pads with
  // zeros. 0.9536762237548828125 has 19 digits, so its trailing 5 rounds ...812 up to ...813. 9.96
  // at one decimal carries into a new digit and gives 10.0.
  const Case cases[] = {
      {0.0, 0, "0"},
      {0.0, 2, "0.00"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.5, 0, "1"},
      {1.5, 0, "2"},
      {0.125, 2, "0.13"},
      {-0.125, 2, "-0.13"},
      {2.675, 2, "2.67"},  // the double lies below the half
      {-0.001, 2, "0.00"},  // no sign on a zero result
      {9.96, 1, "10.0"},
      {0.06, 0, "0"},
      {0.6, 0, "1"},
      {0.1, 20, "0.10000000000000000600"},  // digits past the 18th are zeros
      // An exact half at the 18th digit: 0.9536762237548828125.
      {500001.0 / 524288.0, 18, "0.953676223754882813"},
      {123456789012345678.0, 0, "123456789012345680"},
      {1e20, 0, "100000000000000000000"},
      {5e-324, 3, "0.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloatFixed(c.Value, c.Decimals), c.Text) << c.Value;
}

}  // namespace
