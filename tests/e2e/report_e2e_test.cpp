// Report set-up in the same run as creating requests: print marks clicked
// in the grid and "Select All" are stored, and the list prints to PDF.
#include <QJsonDocument>

#include <filesystem>

#include "journal_e2e_test.h"

namespace orisonary::e2e {
namespace {

using ReportE2e = JournalE2e;

// The PRINT column's check box lies this far into its cell.
constexpr int kCheckBoxDx = 11;

int MarkedCount(const QJsonObject& grid) {
  int marked = 0;
  for (const QJsonValue& row : grid["rows"].toArray())
    if (row.toArray()[0].toString() == "True") ++marked;
  return marked;
}

TEST_F(ReportE2e, PrintMarksAndSelectAllWorkAfterCreatingRequestsAndPrintToPdf) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Alpha request", "Daily", kCategory1, true));
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Beta request", "Weekly", kCategory2, true));
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Gamma request", "Daily", kCategory5, false));

  S().Key("ctrl+p");
  ASSERT_TRUE(S().WaitForActive("FormSetupReport")) << "the report set-up did not open";
  // Every item of the user, whatever the category shown.
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("ExRxDBGrid1", "FormSetupReport")["rowCount"].toInt() == 3; }));
  const QJsonObject before = S().Widget("ExRxDBGrid1", "FormSetupReport");
  ASSERT_EQ(MarkedCount(before), 0) << QJsonDocument(before).toJson().toStdString();
  // A click on the first row's PRINT box marks it.
  ASSERT_TRUE(S().ClickCell("ExRxDBGrid1", "FormSetupReport", 0, 0, 1, kCheckBoxDx));
  ASSERT_TRUE(S().WaitFor([&] { return MarkedCount(S().Widget("ExRxDBGrid1", "FormSetupReport")) == 1; }))
      << QJsonDocument(S().Widget("ExRxDBGrid1", "FormSetupReport")).toJson().toStdString();
  ExpectNoMessageBox();
  ASSERT_TRUE(S().Click("ButtonSelectAll", "FormSetupReport"));
  ASSERT_TRUE(S().WaitFor([&] { return MarkedCount(S().Widget("ExRxDBGrid1", "FormSetupReport")) == 3; }));
  ExpectNoMessageBox();
  ASSERT_TRUE(S().Click("ButtonUnselectAll", "FormSetupReport"));
  ASSERT_TRUE(S().WaitFor([&] { return MarkedCount(S().Widget("ExRxDBGrid1", "FormSetupReport")) == 0; }));
  ASSERT_TRUE(S().ClickCell("ExRxDBGrid1", "FormSetupReport", 1, 0, 1, kCheckBoxDx));
  ASSERT_TRUE(S().WaitFor([&] { return MarkedCount(S().Widget("ExRxDBGrid1", "FormSetupReport")) == 1; }));
  ExpectNoMessageBox();

  // Print (Skip Preview) with no printer asks for a PDF file.
  const std::string pdf = S().Home() + "list.pdf";
  ASSERT_TRUE(S().Click("BitBtnPrint", "FormSetupReport"));
  ASSERT_TRUE(S().WaitForWidget("fileNameEdit", "QFileDialog")) << "no file dialog for the PDF";
  ASSERT_TRUE(S().Click("fileNameEdit", "QFileDialog"));
  S().Key("ctrl+a");
  S().Type(pdf);
  S().Key("Return");
  ASSERT_TRUE(S().WaitFor([&] { return std::filesystem::exists(pdf) && std::filesystem::file_size(pdf) > 0; }))
      << "no PDF written";
  ASSERT_TRUE(S().WaitForActive("FormSetupReport"));
  ASSERT_TRUE(S().Click("BitBtnCancelPrint", "FormSetupReport"));
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  ASSERT_NO_FATAL_FAILURE(ExpectNoBlankRecords());
  int printed = 0;
  for (const auto& r : S().ReadJournal()) printed += r.at("PRINT") == "True";
  EXPECT_EQ(printed, 1);
}

}  // namespace
}  // namespace orisonary::e2e
