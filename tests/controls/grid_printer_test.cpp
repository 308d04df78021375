// The grid-printing kit: what is taken from a grid, the pages printed into a
// PDF (read back with pdftotext), the spreadsheet export (read back with
// Python's zipfile), and the preview component with its tool bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSlider>
#include <QStandardItemModel>
#include <QTableView>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/FileDialogs.h"
#include "platform/ProgramFolder.h"
#include "controls/GridPrinter.h"
#include "controls/PrintPreview.h"
#include "controls/PrinterSetup.h"
#include "platform/Exceptions.h"
#include "support/print_oracles.h"
#include "support/qt_app.h"
#include "support/test_files.h"

namespace orisonary {
namespace {

using testsupport::PdfText;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using testsupport::XlsxContents;

// Each test gets its own temporary folder, made when the fixture is built and removed with all its
// contents when it is destroyed; the Qt application is made sure of first, before any widget or
// printer is created.
class GridPrinterTest : public ::testing::Test {
 protected:
  GridPrinterTest() : folder_(testsupport::MakeTempFolder("orisonary-print")) { qttest::EnsureQtApplication(); }
  ~GridPrinterTest() override {
    std::error_code ec;
    // The error_code overload never throws, so a folder that cannot be removed is left behind
    // instead of throwing out of the destructor.
    std::filesystem::remove_all(folder_, ec);
  }
  // Name may hold a subfolder, as in "no-such-folder/journal.xlsx", which is not created here.
  std::string File(const std::string& name) const { return folder_ + "/" + name; }

  // Prints Table into a PDF file and returns its text.
  std::string PrintedText(const TGridPrintTable& table, const TGridPrintOptions& options, int* pages = nullptr) {
    // Every call writes the same grid.pdf, so each print replaces the one before.
    const std::string file = File("grid.pdf");
    {
      // The writer lives only in this block, so it is destroyed before pdftotext reads the file.
      QPdfWriter writer(QString::fromStdString(file));
      const int count = PrintGrid(writer, table, options);
      // Pages is optional; with null the page count from PrintGrid is dropped.
      if (pages) *pages = count;
    }
    const std::optional<std::string> text = PdfText(file);
    // When PdfText gives nothing, an empty string comes back, so the find checks fail instead of
    // reading an empty optional.
    return text ? *text : std::string();
  }

