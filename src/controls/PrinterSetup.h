// Choosing where a print goes goes through one replaceable interface, like
// the message boxes: tests print into a PDF file of their own and nothing
// modal opens there.
#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace orisonary {

class TPrinterSetup {
 public:
  TPrinterSetup() = default;
  TPrinterSetup(const TPrinterSetup&) = delete;
  TPrinterSetup& operator=(const TPrinterSetup&) = delete;
  virtual ~TPrinterSetup() = default;

  // Points Printer at the output the user chooses; false when the user
  // cancels. With no printer installed the output is a PDF file.
  virtual bool SetUp(QPrinter& printer, QWidget* parent, const QString& title) = 0;
};

// The set-up in use: Qt's print dialog, or a PDF file chosen through
// FileDialogs() when no printer is installed, unless SetPrinterSetup named
// another.
TPrinterSetup& PrinterSetup();
// Setup may be nullptr to return to the default. The caller keeps ownership
// and must reset this before Setup is destroyed.
void SetPrinterSetup(TPrinterSetup* setup);

}  // namespace orisonary
