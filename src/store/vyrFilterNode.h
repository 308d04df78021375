// The expression tree of TvyrFilterExpr, shared by its parser and evaluator.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Masks.h"
#include "store/vyrFilterExpr.h"

namespace orisonary {

enum class TFilterOp {
  Field,
  Constant,
  Negate,
  Not,
  IsBlank,
  IsNotBlank,
  And,  // two or more operands, combined from the left
  Or,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessOrEqual,
  GreaterOrEqual,
  Arithmetic,  // operands combined from the left by ChainOps
  Add,         // the operators of ChainOps
  Subtract,
  Multiply,
  Divide,
  Modulus,    // both give the integer remainder of truncated division
  Remainder,
  Like,
  In,        // operand 0 is the value, the rest the list
  Function,  // Name upper-cased, operands the arguments
};

struct TvyrFilterExpr::Node {
  TFilterOp Op;
  std::vector<std::unique_ptr<Node>> Operands;
  int Height = 1;  // longest path to a leaf, bounded by kMaxFilterDepth

  // Arithmetic: ChainOps[i] combines the result so far with Operands[i + 1].
  // Chains are kept flat so that long sums and long AND or OR lists do not
  // count as nesting.
  std::vector<TFilterOp> ChainOps;

  Variant Value;  // Constant
  TFilterField Field;  // Field
  std::string Name;    // Field (as written) or Function (upper-cased)

  // Equal and NotEqual between texts under the filter options: both sides
  // upper-cased when CaseInsensitive, cut to PartialLength when Partial.
  bool TextCompare = false;
  bool CaseInsensitive = false;
  bool Partial = false;
  size_t PartialLength = 0;

  // Like with a constant mask: compiled once.
  std::unique_ptr<TMask> Mask;
};

}  // namespace orisonary
