/*
 * Tests the filter expression engine and the mask matcher its LIKE operator uses. Each check
 * builds a TvyrFilterExpr from filter text, the shared TestTable schema and options. Construction
 * parses the text, resolves every field name through FindField and converts constants, so parse
 * and conversion errors are thrown there. Accepts and Evaluate then read values from a Row by the
 * resolved index, and function-name, parameter and arithmetic errors appear only at that point.
 * The Mask tests call MatchesMask and TMask directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Masks.h"
#include "platform/SysStrings.h"
#include "store/vyrFilterExpr.h"

using namespace orisonary;

namespace {

// A record of fixed fields, looked up by name without regard to case.
class TestTable : public TFilterSchema {
 public:
  // The order of the Add calls sets each field's index, 0 to 9, and Row::FieldValue's name table
  // must follow the same order. "First Name" can only be reached with brackets, "AND" checks that
  // a bracketed keyword is read as a field, and CURSOR's Unknown type is there to be refused.
  TestTable() {
    Add("NAME", TFilterFieldType::String);
    Add("AGE", TFilterFieldType::Integer);
    Add("PRICE", TFilterFieldType::Float);
    Add("ACTIVE", TFilterFieldType::Boolean);
    Add("BORN", TFilterFieldType::Date);
    Add("STAMP", TFilterFieldType::DateTime);
    Add("NOTES", TFilterFieldType::Blob);
    Add("First Name", TFilterFieldType::String);
    Add("CURSOR", TFilterFieldType::Unknown);
    Add("AND", TFilterFieldType::String);
  }
  // Scans linearly and returns the first name that SameText accepts, so "name" resolves to NAME.
  // Returning false is what produces the "Field ... not found" parse error.
  bool FindField(std::string_view name, TFilterField& field) const override {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (SameText(fields_[i].first, name)) {
        field.Index = static_cast<int>(i);
        field.Type = fields_[i].second;
        return true;
      }
    }
    return false;
  }

 private:
  // Appending keeps the order of declaration, and the position in fields_ becomes the index that
  // FindField reports.
  void Add(const char* name, TFilterFieldType type) { fields_.emplace_back(name, type); }
  std::vector<std::pair<std::string, TFilterFieldType>> fields_;
};

// A record whose values are keyed by field name. Any field missing from the map reads as Null,
// which is how Bert's PRICE, BORN and STAMP exercise the null rules.
class Row : public TFilterRecord {
 public:
  explicit Row(std::map<std::string, Variant> values) : values_(std::move(values)) {}
  Variant FieldValue(int index) const override {
    // Maps an index back to a name, so it must list the names in TestTable's Add order.
    static const char* kNames[] = {"NAME", "AGE", "PRICE", "ACTIVE", "BORN", "STAMP", "NOTES", "First Name", "CURSOR", "AND"};
    // std::map lookup is exact and case-sensitive, so map keys must be spelled exactly as in
    // kNames, for example "First Name".
    auto it = values_.find(kNames[index]);
    return it == values_.end() ? Variant::Null() : it->second;
  }

 private:
  std::map<std::string, Variant> values_;
};

// Built once on first use and shared by every expression. FindField is const, so sharing the table
// leaves it unchanged.
const TestTable& Table() {
  static TestTable table;
  return table;
}

// The values are chosen to fit the cases. AGE 34 gives AGE / 4 = 8.5 and AGE * 2 - 1 = 67. STAMP
// is 13:45:30 on a leap day, and CURSOR is left unset.
Row Anna() {
  return Row({{"NAME", Variant("Anna")},
              {"AGE", Variant(34)},
              {"PRICE", Variant(12.5)},
              {"ACTIVE", Variant(true)},
              {"BORN", Variant::FromDateTime(EncodeDate(1990, 3, 15))},
              {"STAMP", Variant::FromDateTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 0))},
              {"NOTES", Variant("it's a note")},
              {"First Name", Variant("Anderson")},
              {"AND", Variant("x")}});
}

Row Bert() {
  return Row({{"NAME", Variant("Bert")}, {"AGE", Variant(2)}, {"ACTIVE", Variant(false)}});  // the rest null
}

// A new expression is parsed on every call, so parse and conversion errors are thrown from this
// function.
bool Accepts(const std::string& filter, const TFilterRecord& record, TFilterExprOptions options = {}) {
  TvyrFilterExpr expr(filter, Table(), std::move(options));
  return expr.Accepts(record);
}

// Returns the raw Variant without converting it to a truth value. This lets tests compare texts,
// numbers and nulls directly.
Variant Value(const std::string& filter, const TFilterRecord& record) {
  return TvyrFilterExpr(filter, Table(), {}).Evaluate(record);
}

// The expected Accepts result for each of the two standard records.
struct Case {
  const char* filter;
  bool anna;
  bool bert;
};

}  // namespace

TEST(FilterExpr, AcceptsRecordsAsTheLanguageSays) {
  const Case cases[] = {
      {"NAME = 'Anna'", true, false},
      {"name = 'Anna'", true, false},
      {"NAME <> 'Anna'", false, true},
      {"NAME LIKE 'A*'", true, false},
      {"NAME LIKE 'a*'", true, false},  // the mask matcher ignores case
      {"NAME LIKE '?er?'", false, true},
      {"NAME LIKE '[AB]*'", true, true},
      {"NAME LIKE '[!A]*'", false, true},
      {"NAME NOT LIKE 'A*'", false, true},
      {"NOTES LIKE '*note'", true, false},
      {"NOT (AGE = 34)", false, true},
      {"NOT AGE = 34", false, true},
      {"AGE > 2", true, false},
      {"AGE >= 2 AND AGE <= 34", true, true},
      {"AGE < 3 OR NAME = 'Anna'", true, true},
      {"AGE = 30 + 4", true, false},
      {"1 - 2 - 3 = -4 AND 2 * 3 + 4 * 5 = 26 AND 8 / 2 / 2 = 2 AND 2 * (3 + 4) = 14", true, true},
      {"ACTIVE OR AGE = 2 OR NAME = 'x'", true, true},
      {"ACTIVE AND AGE = 34 AND NAME = 'Anna'", true, false},
      {"AGE * 2 - 1 = 67", true, false},
      {"AGE / 4 = 8.5", true, false},
      {"-AGE = -34", true, false},
      {"AGE IN (1, 2, 3)", false, true},
      {"AGE IN (34)", true, false},
      {"AGE NOT IN (34)", false, true},
      {"NAME IN ('Bert', 'Carl')", false, true},
      {"AGE = '34'", true, false},  // text constant converted to the field's type
      // Any comparison with a null field is False, also its negation.
      {"PRICE > 0", true, false},
      {"PRICE <= 0", false, false},
      {"PRICE <> 1", true, false},
      {"NOT (PRICE = 1)", true, true},
      {"PRICE IS NULL", false, true},
      {"PRICE IS NOT NULL", true, false},
      {"PRICE = NULL", false, true},
      {"PRICE <> NULL", true, false},
      {"PRICE + 1 > 0", true, false},  // arithmetic with a null is null
      {"ACTIVE", true, false},
      {"NOT ACTIVE", false, true},
      {"ACTIVE = TRUE", true, false},
      {"ACTIVE = 'False'", false, true},
      {"ACTIVE AND AGE > 30", true, false},
      // Dates: constants in the short date format or as yyyy-mm-dd.
      {"BORN = '3/15/1990'", true, false},
      {"BORN > '1990-01-01'", true, false},
      {"BORN < '1990-01-01'", false, false},
      {"YEAR(BORN) = 1990 AND MONTH(BORN) = 3 AND DAY(BORN) = 15", true, false},
      {"YEAR(BORN) = YEAR(BORN)", true, false},  // blank YEAR is Null, so False
      {"HOUR(STAMP) = 13 AND MINUTE(STAMP) = 45 AND SECOND(STAMP) = 30", true, false},
      {"STAMP >= '2/29/2024 1:00 PM'", true, false},
      {"DATE(STAMP) = DATE('29.02.2024', 'dd.mm.yyyy')", true, false},
      {"TIME(STAMP) > 0.5", true, false},
      {"GETDATE() > BORN", true, false},
      // Functions.
      {"UPPER(NAME) = 'ANNA'", true, false},
      {"LOWER(NAME) = 'bert'", false, true},
      {"SUBSTRING([First Name], 2, 3) = 'nde'", true, false},
      {"SUBSTRING([First Name], 3) = 'derson'", true, false},
      {"TRIM('  x ') = 'x' AND TRIMLEFT(' x ') = 'x ' AND TRIMRIGHT(' x ') = ' x'", true, true},
      // Names and quoting.
      {"[First Name] = 'Anderson'", true, false},
      {"NOTES = 'it''s a note'", true, false},
      {"[AND] = 'x'", true, false},
      {"NAME = 'Ann'", false, false},
      {"NAME = 'Ann*'", true, false},  // a trailing '*' is a prefix match
      {"NAME = '*'", true, true},
      {"NAME <> 'Ann*'", false, true},
      {"(AGE = 2) OR ((AGE = 34) AND (NAME = 'Anna'))", true, true},
      {"AGE = 34 OR AGE = 2 AND NAME = 'Anna'", true, false},  // AND binds tighter
      {"1.5e1 = 15", true, true},
  };
  Row anna = Anna(), bert = Bert();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Precedence example: in "AGE = 34 OR AGE = 2 AND NAME = 'Anna'", Bert's AGE = 2 AND NAME =
    // 'Anna' is false and AGE = 34 is false, so he is rejected. For Anna the first alternative
    // already holds.
    EXPECT_EQ(Accepts(c.filter, anna), c.anna);
    EXPECT_EQ(Accepts(c.filter, bert), c.bert);
  }
}

TEST(FilterExpr, OptionsChangeTextEquality) {
  Row anna = Anna();
  TFilterExprOptions caseless;
  // CaseInsensitive folds case for =, <> and the trailing-'*' prefix match. That is why <> against
  // 'aNNa' is false for Anna.
  caseless.CaseInsensitive = true;
  EXPECT_FALSE(Accepts("NAME = 'ANNA'", anna));
  EXPECT_TRUE(Accepts("NAME = 'ANNA'", anna, caseless));
  EXPECT_TRUE(Accepts("NAME = 'an*'", anna, caseless));
  EXPECT_FALSE(Accepts("NAME <> 'aNNa'", anna, caseless));
  // Accented letters fold too.
  Row accented({{"NAME", Variant("\xC9lise")}});
  EXPECT_TRUE(Accepts("NAME = '\xE9lise'", accented, caseless));

  TFilterExprOptions exact;
  // With NoPartialCompare, a trailing '*' is an ordinary character. 'Anna' no longer matches
  // 'Ann*', but the literal text "Ann*" does.
  exact.NoPartialCompare = true;
  EXPECT_FALSE(Accepts("NAME = 'Ann*'", anna, exact));
  Row star({{"NAME", Variant("Ann*")}});
  EXPECT_TRUE(Accepts("NAME = 'Ann*'", star, exact));

  // Texts order by the locale by default: "a" before "B".
  Row lower({{"NAME", Variant("a")}});
  EXPECT_TRUE(Accepts("NAME < 'B'", lower));
  TFilterExprOptions bytes;
  bytes.CompareStrings = CompareStr;
  // CompareStr orders by byte value, and 'a' (0x61) sorts above 'B' (0x42). So "a" < "B" holds
  // under the locale but fails here.
  EXPECT_FALSE(Accepts("NAME < 'B'", lower, bytes));

  TFilterExprOptions reversed;
  // The arguments are swapped, so every ordering is inverted. CompareStr("Bert", "Anna") is
  // positive, which makes 'Anna' > 'Bert' true under this comparator.
  reversed.CompareStrings = [](std::string_view a, std::string_view b) { return CompareStr(b, a); };
  EXPECT_TRUE(Accepts("NAME > 'Bert'", anna, reversed));
  EXPECT_FALSE(Accepts("NAME > 'Bert'", anna));
}

TEST(FilterExpr, FunctionValues) {
  Row anna = Anna(), bert = Bert();
  EXPECT_EQ(Value("SUBSTRING('Anderson', 2, 3)", anna), Variant("nde"));
  // A start of 0 gives the same result as a start of 1: the first two characters.
  EXPECT_EQ(Value("SUBSTRING('Anderson', 0, 2)", anna), Variant("An"));
  // A start past the end of the 8-character text gives an empty text, not an error. With start 7
  // and length 100 the length is clipped to the remaining "on".
  EXPECT_EQ(Value("SUBSTRING('Anderson', 20, 2)", anna), Variant(""));
  EXPECT_EQ(Value("SUBSTRING('Anderson', 7, 100)", anna), Variant("on"));
  EXPECT_EQ(Value("UPPER('stra\xDF" "e \xE9t\xE9')", anna), Variant("STRA\xDF" "E \xE9T\xE9"));  // a to z only
  EXPECT_EQ(Value("UPPER(PRICE)", bert), Variant::Null());
  EXPECT_EQ(Value("YEAR(BORN)", bert), Variant::Null());
  EXPECT_EQ(Value("DATE(BORN)", bert), Variant::Null());
  // DATE yields an integer day number, not a date-time Variant.
  EXPECT_EQ(Value("DATE(STAMP)", anna), Variant(static_cast<int64_t>(EncodeDate(2024, 2, 29))));
  EXPECT_EQ(Value("'ab' + 'cd'", anna), Variant("abcd"));
  EXPECT_EQ(Value("7 / 2", anna), Variant(3.5));
  // Integer addition that would overflow int64 gives a floating result of 2^63.
  EXPECT_EQ(Value("9223372036854775807 + 1", anna), Variant(9223372036854775808.0));
  // Adding a number to a date moves it by whole days and keeps the date-time kind.
  EXPECT_EQ(Value("BORN + 1", anna), Variant::FromDateTime(EncodeDate(1990, 3, 16)));
  EXPECT_EQ(Value("-NULL", anna), Variant::Null());
}

// When the second argument is a text, it holds the start and optionally the length. A third
// argument of 0 leaves the length from the text in force, while a nonzero third argument replaces
// it.
TEST(FilterExpr, SubstringTakesStartAndLengthFromOneText) {
  Row anna = Anna();
  EXPECT_EQ(Value("SUBSTRING('Anderson', '2,3')", anna), Variant("nde"));
  EXPECT_EQ(Value("SUBSTRING('Anderson', '2, 3', 0)", anna), Variant("nde"));
  EXPECT_EQ(Value("SUBSTRING('Anderson', '2,3', 5)", anna), Variant("nders"));  // a length given wins
  EXPECT_EQ(Value("SUBSTRING('Anderson', '3')", anna), Variant("derson"));
}

TEST(FilterExpr, TimeTextIsReadWithTheSeparatorOfItsFormat) {
  Row anna = Anna();
  EXPECT_EQ(Value("TIME('13.45.30', 'hh.mm.ss')", anna), Variant::FromDateTime(EncodeTime(13, 45, 30, 0)));
  EXPECT_EQ(Value("TIME('1-45 PM', 'h-mm AMPM')", anna), Variant::FromDateTime(EncodeTime(13, 45, 0, 0)));
  EXPECT_EQ(Value("TIME('13:45', 'hh:mm')", anna), Variant::FromDateTime(EncodeTime(13, 45, 0, 0)));
  // The separator in the text must match the format's separator, so ':' against 'hh.mm' throws a
  // conversion error.
  EXPECT_THROW(Value("TIME('13:45', 'hh.mm')", anna), EConvertError);
}

TEST(FilterExpr, ModulusAndRemainderTakeTheDividendsSign) {
  Row anna = Anna();
  EXPECT_EQ(Value("7 % 3", anna), Variant(int64_t{1}));
  EXPECT_EQ(Value("-7 MOD 3", anna), Variant(int64_t{-1}));
  EXPECT_EQ(Value("7 rem -3", anna), Variant(int64_t{1}));
  // 34 % 5 is 4, plus 1 gives 5, still an integer.
  EXPECT_EQ(Value("AGE % 5 + 1", anna), Variant(int64_t{5}));
  // A floating operand is rounded to an integer before the remainder is taken: 7.6 becomes 8, and
  // 8 mod 3 is 2.
  EXPECT_EQ(Value("7.6 % 3", anna), Variant(int64_t{2}));  // 8 mod 3
  // The smallest int64 MOD -1 yields 0 instead of overflowing.
  EXPECT_EQ(Value("(-9223372036854775807 - 1) MOD -1", anna), Variant(int64_t{0}));
  EXPECT_EQ(Value("NULL % 2", anna), Variant::Null());
  EXPECT_TRUE(Accepts("AGE MOD 2 = 0", anna));
  // A zero divisor is detected at evaluation, not at parse time.
  EXPECT_THROW(Value("7 % 0", anna), EFilterEvalError);
}

struct ErrorCase {
  const char* filter;
  const char* message;
};

TEST(FilterExpr, ParseErrorsCarryTheParserTexts) {
  const ErrorCase cases[] = {
      {"NAME = 'Anna", "Unterminated string constant"},
      {"[First Name = 'x'", "Unterminated field name"},
      {"NAME = 'x' 'y'", "Filter expression incorrectly terminated"},
      {"NAME = 'x')", "Filter expression incorrectly terminated"},
      {"NAME # 'x'", "Invalid filter expression character: '#'"},
      {"(NAME = 'x'", "')' expected but nothing found"},
      {"NAME =", "Expression expected but nothing found"},
      {"NAME = AND", "Expression expected but AND found"},
      {"AGE IN (1 2)", "')' or ',' expected but 2 found"},
      {"AGE IN 1", "'(' expected but 1 found"},
      {"UPPER(NAME", "')' or ',' expected but nothing found"},
      {"NAME IS 'x'", "Expression expected but 'x' found"},
      {"NAME NOT = 'x'", "Expression expected but = found"},
      {"AGE > NULL", "NULL only allowed with '=' and '<>'"},
      {"SURNAME = 'x'", "Field 'SURNAME' not found"},
      {"CURSOR = 1", "Field 'CURSOR' cannot be used in a filter expression"},
      {"NAME", "Field 'NAME' is not of type Boolean"},
      {"NOT AGE", "Field 'AGE' is not of type Boolean"},
      {"ACTIVE AND NAME", "Field 'NAME' is not of type Boolean"},
      {"AGE = 1e999", "Constant out of range"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.filter);
    try {
      TvyrFilterExpr expr(c.filter, Table(), {});
      // Reached only if the constructor returns; each case must fail while being parsed.
      ADD_FAILURE() << "parsed";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(FilterExpr, ConstantsThatDoNotFitTheirFieldRaiseConvertErrors) {
  const ErrorCase cases[] = {
      {"AGE = 'abc'", "'abc' is not a valid integer value"},
      {"PRICE = '1,5'", "'1,5' is not a valid floating point value"},
      {"ACTIVE = 'yes'", "'yes' is not a valid boolean value"},
      {"BORN = '2/30/2024'", "'2/30/2024' is not a valid date"},
      {"STAMP = '1/1/2024 25:00'", "'1/1/2024 25:00' is not a valid date and time"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.filter);
    try {
      // Constants are converted to the compared field's type during parsing, so conversion errors
      // are thrown from the constructor, not from Accepts.
      TvyrFilterExpr expr(c.filter, Table(), {});
      ADD_FAILURE() << "parsed";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(FilterExpr, EvaluationErrors) {
  const ErrorCase cases[] = {
      {"FOO(NAME) = 1", "Invalid function name FOO"},
      {"soundex(NAME) = 1", "Invalid function name SOUNDEX"},
      {"SUBSTRING() = 'x'", "Invalid or missing parameter for function SUBSTRING"},
      {"SUBSTRING(NAME) = 'x'", "Invalid or missing parameter for function SUBSTRING"},
      {"DATE() = 1", "Invalid or missing parameter for function DATE"},
      {"TIME() = 1", "Invalid or missing parameter for function TIME"},
      {"AGE / 0 = 1", "Division by zero"},
  };
  Row anna = Anna();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.filter);
    // These texts parse cleanly. Function names and parameters are checked only at evaluation, and
    // the message shows the name in upper case, for example SOUNDEX.
    TvyrFilterExpr expr(c.filter, Table(), {});
    try {
      expr.Accepts(anna);
      ADD_FAILURE() << "evaluated";
    } catch (const EFilterEvalError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A value that is not a truth value: the platform's conversion error.
  EXPECT_THROW(Accepts("NAME + 'x'", anna), EConvertError);
  // The mask is compiled only when LIKE is evaluated, so a malformed set is reported at that
  // point.
  EXPECT_THROW(Accepts("NAME LIKE '[A'", anna), EMaskException);
}

TEST(FilterExpr, HostileNestingIsRefusedNotOverflowed) {
  const std::string deep[] = {
      std::string(100000, '(') + "ACTIVE" + std::string(100000, ')'),
      std::string(100000, '-') + "1 = 1",
      [] {
        std::string s;
        for (int i = 0; i < 50000; ++i) s += "UPPER(";
        return s + "NAME" + std::string(50000, ')') + " = 'x'";
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "NOT ";
        return s + "ACTIVE";
      }(),
  };
  for (const std::string& text : deep) {
    try {
      TvyrFilterExpr expr(text, Table(), {});
      ADD_FAILURE() << "parsed";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Filter expression nested too deeply");
    }
  }
  // Nesting below the bound works; long chains and lists are flat and have
  // no limit.
  EXPECT_TRUE(Accepts(std::string(40, '(') + "ACTIVE" + std::string(40, ')'), Anna()));
  std::string chain = "ACTIVE";
  std::string sum = "AGE = 0";
  std::string alternatives = "AGE = -1";
  for (int i = 0; i < 20000; ++i) {
    chain += " AND ACTIVE";
    // Starting at i = 0, the terms alternate -1 and +1, 10000 of each, so the sum is 0 and matches
    // AGE 0. Appending one more -1 makes it -1, and the filter then rejects the record.
    sum += i % 2 ? "+1" : "-1";
    alternatives += " OR AGE = " + std::to_string(i + 100);
  }
  EXPECT_TRUE(Accepts(chain, Anna()));
  // Bert's ACTIVE is false, so the whole AND chain fails.
  EXPECT_FALSE(Accepts(chain, Bert()));
  EXPECT_TRUE(Accepts(sum, Row({{"AGE", Variant(0)}})));
  EXPECT_FALSE(Accepts(sum + "-1", Row({{"AGE", Variant(0)}})));
  EXPECT_TRUE(Accepts(alternatives + " OR AGE = 34", Anna()));
  std::string list = "AGE IN (";
  // A list of 10,001 constants with the match last must be accepted without any length limit.
  for (int i = 0; i < 10000; ++i) list += std::to_string(i + 100) + ", ";
  EXPECT_TRUE(Accepts(list + "34)", Anna()));
}

// ---- The mask matcher behind LIKE ----

TEST(Mask, MatchesWildcardsSetsAndCase) {
  struct {
    const char* text;
    const char* mask;
    bool match;
  } cases[] = {
      {"Anna", "A*", true},       {"Anna", "*a", true},        {"Anna", "*n*", true},
      {"Anna", "A?na", true},     {"Anna", "A?a", false},      {"", "*", true},
      {"", "?", false},           {"abc", "abc", true},        {"abcd", "abc", false},
      {"ABC", "abc", true},       {"\xE9t\xE9", "\xC9T\xC9", true},
      {"b", "[a-c]", true},       {"d", "[a-c]", false},       {"D", "[!a-c]", true},
      {"-", "[a-]", true},        {"x", "[abc]", false},       {"aXbXc", "a*b*c", true},
      {"abcbc", "a*bc", true},    {"abcb", "a*bc", false},     {"a.txt", "*.txt", true},
      {"%", "%", true},           {"_", "?", true},
  };
  // '*' matches any run, including an empty one, and '?' matches exactly one character. Sets
  // accept ranges and '!' negation, and a trailing '-' in a set is literal. '%' and '_' are
  // ordinary characters.
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << c.text << " / " << c.mask;
  // An unclosed set or an empty set is refused when the TMask is built.
  EXPECT_THROW(TMask("ab[cd"), EMaskException);
  EXPECT_THROW(TMask("[]"), EMaskException);
  try {
    TMask m("x[a");
  } catch (const EMaskException& e) {
    // The message quotes the whole mask along with the position the matcher reports.
    EXPECT_STREQ(e.what(), "'x[a' is an invalid mask at (1)");
  }
}

TEST(Mask, PathologicalMasksFinish) {
  std::string text(20000, 'a');
  std::string mask;
  // 200 "*a" groups followed by "*b", against 20000 'a's and no 'b'. A matcher that retried every
  // way of splitting the stars would not finish in time, so a prompt false is expected.
  for (int i = 0; i < 200; ++i) mask += "*a";
  mask += "*b";
  EXPECT_FALSE(MatchesMask(text, mask));
}
