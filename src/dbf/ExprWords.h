// The vocabulary of the expression compiler: result types and their letters,
// typed values, the word classes (constants, variables, brackets, comma,
// functions and operators) and the dictionary that holds a parser's words
// sorted by name.
//
// A word computes its value into a TExprValue: constants copy their value,
// variables read the storage their owner keeps up to date, functions combine
// the values of their arguments. Names are kept in lower case and found
// without regard to the case of the letters a to z.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

// The exception class of the expression compiler; every failure to compile
// or evaluate an expression text raises it (or, for index keys on unusable
// fields, EDbfFile). It is one of the dBase engine's errors.
#include "dbf/DbfCommon.h"
namespace orisonary {
ORISONARY_EXCEPTION(EParserException, EDbfError);
}  // namespace orisonary

namespace orisonary {

// Result types, in their one-byte order. The letters B I J L F D S name the
// first seven in argument lists ("FII", "SII").
enum TExpressionType : uint8_t {
  etBoolean = 0,       // B
  etInteger = 1,       // I, 32-bit
  etSmallInt = 2,      // J, 16-bit
  etLargeInt = 3,      // L, 64-bit
  etFloat = 4,         // F, double
  etDateTime = 5,      // D, double days since 30 December 1899
  etString = 6,        // S
  etLeftBracket = 7,
  etRightBracket = 8,
  etComma = 9,
  etUnknown = 10,
};

// B I J L F D S (upper case only) to 0..6; anything else to etUnknown.
TExpressionType TypeFromLetter(char letter);

// Largest number of arguments a function or operator may take.
constexpr int kMaxFunctionArgs = 6;

// One typed value. Integer holds I, J and L values, Float holds F and D,
// Text holds S as bytes (a fixed-length string variable may contribute zero
// bytes; text functions read their arguments up to the first zero byte).
struct TExprValue {
  TExpressionType Type = etUnknown;
  bool Boolean = false;
  int64_t Integer = 0;
  double Float = 0.0;
  std::string Text;
};

// Computes a function's value from its present arguments.
using TExprFunctionRoutine = void (*)(const TExprValue* args, int count, TExprValue& result);

class TExprWord {
 public:
  // Stores the name in lower case (letters A to Z only).
  explicit TExprWord(std::string_view name);
  virtual ~TExprWord() = default;
  TExprWord(const TExprWord&) = delete;
  TExprWord& operator=(const TExprWord&) = delete;

  const std::string& Name() const { return name_; }

  virtual bool IsOperator() const { return false; }
  virtual std::string ValueAsString() const { return {}; }
  virtual int FixedLength() const { return -1; }
  virtual bool IsVarying() const { return false; }
  virtual TExpressionType ResultType() const { return etUnknown; }
  virtual int MinFunctionArg() const { return 0; }
  virtual int MaxFunctionArg() const { return 0; }
  virtual std::string Description() const { return {}; }
  virtual const std::string& ArgTypes() const;
  virtual bool IsFunction() const { return false; }

  // True for constants and variables: words that compute nothing and only
  // hand on a value (ReadValue).
  virtual bool IsPlainOperand() const { return false; }
  // REQUIRES: IsPlainOperand().
  virtual void ReadValue(TExprValue& /*out*/) const {}
  // REQUIRES: IsFunction(); count <= MaxFunctionArg().
  virtual void Evaluate(const TExprValue* /*args*/, int /*count*/, TExprValue& /*out*/) const {}

 private:
  std::string name_;
};

// A constant: a fixed value of one result type.
class TConstant : public TExprWord {
 public:
  TConstant(std::string_view name, TExprValue value);
  TExpressionType ResultType() const override { return value_.Type; }
  bool IsPlainOperand() const override { return true; }
  void ReadValue(TExprValue& out) const override { out = value_; }
  const TExprValue& Value() const { return value_; }

 private:
  TExprValue value_;
};

class TFloatConstant : public TConstant {
 public:
  // The value is valueText read as a number with "." as decimal point, 0 for
  // an empty text. Raises EParserException "'%s' is not a valid floating
  // point value" for any other text that is no number.
  TFloatConstant(std::string_view name, std::string_view valueText);
  static std::unique_ptr<TFloatConstant> CreateAsDouble(std::string_view name, double value);

 private:
  TFloatConstant(std::string_view name, double value);
};

class TStringConstant : public TConstant {
 public:
  // The name is text as written; the value is text without its first and
  // last characters when both are the same quote (' or "), else the whole
  // text. Raises ERangeError for an empty text.
  explicit TStringConstant(std::string_view text);
  // A constant with no name holding exactly value (folded expressions).
  static std::unique_ptr<TStringConstant> CreateFromValue(std::string value);
  std::string ValueAsString() const override { return Value().Text; }

 private:
  struct FromValueTag {};
  TStringConstant(FromValueTag, std::string value);
};

class TIntegerConstant : public TConstant {
 public:
  explicit TIntegerConstant(int32_t value);  // named by its decimal text
};

class TBooleanConstant : public TConstant {
 public:
  TBooleanConstant(std::string_view name, bool value);
};

// A variable: the value lives in storage its owner keeps up to date.
class TVariable : public TExprWord {
 public:
  TVariable(std::string_view name, TExpressionType type) : TExprWord(name), type_(type) {}
  bool IsVarying() const override { return true; }
  TExpressionType ResultType() const override { return type_; }
  bool IsPlainOperand() const override { return true; }

