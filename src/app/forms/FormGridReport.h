// TFormGridReport: the print preview of a list (the journal's report, or the
// to-do list's). It hosts the grid-printing component DBGridPrint1 under its
// tool bar LPToolBar1; the window that creates it fills the component in,
// builds the pages and shows it modally, or prints without showing it.
//
// When it closes it keeps the zoom, grid lines and word wrap chosen in it for
// the next print, and it frees itself. A to-do list's preview gives the to-do
// window back its normal state when it goes.
#pragma once

#include <QDialog>

#include "controls/PrintPreview.h"

namespace orisonary {

// The report set-up window's "Gridlines On" and "Word Wrap On" boxes, which
// the preview sets when it closes.
class TReportOptionsSink {
 public:
  virtual ~TReportOptionsSink() = default;
  virtual void SetGridlinesOn(bool on) = 0;
  virtual void SetWordWrapOn(bool on) = 0;
};

// The to-do window while its list is printed: it leaves print mode when the
// preview goes (print panel hidden, focus back, columns shown, tool bar
// enabled, table refreshed).
class TTodoPrintWindow {
 public:
  virtual ~TTodoPrintWindow() = default;
  virtual void EndPrintMode() = 0;
};

class TFormGridReport : public QDialog {
  Q_OBJECT
 public:
  // OptionsSink may be null.
  explicit TFormGridReport(TReportOptionsSink* optionsSink, QWidget* parent = nullptr);
  ~TFormGridReport() override;  // FormDestroy

  TDBGridPrint* DBGridPrint1;
  TLPToolBar* LPToolBar1;
  // The preview belongs to the to-do list, whose window TodoWindow is.
  bool PrintingTodo = false;
  TTodoPrintWindow* TodoWindow = nullptr;

  // Keeps the zoom, grid lines and word wrap for the next print.
  void FormClose();
  // Every way of closing ends here: FormClose runs, the window hides and is
  // freed once control is back in the event loop.
  void done(int result) override;

 private:
  TReportOptionsSink* options_sink_;
};

}  // namespace orisonary
