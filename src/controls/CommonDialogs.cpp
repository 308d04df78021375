#include "controls/CommonDialogs.h"

#include <QFileDialog>

namespace orisonary {

namespace {

class TQtCommonDialogs : public TCommonDialogs {
 public:
  QString OpenFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter) override {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
  }
  QString SaveFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter) override {
    return QFileDialog::getSaveFileName(parent, title, folder, filter);
  }
  QString FolderName(QWidget* parent, const QString& title, const QString& folder) override {
    return QFileDialog::getExistingDirectory(parent, title, folder);
  }
  // The help window comes with the help topics; until then a request for a
  // topic opens nothing.
  void ShowHelpTopic(QWidget*, int) override {}
};

TCommonDialogs* g_dialogs = nullptr;

}  // namespace

TCommonDialogs& CommonDialogs() {
  static TQtCommonDialogs qtDialogs;
  return g_dialogs ? *g_dialogs : qtDialogs;
}

void SetCommonDialogs(TCommonDialogs* dialogs) { g_dialogs = dialogs; }

}  // namespace orisonary
