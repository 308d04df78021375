// Filter expressions of the memory table: the text of a table's Filter parsed
// once into an expression tree, then evaluated against each record the table
// asks about.
//
// The language:
//   expr      := or
//   or        := and { OR and }
//   and       := not { AND not }
//   not       := NOT not | relation
//   relation  := sum [ (= | <> | < | > | <= | >=) sum
//                    | IS [NOT] NULL | [NOT] LIKE sum | [NOT] IN ( sum {, sum} ) ]
//   sum       := product { (+ | -) product }
//   product   := unary { (* | / | % | MOD | REM) unary }
//   unary     := - unary | + unary | primary
//   primary   := number | 'text' ('' is a quote) | NULL | TRUE | FALSE
//              | field | [field name] | name ( [expr {, expr}] ) | ( expr )
// Keywords and field names ignore case. "F = NULL" and "F <> NULL" are the
// blank tests. A text constant compared with (or listed IN for) a field of
// another type is converted to that type when the filter is parsed (dates
// through StrToDate, "M/d/yyyy" or yyyy-mm-dd). A text constant that ends in
// '*' compared with = or <> matches as a prefix unless foNoPartialCompare is
// set; foCaseInsensitive makes = and <> between texts ignore case (as
// AnsiUpperCase does). LIKE matches with TMask (always without regard to case).
//
// Blank (Null or unassigned) values: a comparison, LIKE, IN, AND or OR with a
// blank operand is False; NOT of a blank is False; arithmetic, unary minus and
// the functions give Null for a blank argument. %, MOD and REM give the
// remainder of the truncated integer division (the dividend's sign; numbers
// rounded to integers first). A record is accepted when the
// expression's value is True or a non-zero number; a blank value rejects it.
//
// Functions: UPPER, LOWER (letters a-z only), TRIM, TRIMLEFT, TRIMRIGHT,
// SUBSTRING(text, start [, length]) (a length of 0 or none: to the end, or,
// for a start written 'start,length', that length), YEAR, MONTH, DAY, HOUR,
// MINUTE, SECOND, GETDATE(), DATE(x) (whole days), DATE(text, short date
// format), TIME(x) (fraction of the day), TIME(text, short time format: its
// separator). An unknown function name is an error when the
// expression is evaluated, as is a missing argument of SUBSTRING, DATE or TIME.
//
// Nesting (parentheses, NOT, unary minus, function calls, one chain inside
// another) is bounded by kMaxFilterDepth so that hostile filter text cannot
// exhaust the stack, in parsing, evaluation or destruction. Chains of AND, of
// OR, of + and -, of * and /, and IN lists are flat and have no length limit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace orisonary {

// Parse errors are the platform's EDatabaseError with the parser's texts;
// evaluation errors are EFilterEvalError (the table re-raises them as its own
// filter error class).
ORISONARY_EXCEPTION(EFilterEvalError, EDatabaseError);

inline constexpr int kMaxFilterDepth = 128;

// How a field takes part in a filter. A table maps its field types onto these:
// String, FixedChar, WideString -> String; SmallInt, Integer, Word, AutoInc,
// LargeInt -> Integer; Float, Currency, BCD, FMTBcd -> Float; Boolean; Date;
// Time; DateTime, TimeStamp -> DateTime; Memo and the other blob types -> Blob
// (compared as text); Bytes, VarBytes, ADT, Array -> Other; the rest ->
// Unknown, which a filter may not name.
enum class TFilterFieldType { String, Integer, Float, Boolean, Date, Time, DateTime, Blob, Other, Unknown };

struct TFilterField {
  int Index = -1;  // handed back to TFilterRecord::FieldValue
  TFilterFieldType Type = TFilterFieldType::Unknown;
};

// The fields a filter may name.
class TFilterSchema {
 public:
  virtual ~TFilterSchema() = default;
  // Finds a field by name without regard to case.
  virtual bool FindField(std::string_view name, TFilterField& field) const = 0;
};

// The record under test.
class TFilterRecord {
 public:
  virtual ~TFilterRecord() = default;
  // The field's value: Null when the field is null; text as String, numbers
  // as Int64 or Double, Booleans, dates and times as Date variants.
  virtual Variant FieldValue(int index) const = 0;
};

struct TFilterExprOptions {
  bool CaseInsensitive = false;    // foCaseInsensitive
  bool NoPartialCompare = false;   // foNoPartialCompare
  // Orders two texts for < > <= >= and case-sensitive =, <>, IN; when empty,
  // the platform's variant comparison: AnsiCompareStr, the process locale.
  std::function<int(std::string_view, std::string_view)> CompareStrings;
};

class TvyrFilterExpr {
 public:
  // Parses Text (REQUIRES: not empty after trimming). Raises EDatabaseError
  // with the parser's texts, EConvertError for a constant that does not
  // convert to its field's type.
  TvyrFilterExpr(std::string_view text, const TFilterSchema& schema, TFilterExprOptions options);
  ~TvyrFilterExpr();
  TvyrFilterExpr(const TvyrFilterExpr&) = delete;
  TvyrFilterExpr& operator=(const TvyrFilterExpr&) = delete;

  // The expression's value for Record. Raises EFilterEvalError, and
  // EConvertError for values of the wrong kind.
  Variant Evaluate(const TFilterRecord& record) const;
  // True when the value is True or a non-zero number; False when it is blank.
  bool Accepts(const TFilterRecord& record) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
  TFilterExprOptions options_;
};

}  // namespace orisonary
