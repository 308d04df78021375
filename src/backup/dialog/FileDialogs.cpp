/*
 * Shows the save-file and choose-folder dialogs through Qt's QFileDialog, unless SetFileDialogs
 * has put another TFileDialogs in place, which FileDialogs then returns instead. QtNameFilters
 * turns a filter string of description and mask pairs into Qt's name filters.
 */
#include "backup/dialog/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace orisonary {

namespace {

class TQtFileDialogs : public TFileDialogs {
 public:
  QString SaveFileName(QWidget* parent, const TSaveDialogRequest& request) override {
    QFileDialog dialog(parent, request.Title, request.InitialDir);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(QtNameFilters(request.Filter));
    dialog.setDefaultSuffix(request.DefaultExt);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.OverwritePrompt);
    dialog.selectFile(request.FileName);
    // Cancelling, or accepting with no file selected, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
  }

  QString SelectDirectory(QWidget* parent, const QString& start) override {
    return QFileDialog::getExistingDirectory(parent, QString(), start);
  }
};

TFileDialogs* g_dialogs = nullptr;

}  // namespace

TFileDialogs& FileDialogs() {
  static TQtFileDialogs qtDialogs;
  // A null pointer, whether never set or set again with SetFileDialogs(nullptr), falls back to the
  // Qt dialogs.
  return g_dialogs ? *g_dialogs : qtDialogs;
}

void SetFileDialogs(TFileDialogs* dialogs) { g_dialogs = dialogs; }

QStringList QtNameFilters(const QString& filter) {
  QStringList parts = filter.split('|');
  QStringList filters;
  // Parts are read in pairs, and an odd last part is dropped; "Text|*.txt;*.log" gives "Text
  // (*.txt *.log)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1];
    masks.replace(';', ' ');
    // Qt takes the masks from the parentheses of the description.
    filters << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + masks + ")");
  }
  return filters;
}

}  // namespace orisonary