 private:
  TExpressionType type_;
};

// A variable over one scalar of type T.
// REQUIRES: the storage outlives the word.
template <typename T, TExpressionType Type>
class TScalarVariable : public TVariable {
 public:
  TScalarVariable(std::string_view name, const T* value) : TVariable(name, Type), value_(value) {}
  void ReadValue(TExprValue& out) const override;

 private:
  const T* value_;
};

using TFloatVariable = TScalarVariable<double, etFloat>;
using TDateTimeVariable = TScalarVariable<double, etDateTime>;
using TIntegerVariable = TScalarVariable<int32_t, etInteger>;
using TSmallIntVariable = TScalarVariable<int16_t, etSmallInt>;
using TLargeIntVariable = TScalarVariable<int64_t, etLargeInt>;
using TBooleanVariable = TScalarVariable<bool, etBoolean>;

// A string variable: *textPointer is the first character. With a fixed
// length (0 or more) exactly that many bytes are the value; with -1 the text
// up to its zero byte.
// REQUIRES: textPointer and the text it points at outlive every read.
class TStringVariable : public TVariable {
 public:
  TStringVariable(std::string_view name, const char* const* textPointer, int fixedLength);
  std::string ValueAsString() const override;
  int FixedLength() const override { return fixedLength_; }
  void ReadValue(TExprValue& out) const override;

 private:
  const char* const* textPointer_;
  int fixedLength_;
};

class TLeftBracket : public TExprWord {
 public:
  using TExprWord::TExprWord;
  TExpressionType ResultType() const override { return etLeftBracket; }
};

class TRightBracket : public TExprWord {
 public:
  using TExprWord::TExprWord;
  TExpressionType ResultType() const override { return etRightBracket; }
};

class TComma : public TExprWord {
 public:
  using TExprWord::TExprWord;
  TExpressionType ResultType() const override { return etComma; }
};

// A function or an operator. A word without routine concatenates the texts
// of its arguments (the string "+").
class TFunction : public TExprWord {
 public:
  // minFunctionArg -1 means the number of argument letters. Raises
  // EParserException "Too many arguments" for more than six letters.
  static std::unique_ptr<TFunction> Create(std::string_view name, std::string_view description,
                                           std::string_view argTypes, int minFunctionArg,
                                           TExpressionType resultType,
                                           TExprFunctionRoutine routine);
  // An operator takes exactly as many arguments as it has letters; a lower
  // precedence number binds tighter.
  static std::unique_ptr<TFunction> CreateOper(std::string_view name, std::string_view argTypes,
                                               TExpressionType resultType,
                                               TExprFunctionRoutine routine, int precedence);

  bool IsOperator() const override { return isOperator_; }
  TExpressionType ResultType() const override { return resultType_; }
  int MinFunctionArg() const override { return minFunctionArg_; }
  int MaxFunctionArg() const override { return static_cast<int>(argTypes_.size()); }
  std::string Description() const override { return description_; }
  const std::string& ArgTypes() const override { return argTypes_; }
  bool IsFunction() const override { return true; }
  void Evaluate(const TExprValue* args, int count, TExprValue& out) const override;

  int Precedence() const { return precedence_; }
  bool HasRoutine() const { return routine_ != nullptr; }

 private:
  TFunction(std::string_view name, std::string_view description, std::string_view argTypes,
            int minFunctionArg, TExpressionType resultType, TExprFunctionRoutine routine,
            bool isOperator, int precedence);

  bool isOperator_;
  int precedence_;
  int minFunctionArg_;
  std::string description_;
  std::string argTypes_;
  TExpressionType resultType_;
  TExprFunctionRoutine routine_;
};

// Precedence of a word in tree building: an operator's own, 0 for the rest.
int PrecedenceOf(const TExprWord& word);

// Compares names as the dictionary does: the letters a to z equal A to Z,
// other bytes by value.
int CompareWordNames(std::string_view a, std::string_view b);

// The dictionary of a parser: words sorted by name, owned. With
// AllowDuplicates a word added later goes before the words of equal name
// already present, so a search finds the word added last first and the
// words of one name follow from the last added to the first.
class TExpressList {
 public:
  TExpressList() = default;
  TExpressList(const TExpressList&) = delete;
  TExpressList& operator=(const TExpressList&) = delete;

  bool AllowDuplicates = false;

  int Count() const { return static_cast<int>(items_.size()); }
  TExprWord* Item(int index) const { return items_[index].get(); }

  // Binary search. Found: index of the (first, with duplicates) word of that
  // name. Not found: the index where the name belongs.
  bool SearchKey(std::string_view key, int& index) const;
  // Adds the word at its place; a word whose name is present is refused
  // (and destroyed) unless duplicates are allowed. Returns whether it joined.
  bool AddSorted(std::unique_ptr<TExprWord> item);
  // Takes a word of the same name out of the list (handed back, not
  // destroyed), then adds item.
  std::unique_ptr<TExprWord> AddOrReplace(std::unique_ptr<TExprWord> item);
  // Position of this very word, -1 when absent.
  int IndexOfItem(const TExprWord* item) const;
  // Takes the word at index out of the list and hands it back.
  std::unique_ptr<TExprWord> Extract(int index);
  void FreeAt(int index) { Extract(index); }
  void FreeItems() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TExprWord>> items_;
};

}  // namespace orisonary
