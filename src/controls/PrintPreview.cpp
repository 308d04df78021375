/*
 * Wraps a print preview of a grid snapshot, together with printing, PDF output and spreadsheet
 * export, and a tool bar that drives it. BuildPages copies the grid into table_. The preview's
 * paintRequested signal calls PaintPreview, which lays out that table with the current Options().
 * The option setters refresh the preview and emit OptionsChanged. The tool bar listens for that
 * signal and mirrors the state in its checkable actions and slider, while its own controls call
 * the setters. Output errors are caught and shown in message boxes instead of escaping slots.
 */
#include "controls/PrintPreview.h"

#include <QAction>
#include <QBuffer>
#include <QHeaderView>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/FileDialogs.h"
#include "platform/ProgramFolder.h"
#include "controls/MessageBoxes.h"
#include "controls/PrinterSetup.h"
#include "platform/Exceptions.h"
#include "platform/SafeFile.h"

namespace orisonary {

namespace {

// Prints into a PDF held in memory and puts it in place through a temporary
// file and a rename, so that a failed print never leaves half a file over
// an earlier one.
void PrintPdfFile(const QPrinter& printer, const TGridPrintTable& table, const TGridPrintOptions& options) {
  // The inner scope destroys the writer and buffer before the bytes are handed on, so the PDF is
  // finished in memory first.
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(printer.docName());
    writer.setPageLayout(printer.pageLayout());
    PrintGrid(writer, table, options);
  }
  SafeWriteFile(printer.outputFileName().toStdString(), bytes.toStdString());
}

}  // namespace

// ---- TDBGridPrint ----

TDBGridPrint::TDBGridPrint(QWidget* parent)
    : QWidget(parent), preview_printer_(QPrinter::HighResolution), preview_(nullptr) {
  // preview_printer_ is declared before preview_, so the printer exists when the preview widget is
  // given its address.
  preview_ = new QPrintPreviewWidget(&preview_printer_, this);
  preview_->setObjectName(QStringLiteral("PreviewPages"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(preview_);
  connect(preview_, &QPrintPreviewWidget::paintRequested, this, &TDBGridPrint::PaintPreview);
  preview_->setZoomFactor(zoom_ / 100.0);
}

// Disconnects the preview first, so it cannot call PaintPreview while this object is being torn
// down before its child widgets.
TDBGridPrint::~TDBGridPrint() { preview_->disconnect(this); }

void TDBGridPrint::SetWordWrap(bool on) {
  // Returning early on an unchanged value avoids a repaint and a signal. This matters because the
  // tool bar's checkable action calls here.
  if (on == word_wrap_) return;
  word_wrap_ = on;
  preview_->updatePreview();
  emit OptionsChanged();
}

void TDBGridPrint::SetTableGrid(bool on) {
  if (on == table_grid_) return;
  table_grid_ = on;
  preview_->updatePreview();
  emit OptionsChanged();
}

void TDBGridPrint::SetZoom(int percent) {
  // Out-of-range values are clamped: 450 becomes 400 and 5 becomes 10. Zoom changes only the
  // view's scale, so the pages are not laid out again.
  percent = std::clamp(percent, kMinZoom, kMaxZoom);
  if (percent == zoom_) return;
  zoom_ = percent;
  preview_->setZoomFactor(percent / 100.0);
  emit OptionsChanged();
}

TGridPrintOptions TDBGridPrint::Options() const {
  TGridPrintOptions options;
  options.HeaderText = HeaderText;
  options.HeaderFontSize = HeaderFontSize;
  options.MarginMm = MarginMm;
  options.WordWrap = word_wrap_;
  options.TableGrid = table_grid_;
  // Without a grid, the fonts stay at TGridPrintOptions' defaults.
  if (DBGrid) {
    options.CellFont = DBGrid->font();
    options.TitleFont = DBGrid->horizontalHeader()->font();
  }
  return options;
}

void TDBGridPrint::BuildPages() {
  // With no grid the table is empty, and the preview then shows no rows.
  table_ = DBGrid ? GridPrintTableFromView(*DBGrid) : TGridPrintTable();
  preview_->updatePreview();
}

void TDBGridPrint::PaintPreview(QPrinter* printer) {
  try {
    PrintGrid(*printer, table_, Options());
  } catch (const Exception& e) {
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK, this);
  }
}

bool TDBGridPrint::PrintPages() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(PrintTitle);
  // A fresh printer carries over the preview's page layout, so the printout matches what was
  // previewed.
  printer.setPageLayout(preview_printer_.pageLayout());
  if (!PrinterSetup().SetUp(printer, this, PrintTitle)) return false;
  // A PDF with a file name goes through the in-memory route. Any other output prints directly.
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
    PrintPdfFile(printer, table_, Options());
  else
    PrintGrid(printer, table_, Options());
  return true;
}

