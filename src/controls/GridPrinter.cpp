/*
 * Turns a table view into a plain text table, then either prints it onto a paged device or writes
 * it as a spreadsheet file. GridPrintTableFromView captures the visible columns in on-screen
 * order, with their widths and each row's display text. PrintGrid sets the margins and hands the
 * table to a page writer, which first paginates all rows by measured height and then paints each
 * page: header, column titles, rows and page footer. ExportGridXlsx has the xlsx library write
 * into a scratch folder and copies the finished bytes to the destination through SafeWriteFile.
 */
#include "controls/GridPrinter.h"

#include <stdlib.h>
#include <xlsxwriter.h>

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTableView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/SafeFile.h"

namespace orisonary {

TGridPrintTable GridPrintTableFromView(const QTableView& view) {
  TGridPrintTable table;
  const QAbstractItemModel* model = view.model();
  if (!model) return table;
  const QHeaderView* header = view.horizontalHeader();
  std::vector<int> shown;
  // Walking visual positions and mapping each to its logical column keeps the user's column order.
  // Hidden columns are skipped, and shown records which model columns the row loop reads.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    if (column < 0 || view.isColumnHidden(column)) continue;
    shown.push_back(column);
    table.Columns.push_back({model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                             view.columnWidth(column)});
  }
  for (int row = 0; row < model->rowCount(); ++row) {
    std::vector<QString> texts;
    for (int column : shown) {
      const QModelIndex index = model->index(row, column);
      // A check-box cell prints as "X" when checked and blank otherwise, in place of its display
      // text.
      const QVariant check = model->data(index, Qt::CheckStateRole);
      if (check.isValid()) texts.push_back(check.toInt() == Qt::Checked ? QStringLiteral("X") : QString());
      else texts.push_back(model->data(index, Qt::DisplayRole).toString());
    }
    table.Rows.push_back(std::move(texts));
  }
  return table;
}

namespace {

// Where each row goes: the rows of every page and their heights, in device
// pixels. Heights are measured once and reused for painting.
struct TPageRow {
  int Row;
  double Height;
};
using TPageRows = std::vector<TPageRow>;

class TGridPageWriter {
 public:
  TGridPageWriter(QPagedPaintDevice& device, const TGridPrintTable& table, const TGridPrintOptions& options)
      : device_(device),
        table_(table),
        options_(options),
        header_font_(options.HeaderFontFamily, options.HeaderFontSize, QFont::Bold),
        footer_font_(options.HeaderFontFamily, 8),
        pad_(device.logicalDpiX() * 0.6 / 25.4),
        page_(0, 0, device.width(), device.height()) {
    SetColumnEdges();
  }

  // Pages are computed before the painter begins, so the total page count is known for every
  // footer. newPage is called between pages and never before the first.
  int Print() {
    const std::vector<TPageRows> pages = Paginate();
    QPainter painter;
    if (!painter.begin(&device_)) throw EWriteError("The pages could not be printed: the output cannot be opened.");
    for (size_t p = 0; p < pages.size(); ++p) {
      if (p > 0) device_.newPage();
      PaintPage(painter, pages[p], static_cast<int>(p), static_cast<int>(pages.size()));
    }
    painter.end();
    return static_cast<int>(pages.size());
  }

 private:
  int TextFlags() const {
    return options_.WordWrap ? Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap
                             : Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  }

  QString CellText(const QString& text) const {
    if (options_.WordWrap) return text;
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
  }

  double ColumnWidth(size_t column) const { return edges_[column + 1] - edges_[column]; }

  // Columns share the full page width in proportion to their view widths, each counted as at least
  // 1 so that a zero-width column still gets a sliver. For example, widths 100 and 300 on an
  // 800-pixel page give edges 0, 200 and 800.
  void SetColumnEdges() {
    double total = 0;
    for (const TGridPrintColumn& c : table_.Columns) total += std::max(c.Width, 1);
    edges_.assign(1, 0.0);
    for (const TGridPrintColumn& c : table_.Columns)
      edges_.push_back(edges_.back() + page_.width() * std::max(c.Width, 1) / total);
  }

