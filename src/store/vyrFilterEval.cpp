// Evaluation of filter expression trees against a record.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Collation.h"
#include "platform/DateParse.h"
#include "platform/SysStrings.h"
#include "store/vyrFilterNode.h"

namespace orisonary {

namespace {

using Node = TvyrFilterExpr::Node;

// Evaluation error texts.
constexpr const char* SInvalidParameter = "Invalid or missing parameter for function ";
constexpr const char* SInvalidFunction = "Invalid function name ";
constexpr const char* SDivisionByZero = "Division by zero";

// Both empty and null count as blank throughout the evaluator.
bool IsBlank(const Variant& v) { return v.IsNullOrEmpty(); }

template <typename T>
int Sign(T a, T b) {
  // Returns -1, 0 or 1, for example Sign(3, 5) is 0 - 1 = -1.
  return (a > b) - (a < b);
}

TDateTime ToDateTime(const Variant& v) {
  return v.Type() == varString ? StrToDateTime(v.AsString()) : v.AsDateTime();
}

// Evaluates a tree by recursion from the node given. It keeps references to the record and the
// options, so it must not outlive them; Evaluate builds a temporary one for each call.
class Evaluator {
 public:
  Evaluator(const TFilterRecord& record, const TFilterExprOptions& options) : record_(record), options_(options) {}

  Variant Eval(const Node& n) const {
    switch (n.Op) {
      case TFilterOp::Field: return record_.FieldValue(n.Field.Index);
      case TFilterOp::Constant: return n.Value;
      case TFilterOp::Negate: return Negate(Eval(*n.Operands[0]));
      case TFilterOp::Not: {
        Variant v = Eval(*n.Operands[0]);
        // A blank operand gives False, not null, so Not never yields a blank.
        return Variant(!IsBlank(v) && !v.AsBoolean());
      }
      case TFilterOp::IsBlank: return Variant(IsBlank(Eval(*n.Operands[0])));
      case TFilterOp::IsNotBlank: return Variant(!IsBlank(Eval(*n.Operands[0])));
      case TFilterOp::And:
      case TFilterOp::Or: return Logical(n);
      case TFilterOp::Equal:
      case TFilterOp::NotEqual:
      case TFilterOp::Less:
      case TFilterOp::Greater:
      case TFilterOp::LessOrEqual:
      case TFilterOp::GreaterOrEqual: return Relation(n);
      case TFilterOp::Arithmetic: {
        Variant result = Eval(*n.Operands[0]);
        // The chain is applied strictly from the left: operands [10, 3, 2] with ops [Subtract,
        // Multiply] give (10 - 3) * 2 = 14.
        for (size_t i = 0; i < n.ChainOps.size(); ++i) result = Arithmetic(n.ChainOps[i], result, Eval(*n.Operands[i + 1]));
        return result;
      }
      case TFilterOp::Add:
      case TFilterOp::Subtract:
      case TFilterOp::Multiply:
      case TFilterOp::Divide:
      case TFilterOp::Modulus:
      // A node carrying one of these ops directly falls out of the switch and yields an empty
      // Variant.
      case TFilterOp::Remainder: break;  // only inside ChainOps
      case TFilterOp::Like: return Like(n);
      case TFilterOp::In: return In(n);
      case TFilterOp::Function: return Function(n);
    }
    return Variant();
  }

 private:
  int Compare(const Variant& a, const Variant& b) const {
    if (a.Type() == varString && b.Type() == varString) {
      std::string x = a.AsString(), y = b.AsString();
      // Two texts use the options' comparer when one is set, otherwise the locale-aware
      // comparison.
      return options_.CompareStrings ? options_.CompareStrings(x, y) : AnsiCompareStr(x, y);
    }
    // If either side is Boolean, both are compared as Booleans, with False below True.
    if (a.Type() == varBoolean || b.Type() == varBoolean) return Sign<int>(a.AsBoolean(), b.AsBoolean());
    // Two 64-bit integers are compared exactly, avoiding the precision loss of converting them to
    // double.
    if (a.Type() == varInt64 && b.Type() == varInt64) return Sign(a.AsInt64(), b.AsInt64());
    // Text compared against a date is parsed as a date-time. All other mixes compare as doubles.
    double x = a.Type() == varString && b.Type() == varDate ? ToDateTime(a) : a.AsDouble();
    double y = b.Type() == varString && a.Type() == varDate ? ToDateTime(b) : b.AsDouble();
    return Sign(x, y);
  }

