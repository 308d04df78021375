/*
 * Supplies the default for the dialog interface, which drives a QFileDialog built from the
 * request, and the global switch that lets an installed replacement take its place. FileDialogs
 * returns the installed object whenever one is set; otherwise it returns a function-local Qt
 * instance that is built on first use. QtNameFilters turns the pipe-separated filter into the list
 * the dialog shows.
 */
#include "controls/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace orisonary {

namespace {

class TQtFileDialogs : public TFileDialogs {
 public:
  QString OpenFileName(QWidget* parent, const TFileDialogRequest& request) override {
    return Run(parent, request, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
  }

  QString SaveFileName(QWidget* parent, const TFileDialogRequest& request) override {
    return Run(parent, request, QFileDialog::AcceptSave, QFileDialog::AnyFile);
  }

  QString SelectDirectory(QWidget* parent, const QString& start) override {
    return QFileDialog::getExistingDirectory(parent, QString(), start);
  }

 private:
  static QString Run(QWidget* parent, const TFileDialogRequest& request, QFileDialog::AcceptMode mode,
                     QFileDialog::FileMode fileMode) {
    QFileDialog dialog(parent, request.Title, request.InitialDir);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    dialog.setNameFilters(QtNameFilters(request.Filter));
    dialog.setDefaultSuffix(request.DefaultExt);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.OverwritePrompt);
    dialog.selectFile(request.FileName);
    // A cancel and an accept with nothing selected both return an empty string, which callers read
    // as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
  }
};

TFileDialogs* g_dialogs = nullptr;

}  // namespace

TFileDialogs& FileDialogs() {
  static TQtFileDialogs qtDialogs;
  return g_dialogs ? *g_dialogs : qtDialogs;
}

void SetFileDialogs(TFileDialogs* dialogs) { g_dialogs = dialogs; }

QStringList QtNameFilters(const QString& filter) {
  QStringList parts = filter.split('|');
  QStringList filters;
  // Entries are read in pairs, and a trailing description with no masks is dropped. For example,
  // "Text|*.txt;*.log" becomes "Text (*.txt *.log)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1];
    masks.replace(';', ' ');
    // Qt takes the masks from the parentheses of the description.
    filters << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + masks + ")");
  }
  return filters;
}

}  // namespace orisonary