  double TextHeight(const QFont& font, const QString& text, double width, int flags) const {
    const QFontMetricsF metrics(font, &device_);
    double height = metrics.height();
    // Wrapped text is measured in the cell width less padding, floored at 1 pixel, inside a very
    // tall box so the height is not limited. Single-line text takes one font line.
    if (flags & Qt::TextWordWrap)
      height = std::max(height, metrics.boundingRect(QRectF(0, 0, std::max(width - 2 * pad_, 1.0), 1e9), flags, text)
                                    .height());
    return height + 2 * pad_;
  }

  double RowHeight(const std::vector<QString>& texts, const QFont& font, int flags) const {
    // Starting from an empty cell's height gives a row with no texts, or only short ones, the
    // height of a single line. Texts beyond the column count are ignored.
    double height = TextHeight(font, QString(), 1, flags);
    for (size_t c = 0; c < texts.size() && c < table_.Columns.size(); ++c)
      height = std::max(height, TextHeight(font, CellText(texts[c]), ColumnWidth(c), flags));
    return height;
  }

  std::vector<QString> Titles() const {
    std::vector<QString> titles;
    for (const TGridPrintColumn& c : table_.Columns) titles.push_back(c.Title);
    return titles;
  }

  double HeaderHeight() const {
    if (options_.HeaderText.isEmpty()) return 0;
    // The header gets a second pair of pads on top of the ones TextHeight adds, which spaces it
    // from the titles.
    return TextHeight(header_font_, options_.HeaderText, page_.width(), Qt::TextWordWrap) + 2 * pad_;
  }

  double FooterHeight() const { return TextHeight(footer_font_, QStringLiteral("Page"), page_.width(), 0); }

  // Every page but the first starts with the titles; the first with the
  // header too. A row that does not fit goes to the next page unless the
  // page holds no row yet, in which case it is cut to what is left.
  std::vector<TPageRows> Paginate() {
    titles_height_ = RowHeight(Titles(), options_.TitleFont, Qt::AlignCenter | Qt::TextWordWrap);
    header_height_ = HeaderHeight();
    // Rows must end above the footer. At least one pixel is kept, so a footer taller than the page
    // still leaves a usable bound.
    const double bottom = std::max(page_.height() - FooterHeight(), 1.0);
    std::vector<TPageRows> pages(1);
    double y = header_height_ + titles_height_;
    for (size_t r = 0; r < table_.Rows.size(); ++r) {
      const double height = RowHeight(table_.Rows[r], options_.CellFont, TextFlags());
      // For example, with bottom at 1000 and y at 950, an 80-pixel row starts a new page. There y
      // restarts below the titles alone, since only page one prints the header.
      if (y + height > bottom && !pages.back().empty()) {
        pages.emplace_back();
        y = titles_height_;
      }
      // A row that still overflows on an empty page is clipped to the space left, but never below
      // 1 pixel, so every row is placed and pagination always advances.
      const double placed = std::max(std::min(height, bottom - y), 1.0);
      pages.back().push_back({static_cast<int>(r), placed});
      y += placed;
    }
    return pages;
  }

  void PaintRow(QPainter& painter, const std::vector<QString>& texts, double y, double height, const QFont& font,
                int flags) const {
    painter.setFont(font);
    for (size_t c = 0; c < table_.Columns.size(); ++c) {
      const QRectF cell(edges_[c], y, ColumnWidth(c), height);
      if (c < texts.size()) {
        painter.save();
        // Clipping to the cell keeps cut rows and long single lines from drawing into neighbouring
        // cells.
        painter.setClipRect(cell);
        painter.drawText(cell.adjusted(pad_, pad_, -pad_, -pad_), flags, CellText(texts[c]));
        painter.restore();
      }
      if (options_.TableGrid) painter.drawRect(cell);
    }
  }