  Variant Relation(const Node& n) const {
    Variant a = Eval(*n.Operands[0]);
    Variant b = Eval(*n.Operands[1]);
    // A blank operand makes every relation False, Equal and NotEqual alike.
    if (IsBlank(a) || IsBlank(b)) return Variant(false);
    if (n.TextCompare) {
      std::string x = a.AsString(), y = b.AsString();
      if (n.CaseInsensitive) {
        x = AnsiUpperCase(x);
        y = AnsiUpperCase(y);
      }
      if (n.Partial) {
        x.resize(std::min(x.size(), n.PartialLength));
        y.resize(std::min(y.size(), n.PartialLength));
      }
      // In text comparisons any op other than Equal acts as NotEqual. With PartialLength 3,
      // "ABCDEF" equals "ABCxyz".
      return Variant((x == y) == (n.Op == TFilterOp::Equal));
    }
    int c = Compare(a, b);
    switch (n.Op) {
      case TFilterOp::Equal: return Variant(c == 0);
      case TFilterOp::NotEqual: return Variant(c != 0);
      case TFilterOp::Less: return Variant(c < 0);
      case TFilterOp::Greater: return Variant(c > 0);
      case TFilterOp::LessOrEqual: return Variant(c <= 0);
      default: return Variant(c >= 0);
    }
  }

  // Operands combine from the left; a blank on either side of a step makes
  // it False. Two Booleans (or texts) combine logically, two numbers bitwise,
  // as the platform's variant operators do.
  Variant Logical(const Node& n) const {
    bool isAnd = n.Op == TFilterOp::And;
    Variant result = Eval(*n.Operands[0]);
    for (size_t i = 1; i < n.Operands.size(); ++i) {
      Variant b = Eval(*n.Operands[i]);
      // A blank falsifies only the step it takes part in. Or(null, true) gives False, but Or(null,
      // false, true) gives True, because the third step sees False and True.
      if (IsBlank(result) || IsBlank(b)) {
        result = Variant(false);
      } else if (result.Type() == varBoolean || b.Type() == varBoolean || result.Type() == varString ||
                 b.Type() == varString) {
        result = Variant(isAnd ? result.AsBoolean() && b.AsBoolean() : result.AsBoolean() || b.AsBoolean());
      } else {
        int64_t x = result.AsInt64(), y = b.AsInt64();
        // The numbers are combined bitwise but the result is a Boolean: 4 And 2 is 0, so False,
        // while 4 Or 2 is True.
        result = Variant((isAnd ? x & y : x | y) != 0);
      }
    }
    return result;
  }

  static Variant Negate(const Variant& v) {
    switch (v.Type()) {
      case varEmpty:
      case varNull: return Variant::Null();
      case varInt64:
        // Negating the smallest int64 would overflow, so that one value goes through double.
        if (v.AsInt64() != std::numeric_limits<int64_t>::min()) return Variant(-v.AsInt64());
        return Variant(-v.AsDouble());
      case varDate: return Variant::FromDateTime(-v.AsDateTime());
      default: return Variant(-v.AsDouble());
    }
  }

