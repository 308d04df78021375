// Printing a grid of rows and columns: TGridPrintTable holds the texts of a
// grid as they are printed (the visible columns in the order the view shows
// them); PrintGrid lays them out over the pages of any paged device (a
// printer, a PDF writer, the preview) and ExportGridXlsx writes them as a
// spreadsheet workbook.
//
// Page layout: the header text (bold, centred) opens the first page; every
// page repeats the column titles; a row never splits across pages (a row
// taller than a whole page is cut at the page's foot); "Page n of m" closes
// every page. The columns share the page's width in proportion to their
// widths on screen.
#pragma once

#include <QFont>
#include <QString>

#include <string>
#include <vector>

class QPagedPaintDevice;
class QTableView;

namespace orisonary {

struct TGridPrintColumn {
  QString Title;
  int Width = 0;  // on screen, in pixels; only the proportions count
};

struct TGridPrintTable {
  std::vector<TGridPrintColumn> Columns;
  std::vector<std::vector<QString>> Rows;  // one text per column
};

// The shown columns of View in their visual order, with the texts it shows;
// a check-box cell prints as "X" when checked and empty otherwise.
TGridPrintTable GridPrintTableFromView(const QTableView& view);

struct TGridPrintOptions {
  QString HeaderText;
  int HeaderFontSize = 12;
  QString HeaderFontFamily = QStringLiteral("Arial");
  QFont CellFont;   // the grid's font
  QFont TitleFont;  // the grid's title font
  bool WordWrap = false;
  bool TableGrid = true;     // lines between the cells
  double MarginMm = 2.9633;  // on all four sides
};

// Lays Table out on Device's pages (its page margins become MarginMm) and
// paints them; returns the number of pages. An empty table prints the header
// and the titles on one page.
int PrintGrid(QPagedPaintDevice& device, const TGridPrintTable& table, const TGridPrintOptions& options);

// Writes Table as an .xlsx workbook at Path: HeaderText in the first row,
// the titles in the second, then the rows. The file is replaced only once
// the whole workbook is written (temporary file and rename). Raises
// EFCreateError or EWriteError.
void ExportGridXlsx(const std::string& path, const TGridPrintTable& table, const QString& headerText);

// The extension of the workbooks ExportGridXlsx writes, with its dot.
inline constexpr const char* kWorkbookExtension = ".xlsx";

// File with the workbook's extension in place of its own (or added when it
// has none): the name an export offers says what the file will hold.
std::string WorkbookFileName(const std::string& file);

}  // namespace orisonary