  void PaintPage(QPainter& painter, const TPageRows& rows, int page, int pageCount) const {
    double y = 0;
    if (page == 0 && header_height_ > 0) {
      painter.setFont(header_font_);
      painter.drawText(QRectF(0, 0, page_.width(), header_height_), Qt::AlignCenter | Qt::TextWordWrap,
                       options_.HeaderText);
      y = header_height_;
    }
    PaintRow(painter, Titles(), y, titles_height_, options_.TitleFont, Qt::AlignCenter | Qt::TextWordWrap);
    y += titles_height_;
    for (const TPageRow& row : rows) {
      PaintRow(painter, table_.Rows[static_cast<size_t>(row.Row)], y, row.Height, options_.CellFont, TextFlags());
      y += row.Height;
    }
    painter.setFont(footer_font_);
    const double footer = FooterHeight();
    painter.drawText(QRectF(0, page_.height() - footer, page_.width(), footer), Qt::AlignCenter,
                     QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount));
  }

  QPagedPaintDevice& device_;
  const TGridPrintTable& table_;
  const TGridPrintOptions& options_;
  QFont header_font_, footer_font_;
  double pad_;
  QRectF page_;
  std::vector<double> edges_;  // left edge of every column, then the right edge of the last
  double titles_height_ = 0, header_height_ = 0;
};

// A private folder for a file a library writes by name; removed with all it
// holds when the holder goes.
class TScratchFolder {
 public:
  TScratchFolder() {
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder
    // readable only by its owner. The string must therefore be writable, and it holds the final
    // path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "orisonary-export-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw EFCreateError("Cannot create a temporary folder for the export.");
    path_ = pattern;
  }
  ~TScratchFolder() {
    // Removal errors are ignored so that the destructor never throws, including during unwinding
    // from a failed export.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteCell(lxw_worksheet* sheet, int row, int column, const QString& text, lxw_format* format) {
  if (text.isEmpty()) return;
  // A spreadsheet cell holds at most 32767 characters.
  const QByteArray utf8 = text.left(32767).toUtf8();
  worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), utf8.constData(),
                         format);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + path + "\".");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int PrintGrid(QPagedPaintDevice& device, const TGridPrintTable& table, const TGridPrintOptions& options) {
  const double m = options.MarginMm;
  device.setPageMargins(QMarginsF(m, m, m, m), QPageLayout::Millimeter);
  return TGridPageWriter(device, table, options).Print();
}

void ExportGridXlsx(const std::string& path, const TGridPrintTable& table, const QString& headerText) {
  TScratchFolder scratch;
  // The library writes to the file name it is given, so that file goes in the scratch folder and
  // only the finished bytes reach the destination path.
  const std::string workbookFile = scratch.Path() + "/" + WorkbookFileName("export");
  lxw_workbook* workbook = workbook_new(workbookFile.c_str());
  if (!workbook) throw EFCreateError("Cannot create file \"" + path + "\".");
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  lxw_format* bold = workbook_add_format(workbook);
  format_set_bold(bold);
  // Row 0 holds the header text in bold, row 1 holds the bold column titles, and data starts at
  // row 2.
  WriteCell(sheet, 0, 0, headerText, bold);
  for (size_t c = 0; c < table.Columns.size(); ++c) {
    const int column = static_cast<int>(c);
    WriteCell(sheet, 1, column, table.Columns[c].Title, bold);
    worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         std::max(table.Columns[c].Width, 8) / 7.0, nullptr);
  }
  for (size_t r = 0; r < table.Rows.size(); ++r)
    for (size_t c = 0; c < table.Rows[r].size() && c < table.Columns.size(); ++c)
      WriteCell(sheet, static_cast<int>(r) + 2, static_cast<int>(c), table.Rows[r][c], nullptr);
  // workbook_close both writes the file and frees the workbook, so its error is the only report of
  // a failed write. The scratch folder is removed on any throw.
  const lxw_error error = workbook_close(workbook);
  if (error != LXW_NO_ERROR)
    throw EWriteError("Cannot write file \"" + path + "\". " + lxw_strerror(error));
  SafeWriteFile(path, ReadWholeFile(workbookFile));
}

std::string WorkbookFileName(const std::string& file) {
  // Any existing extension is replaced, and a missing one is added, so "export" and "export.txt"
  // both end in kWorkbookExtension.
  return std::filesystem::path(file).replace_extension(kWorkbookExtension).string();
}

}  // namespace orisonary
