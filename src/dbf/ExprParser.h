// TCustomExpressionParser compiles an expression text over the words of its
// dictionary into a program, folds its constant parts, and evaluates it as
// often as asked, each time leaving the value in Result().
//
// Compiling runs in four steps: the tokenizer turns the text into words
// (constants are made on the way, unknown names go to HandleUnknownVariable);
// the syntax check rewrites unary signs and rejects malformed sequences; tree
// building groups operands by operator precedence (a lower number binds
// tighter, equal precedence groups from the left) and reads function argument
// lists; the argument check picks, for every function and operator, the
// overload whose argument letters match, trying the words of one name from
// the one added last. Expression texts come from files: any text either
// compiles or raises EParserException, and nesting is bounded.
//
// The class knows no words of its own: a descendant fills the dictionary
// (FillExpressList, called from its constructor) and binds the names the
// dictionary lacks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/ExprWords.h"

namespace orisonary {

// Deepest tree an expression may build (nested brackets, function calls and
// chained operators all count).
constexpr int kMaxExprDepth = 128;

class TCustomExpressionParser {
 public:
  TCustomExpressionParser();
  virtual ~TCustomExpressionParser();
  TCustomExpressionParser(const TCustomExpressionParser&) = delete;
  TCustomExpressionParser& operator=(const TCustomExpressionParser&) = delete;

  // Fold constant subtrees while compiling. True when made.
  bool Optimize = true;

  // Compiles text, replacing the compiled expression; an empty text
  // compiles nothing. On failure the parser holds no expression.
  void CompileExpression(std::string_view text);
  // Runs the compiled expression once; nothing when none is compiled.
  void EvaluateCurrent();
  // The value of the last evaluation.
  const TExprValue& Result() const { return result_; }
  bool HasExpression() const { return !program_.empty(); }
  // Operations the compiled expression runs per evaluation (after folding).
  int StepCount() const { return static_cast<int>(program_.size()); }

  virtual TExpressionType ExpressionResultType() const;
  virtual void ClearExpression();
  virtual std::string ExpressionText() const = 0;

  // Variables over storage the caller keeps alive and up to date.
  void AddIntegerVariable(std::string_view name, const int32_t* value);
  void AddSmallIntVariable(std::string_view name, const int16_t* value);
  void AddLargeIntVariable(std::string_view name, const int64_t* value);
  void AddDateTimeVariable(std::string_view name, const double* value);
  void AddBooleanVariable(std::string_view name, const bool* value);
  void AddFloatVariable(std::string_view name, const double* value);
  void AddStringVariable(std::string_view name, const char* const* textPointer, int fixedLength);

  // Puts word into the dictionary; a word of that name already there is
  // replaced in the compiled expression, removed and freed.
  void AddOrReplaceWord(std::unique_ptr<TExprWord> word);
  // Removes the word of that name, switching the compiled expression to
  // replacement (which then joins the dictionary). Without a replacement
  // while an expression is compiled: EParserException.
  void RemoveWord(std::string_view name, std::unique_ptr<TExprWord> replacement);
  // REQUIRES: both words live in (or are about to join) the dictionary.
  virtual void ReplaceWord(TExprWord* oldWord, TExprWord* newWord);

  TExpressList& Words() { return words_; }
  const TExpressList& Words() const { return words_; }
  // Constants made while compiling the current expression.
  int ConstantCount() const { return static_cast<int>(constants_.size()); }

 protected:
  virtual void FillExpressList() = 0;
  // Defines a word for name, or leaves the dictionary without one.
  virtual void HandleUnknownVariable(const std::string& name) = 0;

 private:
  struct Node;
  // One operation of the compiled program, in evaluation order: a plain
  // operand pushes its value, a function replaces its ArgCount arguments on
  // top of the stack by its value.
  struct Step {
    TExprWord* Word;
    int ArgCount;
  };
  using Program = std::vector<Step>;
  class TreeBuilder;

  std::vector<TExprWord*> ParseString(std::string_view text);
  TExprWord* LookupName(const std::string& name);
  TExprWord* DictionaryWord(std::string_view name) const;
  TExprWord* NextOverload(const TExprWord* word) const;
  TExprWord* AddConstant(std::unique_ptr<TExprWord> constant);
  void Check(std::vector<TExprWord*>& tokens) const;
  void CheckArguments(Node& node) const;
  void RemoveConstants(std::unique_ptr<Node>& node);
  void Link(const Node& node, Program& program) const;
  static int StackDepth(const Program& program);
  void Run(const Program& program, std::vector<TExprValue>& stack, TExprValue& out);

  TExpressList words_;
  std::vector<std::unique_ptr<TExprWord>> constants_;
  Program program_;
  std::vector<TExprValue> stack_;
  TExprValue scratch_;
  TExprValue result_;
};

}  // namespace orisonary
