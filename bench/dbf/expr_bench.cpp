// Key expressions as an index evaluates them: compile once, then one
// evaluation per record buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../tests/dbf/expr_test_table.h"
#include "dbf/DbfParser.h"

using namespace orisonary;

namespace {

const expr_test::TestTable& Table() {
  // Widths match the record text built below: NAME 20, BORN 8 as YYYYMMDD, X 9 with no decimals, F
  // 12 with 4 decimals. The function-local static builds the table once, and Records and Evaluate
  // share it.
  static const expr_test::TestTable table(
      {{"NAME", 'C', 20, 0}, {"BORN", 'D', 8, 0}, {"X", 'N', 9, 0}, {"F", 'N', 12, 4}});
  return table;
}

std::vector<std::vector<uint8_t>> Records() {
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < 1000; ++i) {
    char x[16], f[16], born[16];
    // Each text is padded to its field width. For i = 0, X is "     -500", F is "      0.0000" and
    // BORN is "19000101".
    std::snprintf(x, sizeof x, "%9d", i * 37 - 500);
    std::snprintf(f, sizeof f, "%12.4f", i * 3.14159);
    std::snprintf(born, sizeof born, "19%02d%02d%02d", i % 100, i % 12 + 1, i % 28 + 1);
    records.push_back(Table().Record({"name " + std::to_string(i), born, x, f}));
  }
  return records;
}

void Evaluate(benchmark::State& state, const char* expression) {
  TDbfParser parser(&Table());
  // The expression is compiled once, outside the timed loop, so the loop times evaluation alone.
  parser.ParseExpression(expression, true);
  std::vector<std::vector<uint8_t>> records = Records();
  size_t n = 0;
  for (auto _ : state) {
    // Taking n++ modulo 1000 cycles through the records, so consecutive evaluations see different
    // buffers.
    benchmark::DoNotOptimize(parser.ExtractFromBuffer(records[n++ % records.size()].data()));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ExprUpperNameDate(benchmark::State& s) { Evaluate(s, "UPPER(NAME) + DTOS(BORN)"); }
void BM_ExprStrInteger(benchmark::State& s) { Evaluate(s, "STR(X, 10)"); }
void BM_ExprStrFloat(benchmark::State& s) { Evaluate(s, "STR(F, 12, 2)"); }
void BM_ExprSubstr(benchmark::State& s) { Evaluate(s, "SUBSTR(NAME, 2, 5) + STR(X)"); }

void BM_ExprCompile(benchmark::State& state) {
  TDbfParser parser(&Table());
  // The same parser recompiles the expression on each pass, so this times compilation alone.
  for (auto _ : state) parser.ParseExpression("UPPER(NAME) + DTOS(BORN) + STR(F, 12, 2)", true);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ExprUpperNameDate);
BENCHMARK(BM_ExprStrInteger);
BENCHMARK(BM_ExprStrFloat);
BENCHMARK(BM_ExprSubstr);
BENCHMARK(BM_ExprCompile);

}  // namespace
