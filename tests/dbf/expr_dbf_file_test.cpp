// Key expressions over a real table file, through the table file's view.
#include <gtest/gtest.h>

#include <vector>

#include "dbf/DbfExprTableFile.h"
#include "dbf/DbfParser.h"
#include "platform/DateTime.h"

using namespace orisonary;

namespace {

class ExprOverDbfFile : public ::testing::Test {
 protected:
  // The initializer list builds file_ before view_ because members are constructed in declaration
  // order, not list order. The body then creates an empty in-memory dBase IV table with five
  // fields. FinishCreate must run after OpenFile, and it must run before any record is built,
  // because RecordSize and field offsets come from it.
  ExprOverDbfFile() : file_("keys.dbf"), view_(file_) {
    TDbfFieldDefs defs;
    defs.AddFieldDef("name", 'C', 10);
    defs.AddFieldDef("born", 'D');
    defs.AddFieldDef("qty", 'N', 8, 2);
    defs.AddFieldDef("n", 'N', 6);
    defs.AddFieldDef("ok", 'L');
    file_.SetMode(opMemory);
    file_.SetTableVersion(tvDBase4);
    file_.OpenFile();
    file_.FinishCreate(defs, ".dbt", 512);
  }

  // Builds one record buffer of exactly RecordSize bytes. InitRecord blanks it first, so the unset
  // "ok" field holds whatever a blank record holds. Field indexes 0 to 3 follow the order of the
  // definitions in the constructor.
  std::vector<uint8_t> Record(const char* name, TDateTime born, double qty, int32_t n) {
    std::vector<uint8_t> record(static_cast<size_t>(file_.RecordSize()));
    file_.InitRecord(record.data());
    file_.SetFieldData(0, ftString, name, record.data());
    file_.SetFieldData(1, ftDate, &born, record.data());
    file_.SetFieldData(2, ftFloat, &qty, record.data());
    file_.SetFieldData(3, ftInteger, &n, record.data());
    return record;
  }

  // Must stay declared above view_, since view_ is constructed from it.
  TDbfFile file_;
  TDbfExprTableFile view_;
};

TEST_F(ExprOverDbfFile, KeysFromRecordsOfTheTable) {
  TDbfParser parser(&view_);
  // The length is known before any record is read. NAME is 10 wide, DTOS always gives 8
  // characters, and STR(QTY, 8, 2) and STR(N, 4) take their widths from the arguments. 3.14159
  // becomes "    3.14" and -42 becomes "-042".
  parser.ParseExpression("UPPER(NAME) + DTOS(BORN) + STR(QTY, 8, 2) + STR(N, 4)", true);
  EXPECT_EQ(parser.ResultLength(), 10 + 8 + 8 + 4);
  std::vector<uint8_t> record = Record("smith", EncodeDate(1980, 3, 15), 3.14159, -42);
  EXPECT_EQ(parser.ExtractFromBuffer(record.data()).Text, "SMITH     19800315    3.14-042");

  // With false the text names a single field. The value comes back as the stored two-decimal
  // number 3.14, not the 3.14159 that was written.
  parser.ParseExpression("qty", false);
  EXPECT_EQ(parser.ExpressionResultType(), etFloat);
  EXPECT_EQ(parser.ExtractFromBuffer(record.data()).Float, 3.14);

  parser.ParseExpression("OK", true);
  EXPECT_EQ(parser.ExpressionResultType(), etBoolean);
  EXPECT_THROW(parser.ParseExpression("WEIGHT", true), EDbfFile);
  EXPECT_THROW(parser.ParseExpression("NAME +", true), EDbfError);  // the engine's error class
}

}  // namespace
