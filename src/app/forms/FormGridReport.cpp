/*
 * Print preview dialog: a grid-printing component fills the maximized window under its tool bar.
 * Every close goes through done, which runs FormClose to store zoom, grid lines and word wrap,
 * passes the last two to the options sink when there is one, then schedules deletion.
 */
#include "app/forms/FormGridReport.h"

#include <QVBoxLayout>

#include "app/data/Application.h"
#include "controls/MessageBoxes.h"
#include "platform/Exceptions.h"
#include "platform/MyUnit.h"

namespace orisonary {

namespace {

constexpr double kPageMarginMm = 2.9633;
constexpr int kReportHelpContext = 17;

}  // namespace

TFormGridReport::TFormGridReport(TReportOptionsSink* optionsSink, QWidget* parent)
    : QDialog(parent), options_sink_(optionsSink) {
  setObjectName(QStringLiteral("FormGridReport"));
  setWindowTitle(QStringLiteral("Print Preview. Click output when ready to print."));
  // The report set-up's topic; a preview of the to-do list takes that list's.
  setProperty("HelpContext", kReportHelpContext);
  setWindowState(Qt::WindowMaximized);
  DBGridPrint1 = new TDBGridPrint(this);
  DBGridPrint1->setObjectName(QStringLiteral("DBGridPrint1"));
  DBGridPrint1->PrintTitle = QStringLiteral("Printing");
  DBGridPrint1->MarginMm = kPageMarginMm;
  LPToolBar1 = new TLPToolBar(*DBGridPrint1, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(LPToolBar1);
  // Stretch factor 1 gives the grid all spare height, while the tool bar keeps its own.
  layout->addWidget(DBGridPrint1, 1);
}

TFormGridReport::~TFormGridReport() {
  // Only a to-do preview with a known window ends print mode.
  if (!PrintingTodo || !TodoWindow) return;
  try {
    // A failure is reported here rather than leaving the destructor.
    TodoWindow->EndPrintMode();
  } catch (const Exception& e) {
    Application().HandleException(e);
  }
}

void TFormGridReport::FormClose() {
  const bool gridLines = DBGridPrint1->TableGrid();
  const bool wordWrap = DBGridPrint1->WordWrap();
  if (options_sink_) {
    options_sink_->SetGridlinesOn(gridLines);
    options_sink_->SetWordWrapOn(wordWrap);
  }
  WriteIniInteger("GridPrint", "OpeningZoom", DBGridPrint1->Zoom());
  WriteIniBool("Report", "GridLines", gridLines);
  WriteIniBool("Report", "WordWrap", wordWrap);
}

void TFormGridReport::done(int result) {
  try {
    // If saving fails, the dialog is still closed and freed.
    FormClose();
  } catch (const Exception& e) {
    Application().HandleException(e, this);
  }
  QDialog::done(result);
  deleteLater();
}

}  // namespace orisonary