  static Variant Arithmetic(TFilterOp op, const Variant& a, const Variant& b) {
    // Any blank operand makes the whole step null.
    if (IsBlank(a) || IsBlank(b)) return Variant::Null();
    if (op == TFilterOp::Add && a.Type() == varString && b.Type() == varString) return Variant(a.AsString() + b.AsString());
    if (op == TFilterOp::Modulus || op == TFilterOp::Remainder) {
      // Integer operands (numbers are rounded to integers first); the
      // result takes the sign of the dividend.
      int64_t x = a.AsInt64(), y = b.AsInt64();
      if (y == 0) throw EFilterEvalError(SDivisionByZero);
      // Dividing the smallest int64 by -1 would trap, so every divisor of -1 returns 0 directly,
      // which matches the mathematical result.
      if (y == -1) return Variant(int64_t{0});  // also for the smallest x, whose quotient overflows
      // C++ % truncates toward zero, so -7 % 3 is -1. Modulus and Remainder behave the same.
      return Variant(x % y);
    }
    // Add, Subtract and Multiply on two integers stay integers unless the result overflows. In
    // that case, for example INT64_MAX + 1, they fall through to double.
    if (op != TFilterOp::Divide && a.Type() == varInt64 && b.Type() == varInt64) {
      int64_t x = a.AsInt64(), y = b.AsInt64(), r;
      bool overflow = op == TFilterOp::Add        ? __builtin_add_overflow(x, y, &r)
                      : op == TFilterOp::Subtract ? __builtin_sub_overflow(x, y, &r)
                                                  : __builtin_mul_overflow(x, y, &r);
      if (!overflow) return Variant(r);
    }
    double x = a.AsDouble(), y = b.AsDouble();
    switch (op) {
      case TFilterOp::Add:
      case TFilterOp::Subtract: {
        double r = op == TFilterOp::Add ? x + y : x - y;
        // A date plus or minus a number is a date; the difference of two
        // dates is a number of days.
        bool dated = (a.Type() == varDate) != (b.Type() == varDate);
        return dated ? Variant::FromDateTime(r) : Variant(r);
      }
      case TFilterOp::Multiply: return Variant(x * y);
      default:
        // Divide always works in double, so 7 / 2 is 3.5, and a zero divisor raises.
        if (y == 0) throw EFilterEvalError(SDivisionByZero);
        return Variant(x / y);
    }
  }

  Variant Like(const Node& n) const {
    Variant text = Eval(*n.Operands[0]);
    Variant mask = Eval(*n.Operands[1]);
    if (IsBlank(text) || IsBlank(mask)) return Variant(false);
    // A mask prepared on the node takes precedence; the evaluated mask value then matters only for
    // the blank check.
    if (n.Mask) return Variant(n.Mask->Matches(text.AsString()));
    return Variant(MatchesMask(text.AsString(), mask.AsString()));
  }

  Variant In(const Node& n) const {
    Variant value = Eval(*n.Operands[0]);
    if (IsBlank(value)) return Variant(false);
    for (size_t i = 1; i < n.Operands.size(); ++i) {
      Variant item = Eval(*n.Operands[i]);
      // Blank items are skipped, and the first item that compares equal ends the search.
      if (!IsBlank(item) && Compare(value, item) == 0) return Variant(true);
    }
    return Variant(false);
  }

