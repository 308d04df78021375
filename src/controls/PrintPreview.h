// The grid-printing kit: TDBGridPrint lays out the rows of a grid as pages
// (GridPrinter.h), shows them in a print preview, prints them or exports
// them to a spreadsheet workbook; TLPToolBar is the tool bar above it with
// the zoom slider and buttons, the word-wrap and grid-line switches and the
// outputs (printer or file).
//
// The pages hold the grid's rows as they were when BuildPages ran: the grid
// may change afterwards (a filter switched back) without changing what is
// previewed or printed.
#pragma once

#include <QPrinter>
#include <QToolBar>
#include <QWidget>

#include "controls/GridPrinter.h"

class QAction;
class QPrintPreviewWidget;
class QSlider;
class QTableView;

namespace orisonary {

class TDBGridPrint : public QWidget {
  Q_OBJECT
 public:
  explicit TDBGridPrint(QWidget* parent = nullptr);
  ~TDBGridPrint() override;
  TDBGridPrint(const TDBGridPrint&) = delete;
  TDBGridPrint& operator=(const TDBGridPrint&) = delete;

  // Offered as the file name of a spreadsheet export.
  QString ExportFileName;
  QString HeaderText;
  int HeaderFontSize = 12;
  double MarginMm = 2.9633;  // on all four sides of a page
  // The name of the print job.
  QString PrintTitle = QStringLiteral("Printing");
  // The grid whose rows BuildPages takes, with its fonts; may be null (no rows).
  QTableView* DBGrid = nullptr;

  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool on);
  bool TableGrid() const { return table_grid_; }
  void SetTableGrid(bool on);
  // The preview's zoom in per cent of the page's real size, kept between
  // kMinZoom and kMaxZoom.
  static constexpr int kMinZoom = 10;
  static constexpr int kMaxZoom = 400;
  int Zoom() const { return zoom_; }
  void SetZoom(int percent);

  // Takes the grid's rows and lays out the pages anew.
  void BuildPages();
  // Sends the pages to the output PrinterSetup() chooses; false when the
  // user cancels. A PDF file is replaced only once it is wholly written.
  // Raises the printing errors.
  bool PrintPages();
  // Writes the rows to a workbook whose name the user chooses, starting at
  // ExportFileName; false when the user cancels. Raises the file errors.
  bool ExportToSpreadsheet();

  const TGridPrintTable& Table() const { return table_; }
  TGridPrintOptions Options() const;
  QPrintPreviewWidget& Preview() { return *preview_; }

 signals:
  // Word wrap, grid lines or zoom changed.
  void OptionsChanged();

 private:
  void PaintPreview(QPrinter* printer);

  QPrinter preview_printer_;
  QPrintPreviewWidget* preview_;
  TGridPrintTable table_;
  bool word_wrap_ = false;
  bool table_grid_ = true;
  int zoom_ = 100;
};

class TLPToolBar : public QToolBar {
  Q_OBJECT
 public:
  explicit TLPToolBar(TDBGridPrint& gridPrint, QWidget* parent = nullptr);

  QSlider& ZoomSlider() { return *zoom_slider_; }
  // Moves the slider, and so the component's zoom, to Percent.
  void SetZoomSlider(int percent);

 private:
  void FollowGridPrint();
  // Runs an output command, reporting its errors in a message box.
  void RunOutput(bool (TDBGridPrint::*command)());

  TDBGridPrint& grid_print_;
  QSlider* zoom_slider_;
  QAction* word_wrap_;
  QAction* grid_lines_;
};

}  // namespace orisonary
