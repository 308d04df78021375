// Fuzz target: dBase key expressions, which come from index files. The first
// byte picks the mode (bit 0: a single field name instead of an expression,
// bit 1: no constant folding); the rest is the expression text. Every text
// must either compile and evaluate over any record, or fail with the
// engine's own exceptions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/dbf/expr_test_table.h"
#include "dbf/DbfParser.h"

using namespace orisonary;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const expr_test::TestTable table({{"NAME", 'C', 10, 0},
                                           {"CITY", 'C', 3, 0},
                                           {"BORN", 'D', 8, 0},
                                           {"X", 'N', 6, 0},
                                           {"S", 'N', 4, 0},
                                           {"F", 'N', 10, 3},
                                           {"BIG", 'N', 14, 0},
                                           {"OK", 'L', 1, 0},
                                           {"ID", 'I', 4, 0},
                                           {"NOTES", 'M', 10, 0}});
  static const std::vector<std::vector<uint8_t>> records = {
      table.Record({}),
      table.Record({std::string("ab\0cd", 5), "xyz", "20240229", "-99999", "-999", "-12345.678", "-9999999999999", "?",
                    "-2147483647", "x"}),
      table.Record({"\xFF\xFE", "   ", "99999999", "999999", "9999", "1e308", "99999999999999", "t",
                    "2147483647"}),
  };
  TDbfParser parser(&table);
  parser.Optimize = (data[0] & 2) == 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    parser.ParseExpression(text, (data[0] & 1) == 0);
  } catch (const EParserException&) {
    return 0;
  } catch (const EDbfFile&) {
    return 0;
  }
  for (const std::vector<uint8_t>& record : records) {
    // An exact-size copy, so a read past the record is caught.
    std::vector<uint8_t> copy(record);
    try {
      parser.ExtractFromBuffer(copy.data());
    } catch (const EParserException&) {
      // A STR width read from a field may be out of range for this record.
    }
  }
  return 0;
}
