// The expression compiler over an example dictionary with arithmetic,
// unary signs, "not" and powers: grouping, rewriting of unary words,
// tokens, overloads, folding and the replacing of words.
#include <gtest/gtest.h>

#include <cmath>

#include "dbf/ExprParser.h"

using namespace orisonary;

namespace {

class ExampleParser : public TCustomExpressionParser {
 public:
  ExampleParser() { FillExpressList(); }
  // Clears the compiled expression while the fields a, b, c, t and s, which its variables read
  // through pointers, still exist.
  ~ExampleParser() override { ClearExpression(); }
  std::string ExpressionText() const override { return {}; }

  // The variables registered in FillExpressList hold pointers to these fields, so changing a field
  // changes the next evaluation without a recompile. late is registered only on demand, and other
  // is used only when ReplacingWords rebinds "a".
  double a = 2, b = 3, c = 4, late = 10, other = 100;
  bool t = true;
  const char* s = "str";

 protected:
  void FillExpressList() override {
    TExpressList& w = Words();
    // This lets the two "+" overloads share one name; without it a second word of the same name is
    // refused.
    w.AllowDuplicates = true;
    w.AddSorted(std::make_unique<TLeftBracket>("("));
    w.AddSorted(std::make_unique<TRightBracket>(")"));
    w.AddSorted(std::make_unique<TComma>(","));
    // It is added before the FF overload, and duplicates are found last-added first. A search
    // therefore meets the FF "+" first and tries this one after it, which is why "a + s" reports
    // the string overload's complaint.
    w.AddSorted(TFunction::CreateOper("+", "SS", etString, nullptr, 40));
    w.AddSorted(TFunction::CreateOper("+", "FF", etFloat, Float2<Add>, 40));
    w.AddSorted(TFunction::CreateOper("-", "FF", etFloat, Float2<Sub>, 40));
    w.AddSorted(TFunction::CreateOper("*", "FF", etFloat, Float2<Mul>, 20));
    w.AddSorted(TFunction::CreateOper("^", "FF", etFloat, Float2<Pow>, 15));
    // This is the variant chosen when the exponent is an integer constant. IntPower adds 0.25 so a
    // test can tell which word ran: with a = 2, "a ^ 2" gives 4 + 0.25 = 4.25, while "a ^ 2.0"
    // uses "^" and gives 4.
    w.AddSorted(TFunction::CreateOper("^@", "FI", etFloat, IntPower, 15));
    // Unary signs are rewritten to these "@" words; "- - a" compiles to "+@" applied to a, which
    // is two steps.
    w.AddSorted(TFunction::CreateOper("-@", "F", etFloat, Negate, 10));
    w.AddSorted(TFunction::CreateOper("+@", "F", etFloat, Same, 10));
    // Because "++" is a word, "a++b" is read as a, "++", b and fails, while "a--b" has no "--"
    // word and splits into two signs.
    w.AddSorted(TFunction::CreateOper("++", "F", etFloat, Increment, 10));
    w.AddSorted(TFunction::CreateOper("not", "B", etBoolean, Not, 5));
    w.AddSorted(TFunction::CreateOper("and", "BB", etBoolean, And, 50));
    w.AddSorted(TFunction::CreateOper("<=", "FF", etBoolean, LessEqual, 60));
    w.AddSorted(TFunction::CreateOper("<>", "FF", etBoolean, Unequal, 60));
    w.AddSorted(TFunction::Create("upper", "", "S", 1, etString, Upper));
    AddFloatVariable("a", &a);
    AddFloatVariable("b", &b);
    AddFloatVariable("c", &c);
    AddBooleanVariable("t", &t);
    AddStringVariable("s", &s, -1);
  }

  // The parser calls this for a name that is not in the dictionary. Registering "late" lets the
  // compile go on; any other name is left unregistered and ends in "Unknown variable".
  void HandleUnknownVariable(const std::string& name) override {
    if (name == "late") AddFloatVariable(name, &late);
  }