bool TDBGridPrint::ExportToSpreadsheet() {
  TFileDialogRequest request;
  request.Title = QStringLiteral("Export to Spreadsheet");
  const QString extension = QString::fromLatin1(kWorkbookExtension);
  request.Filter = QStringLiteral("Excel workbooks (*%1)|*%1").arg(extension);
  request.FileName = ExportFileName;
  // Drops the extension's first character for the default-extension field, while the filter keeps
  // it whole.
  request.DefaultExt = extension.mid(1);
  request.InitialDir = QString::fromStdString(ProgramFolder());
  const QString file = FileDialogs().SaveFileName(this, request);
  if (file.isEmpty()) return false;
  ExportGridXlsx(file.toStdString(), table_, HeaderText);
  return true;
}

// ---- TLPToolBar ----

TLPToolBar::TLPToolBar(TDBGridPrint& gridPrint, QWidget* parent)
    : QToolBar(parent), grid_print_(gridPrint), zoom_slider_(new QSlider(Qt::Horizontal, this)) {
  setObjectName(QStringLiteral("LPToolBar1"));
  zoom_slider_->setObjectName(QStringLiteral("ZoomSlider"));
  zoom_slider_->setRange(TDBGridPrint::kMinZoom, TDBGridPrint::kMaxZoom);
  zoom_slider_->setValue(gridPrint.Zoom());
  zoom_slider_->setMaximumWidth(200);
  zoom_slider_->setToolTip(QStringLiteral("Zoom"));
  // Each button moves by 10 per cent. The slider clamps to its range, and its valueChanged signal
  // carries the change on to SetZoom.
  addAction(QStringLiteral("Zoom Out"), this, [this] { SetZoomSlider(zoom_slider_->value() - 10); });
  addWidget(zoom_slider_);
  addAction(QStringLiteral("Zoom In"), this, [this] { SetZoomSlider(zoom_slider_->value() + 10); });
  addSeparator();
  word_wrap_ = addAction(QStringLiteral("Word Wrap"), this, [this](bool on) { grid_print_.SetWordWrap(on); });
  word_wrap_->setCheckable(true);
  grid_lines_ = addAction(QStringLiteral("Grid Lines"), this, [this](bool on) { grid_print_.SetTableGrid(on); });
  grid_lines_->setCheckable(true);
  addSeparator();
  addAction(QStringLiteral("Print"), this, [this] { RunOutput(&TDBGridPrint::PrintPages); });
  addAction(QStringLiteral("Export to Spreadsheet"), this, [this] { RunOutput(&TDBGridPrint::ExportToSpreadsheet); });
  connect(zoom_slider_, &QSlider::valueChanged, this, [this](int percent) { grid_print_.SetZoom(percent); });
  // OptionsChanged is connected last, and FollowGridPrint runs once, so the controls start out
  // matching the component.
  connect(&gridPrint, &TDBGridPrint::OptionsChanged, this, &TLPToolBar::FollowGridPrint);
  FollowGridPrint();
}

void TLPToolBar::SetZoomSlider(int percent) { zoom_slider_->setValue(percent); }

void TLPToolBar::FollowGridPrint() {
  word_wrap_->setChecked(grid_print_.WordWrap());
  grid_lines_->setChecked(grid_print_.TableGrid());
  // Blocking the slider's signals keeps setValue from calling SetZoom again. Setting an action's
  // checked state does not emit triggered, so the toggles do not loop back either.
  const QSignalBlocker block(zoom_slider_);
  zoom_slider_->setValue(grid_print_.Zoom());
}

// The command's bool result, which only reports a cancel, is not used here.
void TLPToolBar::RunOutput(bool (TDBGridPrint::*command)()) {
  try {
    (grid_print_.*command)();
  } catch (const Exception& e) {
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK, this);
  }
}

}  // namespace orisonary