  Variant Function(const Node& n) const {
    const std::string& name = n.Name;
    std::vector<Variant> args;
    args.reserve(n.Operands.size());
    // Every argument is evaluated before the name is looked up, so even an unknown function
    // evaluates its operands first.
    for (const auto& operand : n.Operands) args.push_back(Eval(*operand));
    auto missing = [&](size_t count) {
      if (args.size() < count) throw EFilterEvalError(SInvalidParameter + name);
    };
    auto blankFirst = [&] { return args.empty() || IsBlank(args[0]); };

    // GETDATE ignores any arguments.
    if (name == "GETDATE") return Variant::FromDateTime(Now());
    if (name == "UPPER" || name == "LOWER" || name == "TRIM" || name == "TRIMLEFT" || name == "TRIMRIGHT") {
      if (blankFirst()) return Variant::Null();
      std::string s = args[0].AsString();
      if (name == "UPPER") return Variant(UpperCase(s));
      if (name == "LOWER") return Variant(LowerCase(s));
      if (name == "TRIM") return Variant(Trim(s));
      return Variant(name == "TRIMLEFT" ? TrimLeft(s) : TrimRight(s));
    }
    if (name == "SUBSTRING") {
      missing(2);
      if (IsBlank(args[0]) || IsBlank(args[1]) || (args.size() > 2 && IsBlank(args[2]))) return Variant::Null();
      std::string s = args[0].AsString();
      // A second argument written "start,length" gives both.
      std::string second = args[1].AsString();
      // The comma form is recognized only for a text argument. SUBSTRING('abcdef', '2,3') gives
      // start 2 and length 3, so "bcd".
      size_t comma = args[1].Type() == varString ? second.find(',') : std::string::npos;
      int64_t start = comma == std::string::npos ? args[1].AsInt64() : Variant(Trim(second.substr(0, comma))).AsInt64();
      start = std::max<int64_t>(start, 1);
      int64_t length = args.size() > 2 ? args[2].AsInt64() : 0;
      // An omitted or zero length takes the length from after the comma, or else the whole text;
      // substr then clamps the length at the text's end.
      if (length == 0)
        length = comma == std::string::npos ? static_cast<int64_t>(s.size())
                                            : Variant(Trim(second.substr(comma + 1))).AsInt64();
      // A start past the end, or a negative length, gives empty text rather than null. A start
      // below 1 has already been raised to 1.
      if (length < 0 || start > static_cast<int64_t>(s.size())) return Variant(std::string());
      return Variant(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
    }
    if (name == "YEAR" || name == "MONTH" || name == "DAY" || name == "HOUR" || name == "MINUTE" || name == "SECOND") {
      if (blankFirst()) return Variant::Null();
      TDateTime d = ToDateTime(args[0]);
      if (!IsValidDateTime(d)) throw EConvertError("Invalid date/time value");
      int year, month, day, hour, minute, second, msec;
      DecodeDate(d, year, month, day);
      DecodeTime(d, hour, minute, second, msec);
      int parts[] = {year, month, day, hour, minute, second};
      static const char* kNames[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
      // The name matched one of these six, so this loop always returns.
      for (int i = 0; i < 6; ++i)
        if (name == kNames[i]) return Variant(parts[i]);
    }
    if (name == "DATE" || name == "TIME") {
      missing(1);
      if (IsBlank(args[0])) return Variant::Null();
      bool date = name == "DATE";
      if (args.size() >= 2) {
        std::string text = args[0].AsString();
        std::string format = args[1].AsString();
        // With a second argument, the text is parsed by that format instead of being converted.
        return Variant::FromDateTime(date ? StrToDate(text, format) : StrToTime(text, format));
      }
      double whole;
      double fraction = std::modf(ToDateTime(args[0]), &whole);
      // TIME gives the fraction of the day as a plain number, not as a date.
      if (!date) return Variant(fraction);
      // The test also rejects NaN, since every comparison with NaN is false; values that pass fit
      // into int64.
      if (!(std::fabs(whole) < 9.2e18)) throw EConvertError("Invalid date/time value");
      return Variant(static_cast<int64_t>(whole));
    }
    throw EFilterEvalError(SInvalidFunction + name);
  }

  const TFilterRecord& record_;
  const TFilterExprOptions& options_;
};

}  // namespace

// root_ is dereferenced, so the expression must have a tree.
Variant TvyrFilterExpr::Evaluate(const TFilterRecord& record) const { return Evaluator(record, options_).Eval(*root_); }

bool TvyrFilterExpr::Accepts(const TFilterRecord& record) const {
  Variant v = Evaluate(record);
  // A blank result rejects the record.
  return !IsBlank(v) && v.AsBoolean();
}

}  // namespace orisonary