  std::string folder_;
};

// Two titled columns with widths 145 and 117 and two rows; tests replace Rows as they need.
TGridPrintTable SmallTable() {
  TGridPrintTable table;
  table.Columns = {{"PRAYER ITEM", 145}, {"CATEGORY", 117}};
  table.Rows = {{"Healing for Anna", "Our Father"}, {"Work for Ben", "Daily Bread"}};
  return table;
}

// Column 0 is a check column: row 0 is checked and row 1 is not, which the table gives as "X" and
// "".
TEST_F(GridPrinterTest, TakesTheShownColumnsInTheirVisualOrder) {
  QStandardItemModel model(2, 4);
  const char* titles[] = {"PRINT", "ONE", "TWO", "THREE"};
  for (int c = 0; c < 4; ++c) model.setHorizontalHeaderItem(c, new QStandardItem(titles[c]));
  for (int r = 0; r < 2; ++r) {
    auto* mark = new QStandardItem();
    mark->setCheckable(true);
    mark->setCheckState(r == 0 ? Qt::Checked : Qt::Unchecked);
    model.setItem(r, 0, mark);
    for (int c = 1; c < 4; ++c) model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
  }
  QTableView view;
  view.setModel(&model);
  // Hiding TWO leaves three of the four columns.
  view.setColumnHidden(2, true);
  // Logical column 3 moves to visual place 1, so the order becomes PRINT, THREE, ONE, with logical
  // indexes 0, 3, 1.
  view.horizontalHeader()->moveSection(3, 1);  // THREE shown before ONE
  // Width is set by logical index, so the 77 must follow THREE to its new place.
  view.setColumnWidth(3, 77);

  const TGridPrintTable table = GridPrintTableFromView(view);
  ASSERT_EQ(table.Columns.size(), 3u);
  EXPECT_EQ(table.Columns[0].Title, "PRINT");
  EXPECT_EQ(table.Columns[1].Title, "THREE");
  EXPECT_EQ(table.Columns[1].Width, 77);
  EXPECT_EQ(table.Columns[2].Title, "ONE");
  ASSERT_EQ(table.Rows.size(), 2u);
  EXPECT_EQ(table.Rows[0], (std::vector<QString>{"X", "r0c3", "r0c1"}));
  EXPECT_EQ(table.Rows[1], (std::vector<QString>{"", "r1c3", "r1c1"}));
}

TEST_F(GridPrinterTest, PdfHoldsHeaderTitlesAndCells) {
  if (!testsupport::HavePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  TGridPrintOptions options;
  options.HeaderText = "Ann's Prayer List";
  int pages = 0;
  const std::string text = PrintedText(SmallTable(), options, &pages);
  EXPECT_EQ(pages, 1);
  for (const char* expected : {"Ann's Prayer List", "PRAYER ITEM", "CATEGORY", "Healing for Anna", "Our Father",
                               "Work for Ben", "Daily Bread", "Page 1 of 1"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  // Rows keep their order on the page.
  EXPECT_LT(text.find("Healing for Anna"), text.find("Work for Ben"));
}

// 200 rows cannot fit on one page, so the footer must count all pages and the column titles must
// repeat on each.
TEST_F(GridPrinterTest, LongListsGoOnSeveralPagesWithTitlesOnEach) {
  if (!testsupport::HavePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  TGridPrintTable table = SmallTable();
  table.Rows.clear();
  for (int i = 0; i < 200; ++i) table.Rows.push_back({QStringLiteral("item %1 end").arg(i), "cat"});
  int pages = 0;
  const std::string text = PrintedText(table, TGridPrintOptions(), &pages);
  ASSERT_GT(pages, 1);
  EXPECT_NE(text.find("Page 1 of " + std::to_string(pages)), std::string::npos);
  EXPECT_NE(text.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
  for (int i = 0; i < 200; ++i)
    EXPECT_NE(text.find("item " + std::to_string(i) + " end"), std::string::npos) << i;
  size_t titles = 0;
  // The next search starts one past the last match; no cell holds "PRAYER ITEM", so each hit is a
  // page's title row.
  for (size_t at = text.find("PRAYER ITEM"); at != std::string::npos; at = text.find("PRAYER ITEM", at + 1)) ++titles;
  EXPECT_EQ(titles, static_cast<size_t>(pages));
}

TEST_F(GridPrinterTest, WordWrapKeepsLongTextsWholeAndEmptyTablesPrintOnePage) {
  if (!testsupport::HavePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  TGridPrintTable table = SmallTable();
  QString longText;
  // Sixty words, from word0 to word59, too long for the 145 wide column, so it must wrap.
  for (int i = 0; i < 60; ++i) longText += QStringLiteral("word%1 ").arg(i);
  table.Rows = {{longText, "x"}};
  TGridPrintOptions options;
  options.WordWrap = true;
  const std::string wrapped = PrintedText(table, options);
  EXPECT_NE(wrapped.find("word0 "), std::string::npos);
  EXPECT_NE(wrapped.find("word59"), std::string::npos) << wrapped;

  // A row taller than a page is cut at the foot, and printing still ends.
  for (int i = 0; i < 4000; ++i) longText += QStringLiteral("more ");
  // The second row comes after a row taller than a page, so at least two pages must result.
  table.Rows = {{longText, "x"}, {"after", "y"}};
  int pages = 0;
  PrintedText(table, options, &pages);
  EXPECT_GE(pages, 2);

  table.Rows.clear();
  // An empty table still prints one page with the column titles.
  const std::string empty = PrintedText(table, TGridPrintOptions(), &pages);
  EXPECT_EQ(pages, 1);
  EXPECT_NE(empty.find("PRAYER ITEM"), std::string::npos);
}

TEST_F(GridPrinterTest, SpreadsheetHoldsHeaderTitlesAndCellsAndReplacesTheOldFile) {
  const std::string file = File("journal.xlsx");
  // The old contents must be replaced, not appended to.
  WriteFileBytes(file, "old contents");
  TGridPrintTable table = SmallTable();
  // An accented letter, the XML specials &, < and >, and an empty cell.
  table.Rows.push_back({QString::fromUtf8("Caf\xc3\xa9 & <friends>"), ""});
  ExportGridXlsx(file, table, "Ann's Prayer List");
  const std::string xml = XlsxContents(file);
  // The title is matched only after its apostrophe, which the sheet's XML may hold escaped; &, <
  // and > must show as entities.
  for (const char* expected : {"Prayer List", "PRAYER ITEM", "CATEGORY", "Healing for Anna",
                               "Daily Bread", "Caf\xc3\xa9 &amp; &lt;friends&gt;"})
    EXPECT_NE(xml.find(expected), std::string::npos) << expected << " in\n" << xml;
  // A Traceback in the output would mean the Python reader could not read the file.
  EXPECT_EQ(xml.find("Traceback"), std::string::npos) << xml;
}

TEST_F(GridPrinterTest, FailedExportLeavesTheFolderAsItWas) {
  const std::string missing = File("no-such-folder/journal.xlsx");
  // Export into a folder that does not exist must throw, and must not create that folder.
  EXPECT_THROW(ExportGridXlsx(missing, SmallTable(), "t"), Exception);
  EXPECT_FALSE(std::filesystem::exists(File("no-such-folder")));
}

// Prints into a file of the test's choosing.
class TPdfPrinterSetup : public TPrinterSetup {
 public:
  // An empty file name makes SetUp return false without touching the printer.
  explicit TPdfPrinterSetup(std::string file) : file_(std::move(file)) {}
  bool SetUp(QPrinter& printer, QWidget*, const QString& title) override {
    // Each call records the title it was given, even when it then refuses.
    Titles.push_back(title);
    if (file_.empty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file_));
    return true;
  }
  std::vector<QString> Titles;

 private:
  std::string file_;
};

// Save answers with Answer and records the file name and starting folder it was offered; the open
// and folder dialogs always answer empty.
class TScriptedSave : public TFileDialogs {
 public:
  QString OpenFileName(QWidget*, const TFileDialogRequest&) override { return {}; }
  QString SaveFileName(QWidget*, const TFileDialogRequest& request) override {
    Offered = request.FileName;
    OfferedFolder = request.InitialDir;
    return Answer;
  }
  QString SelectDirectory(QWidget*, const QString&) override { return {}; }
  QString Answer, Offered, OfferedFolder;
};

TEST_F(GridPrinterTest, ComponentPrintsAndExportsTheRowsItTookAndFollowsItsToolBar) {
  QStandardItemModel model(1, 1);
  model.setHorizontalHeaderItem(0, new QStandardItem("PRAYER ITEM"));
  model.setItem(0, 0, new QStandardItem("opening row"));
  QTableView view;
  view.setModel(&model);

  TDBGridPrint print;
  // The tool bar is built on the component before the grid is set.
  TLPToolBar bar(print);
  print.DBGrid = &view;
  print.HeaderText = "My list";
  print.ExportFileName = QString::fromStdString(File("journal.xlsx"));
  // BuildPages takes the rows as they are now; the change below must not show in the printed
  // pages.
  print.BuildPages();
  EXPECT_EQ(print.Preview().pageCount(), 1);
  model.setItem(0, 0, new QStandardItem("changed later"));  // not in the pages

  bar.SetZoomSlider(100);
  EXPECT_EQ(print.Zoom(), 100);
  // 1000 is past the top, so the zoom is held at kMaxZoom.
  bar.SetZoomSlider(1000);
  EXPECT_EQ(print.Zoom(), TDBGridPrint::kMaxZoom);
  print.SetZoom(-5);  // a zoom read from a damaged settings file
  EXPECT_EQ(print.Zoom(), TDBGridPrint::kMinZoom);
  // A zoom set on the component is clamped and shown back on the slider.
  EXPECT_EQ(bar.ZoomSlider().value(), TDBGridPrint::kMinZoom);
  print.SetWordWrap(true);
  QAction* wrap = nullptr;
  for (QAction* a : bar.actions())
    if (a->text() == "Word Wrap") wrap = a;
  ASSERT_NE(wrap, nullptr);
  EXPECT_TRUE(wrap->isChecked());
  // Triggering flips the checked action off, and the component's word wrap follows it.
  wrap->trigger();
  EXPECT_FALSE(print.WordWrap());

  const std::string pdf = File("out.pdf");
  TPdfPrinterSetup setup(pdf);
  // The printer setup and file dialogs are replaced for the whole process, and reset to nullptr
  // before these stack objects go away.
  SetPrinterSetup(&setup);
  TScriptedSave dialogs;
  SetFileDialogs(&dialogs);
  const bool printed = print.PrintPages();
  // Answer stays empty while printing and is set only before the export.
  dialogs.Answer = QString::fromStdString(File("chosen.xlsx"));
  const bool exported = print.ExportToSpreadsheet();
  SetFileDialogs(nullptr);
  SetPrinterSetup(nullptr);

  EXPECT_TRUE(printed);
  // Exactly one printer setup call, titled "Printing".
  EXPECT_EQ(setup.Titles, (std::vector<QString>{"Printing"}));
  EXPECT_EQ(ReadFileBytes(pdf).substr(0, 5), "%PDF-");
  // Without pdftotext there is no text, and only the PDF header is checked.
  if (const std::optional<std::string> text = PdfText(pdf)) {
    EXPECT_NE(text->find("opening row"), std::string::npos) << *text;
    EXPECT_EQ(text->find("changed later"), std::string::npos);
  }
  EXPECT_TRUE(exported);
  // The dialog offers ExportFileName, but the file is written where the dialog answered.
  EXPECT_EQ(dialogs.Offered, print.ExportFileName);
  // The save dialog starts in the program's folder, not wherever the
  // process was started.
  EXPECT_EQ(dialogs.OfferedFolder.toStdString(), ProgramFolder());
  EXPECT_NE(XlsxContents(File("chosen.xlsx")).find("opening row"), std::string::npos);
}

// With no grid and a printer setup that refuses, PrintPages returns false and the folder stays
// empty.
TEST_F(GridPrinterTest, CancelledPrintWritesNothing) {
  TDBGridPrint print;
  TPdfPrinterSetup setup("");
  SetPrinterSetup(&setup);
  EXPECT_FALSE(print.PrintPages());
  SetPrinterSetup(nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
}  // namespace orisonary