 private:
  static double Add(double x, double y) { return x + y; }
  static double Sub(double x, double y) { return x - y; }
  static double Mul(double x, double y) { return x * y; }
  static double Pow(double x, double y) { return std::pow(x, y); }
  // Adapts a plain two-double function to the callback form; the argument count is ignored because
  // every use passes two Float arguments.
  template <double (*F)(double, double)>
  static void Float2(const TExprValue* args, int, TExprValue& out) {
    out.Float = F(args[0].Float, args[1].Float);
  }
  static void IntPower(const TExprValue* args, int, TExprValue& out) {
    out.Float = std::pow(args[0].Float, static_cast<double>(args[1].Integer)) + 0.25;  // marks the word
  }
  static void Negate(const TExprValue* args, int, TExprValue& out) { out.Float = -args[0].Float; }
  static void Same(const TExprValue* args, int, TExprValue& out) { out.Float = args[0].Float; }
  static void Increment(const TExprValue* args, int, TExprValue& out) { out.Float = args[0].Float + 1; }
  static void Not(const TExprValue* args, int, TExprValue& out) { out.Boolean = !args[0].Boolean; }
  static void And(const TExprValue* args, int, TExprValue& out) {
    out.Boolean = args[0].Boolean && args[1].Boolean;
  }
  static void LessEqual(const TExprValue* args, int, TExprValue& out) {
    out.Boolean = args[0].Float <= args[1].Float;
  }
  static void Unequal(const TExprValue* args, int, TExprValue& out) {
    out.Boolean = args[0].Float != args[1].Float;
  }
  static void Upper(const TExprValue* args, int, TExprValue& out) {
    out.Text = args[0].Text;
    // The byte goes through unsigned char first, because std::toupper is undefined for negative
    // values other than EOF.
    for (char& ch : out.Text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
};

class ExprParser : public ::testing::Test {
 protected:
  // The reference points into the parser's result, so it is only good until the next compile or
  // evaluation.
  const TExprValue& Run(const char* text) {
    p.CompileExpression(text);
    p.EvaluateCurrent();
    return p.Result();
  }
  double Number(const char* text) { return Run(text).Float; }
  // Returns the exception text, or "no error" when the text compiles. A thrown compile is also
  // checked to leave no expression behind.
  std::string Error(const char* text) {
    try {
      p.CompileExpression(text);
    } catch (const EParserException& e) {
      EXPECT_FALSE(p.HasExpression()) << text;
      return e.what();
    }
    return "no error";
  }

  // gtest builds a new fixture for each test, so every test starts with a fresh dictionary and the
  // default field values.
  ExampleParser p;
};

TEST_F(ExprParser, LowerPrecedenceNumbersBindTighterAndEqualOnesGroupFromTheLeft) {
  // "*" has 20, below the 40 of "+", so it binds first: 2 + 3 * 4 = 14.
  EXPECT_EQ(Number("a + b * c"), 14);
  EXPECT_EQ(Number("a * b + c"), 10);
  // Equal precedence groups from the left: (2 - 3) - 4 = -5.
  EXPECT_EQ(Number("a - b - c"), -5);
  EXPECT_EQ(Number("a - (b - c)"), 3);
  EXPECT_EQ(Number("(a - b) * c"), -4);
  EXPECT_EQ(Number("a * b * c - a * b"), 18);
  EXPECT_EQ(Number("((a))"), 2);
}

TEST_F(ExprParser, UnarySignsAreRewritten) {
  EXPECT_EQ(Number("-a"), -2);
  EXPECT_EQ(Number("-a * b"), -6);
  EXPECT_EQ(Number("a * -b"), -6);
  EXPECT_EQ(Number("a - -b"), 5);
  EXPECT_EQ(Number("(-a)"), -2);
  EXPECT_EQ(Number("- - a"), 2);
  EXPECT_EQ(p.StepCount(), 2);  // +@ applied to a
  // Three minus signs and one plus leave an odd count, so the result is -a = -2.
  EXPECT_EQ(Number("- + - - a"), -2);
  EXPECT_EQ(Number("++a"), 3);  // the doubled word exists
}

TEST_F(ExprParser, NotRunsCancelInPairs) {
  p.CompileExpression("not not t");
  // Both "not" words cancel, leaving only the read of t.
  EXPECT_EQ(p.StepCount(), 1);
  EXPECT_TRUE(Run("not not t").Boolean);
  EXPECT_FALSE(Run("not t").Boolean);
  EXPECT_FALSE(Run("not not not t").Boolean);
  EXPECT_FALSE(Run("not t and t").Boolean);
  EXPECT_TRUE(Run("t and not not t").Boolean);
}

TEST_F(ExprParser, PowerOfAnIntegerConstantUsesTheIntegerWord) {
  EXPECT_EQ(Number("a ^ 2"), 4.25);
  EXPECT_EQ(Number("a ^ 2.0"), 4);
}

TEST_F(ExprParser, TokensAndConstants) {
  // A "$" prefix reads hexadecimal: 1F is 31, and the result is an integer, not a float.
  EXPECT_EQ(Run("$1F").Integer, 31);
  EXPECT_EQ(Run("$1f").Type, etInteger);
  EXPECT_EQ(Number("1.5 * a"), 3);
  EXPECT_EQ(Number("1.5e1"), 15);
  EXPECT_EQ(Number("2.5e-1"), 0.25);
  EXPECT_TRUE(Run("a<=b").Boolean);
  EXPECT_TRUE(Run("a<>b").Boolean);
  EXPECT_EQ(Run("upper s").Text, "STR");
  EXPECT_EQ(Run("s + 'x'").Text, "strx");
  EXPECT_EQ(Number("a+1.0"), 3);
  EXPECT_EQ(Number("a--b"), 5);  // no "--" word: two signs
  // This is a + (-b) = 2 - 3 = -1.
  EXPECT_EQ(Number("a+-b"), -1);
  EXPECT_EQ(Error("a++b"), "Function or operand has too many arguments");  // the "++" word
  EXPECT_EQ(Error("a != b"), "Unknown variable '!=' found.");
  EXPECT_EQ(Error("a := b"), "Unknown variable ':=' found.");
  EXPECT_EQ(Error("a && b"), "Unknown variable '&&' found.");
  EXPECT_EQ(Error("a || b"), "Unknown variable '||' found.");
  EXPECT_EQ(Error("a >< b"), "Unknown variable '><' found.");
  EXPECT_EQ(Error("a == b"), "Unknown variable '==' found.");
  EXPECT_EQ(Error("a # b"), "Unknown variable '#' found.");
  // A comma outside a function's argument list has no word before it to belong to.
  EXPECT_EQ(Error("1,5"), "Operand/function missing");
  // Without a decimal point the token is read as an integer, so the exponent form is refused.
  EXPECT_EQ(Error("1e5"), "'1e5' is not a valid integer value");
}

TEST_F(ExprParser, UnknownNamesGoToTheDescendantFirst) {
  EXPECT_EQ(Error("a + zz"), "Unknown variable 'zz' found.");
  // "late" is added by HandleUnknownVariable during the compile: 10 * 2 = 20.
  EXPECT_EQ(Number("late * a"), 20);
}

TEST_F(ExprParser, SyntaxErrors) {
  EXPECT_EQ(Error("a b"), "Missing operator between 'a' and 'b'");
  EXPECT_EQ(Error("(a)(b)"), "Missing operator between )(");
  EXPECT_EQ(Error("a * ()"), "Empty brackets ()");
  EXPECT_EQ(Error("(a"), "Unequal brackets");
  EXPECT_EQ(Error("a * b c"), "Missing operator between 'b' and 'c'");
  EXPECT_EQ(Error("upper(s, s)"), "Function or operand has too many arguments");
  EXPECT_EQ(Error("upper(a)"), "Argument type mismatch");
  // The overload tried last decides: "+" SS stops at a, so too few.
  EXPECT_EQ(Error("a + s"), "Function or operand has too few arguments");
  EXPECT_EQ(Error("upper"), "Function or operand has too few arguments");
  EXPECT_EQ(Error("a upper s"), "Missing operator between 'a' and 'upper'");
}

TEST_F(ExprParser, EmptyTextCompilesNothing) {
  p.CompileExpression("  ");
  EXPECT_FALSE(p.HasExpression());
  EXPECT_EQ(p.ExpressionResultType(), etUnknown);
}

TEST_F(ExprParser, ConstantSubtreesAreFoldedUnlessAVariableIsInside) {
  p.CompileExpression("(1.0 + 2.0) * 3.0");
  // The whole tree is constant and folds to the single value 9.
  EXPECT_EQ(p.StepCount(), 1);
  p.CompileExpression("a + (1.0 + 2.0)");
  // This leaves three steps: a, the folded 3.0, and "+".
  EXPECT_EQ(p.StepCount(), 3);
  EXPECT_EQ(Number("a + (1.0 + 2.0)"), 5);
  p.CompileExpression("a + 1.0 + 2.0");  // (a + 1.0) + 2.0: nothing constant
  // There are five steps: a, 1.0, "+", 2.0, "+".
  EXPECT_EQ(p.StepCount(), 5);
  p.Optimize = false;
  p.CompileExpression("(1.0 + 2.0) * 3.0");
  // With folding off, the five steps are 1.0, 2.0, "+", 3.0, "*".
  EXPECT_EQ(p.StepCount(), 5);
  EXPECT_EQ(Number("(1.0 + 2.0) * 3.0"), 9);
}

TEST_F(ExprParser, ReplacingWords) {
  p.CompileExpression("a * 2.0");
  EXPECT_EQ(Error("a * 2.0"), "no error");
  try {
    // Removal is refused while a compiled expression exists.
    p.RemoveWord("upper", nullptr);
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_STREQ(e.what(), "Cannot undefine function/variable while expression present");
  }
  // A new variable of the same name takes over the compiled expression.
  p.AddFloatVariable("a", &p.other);
  p.EvaluateCurrent();
  // other (100) * 2.0 = 200.
  EXPECT_EQ(p.Result().Float, 200);

  int index;
  ASSERT_TRUE(p.Words().SearchKey("upper", index));
  TExprWord* upper = p.Words().Item(index);
  ASSERT_TRUE(p.Words().SearchKey("b", index));
  try {
    // upper takes one argument and b, a variable, takes none, so the counts differ and the
    // exchange is refused.
    p.ReplaceWord(upper, p.Words().Item(index));
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_STREQ(e.what(), "Cannot replace variable/function MaxFunctionArg doesn't match");
  }
  p.ClearExpression();
  // Clearing the expression does not lift the argument-count check.
  EXPECT_THROW(p.ReplaceWord(upper, p.Words().Item(index)), EParserException);
  // With no expression present, removal now succeeds.
  p.RemoveWord("upper", nullptr);
  EXPECT_EQ(Error("upper s"), "Unknown variable 'upper' found.");
}

TEST_F(ExprParser, FailedCompileLeavesNoExpression) {
  p.CompileExpression("a + b");
  // The failed compile also drops the "a + b" compiled before it.
  EXPECT_EQ(Error("a +"), "Function or operand has too few arguments");
  EXPECT_FALSE(p.HasExpression());
  EXPECT_EQ(p.ExpressionResultType(), etUnknown);
}

}  // namespace
