/*
 * Supplies the object that points a QPrinter at its output. When no printer is installed, the user
 * picks a PDF file, and otherwise Qt's print dialog is shown. A replacement registered through
 * SetPrinterSetup is used instead whenever one is set.
 */
#include "controls/PrinterSetup.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "controls/FileDialogs.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

class TQtPrinterSetup : public TPrinterSetup {
 public:
  bool SetUp(QPrinter& printer, QWidget* parent, const QString& title) override {
    // With no printer installed, the output becomes the PDF file chosen in the save dialog. An
    // empty name means the user cancelled.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
      TFileDialogRequest request;
      request.Title = title;
      request.Filter = QStringLiteral("PDF files (*.pdf)|*.pdf");
      request.DefaultExt = QStringLiteral("pdf");
      request.InitialDir = QString::fromStdString(ProgramFolder());
      const QString file = FileDialogs().SaveFileName(parent, request);
      if (file.isEmpty()) return false;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(file);
      return true;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
  }
};

// Not owned. Null means the built-in set-up is used.
TPrinterSetup* g_setup = nullptr;

}  // namespace

// The built-in set-up is created on first use and lives for the rest of the program.
TPrinterSetup& PrinterSetup() {
  static TQtPrinterSetup qt_setup;
  return g_setup ? *g_setup : qt_setup;
}

void SetPrinterSetup(TPrinterSetup* setup) { g_setup = setup; }

}  // namespace orisonary
