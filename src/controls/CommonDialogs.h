// The file choosers and the help window the program opens go through one
// replaceable interface, like the message boxes: a window's flow runs in
// tests with scripted answers, and nothing modal opens there.
#pragma once

#include <QString>

class QWidget;

namespace orisonary {

class TCommonDialogs {
 public:
  TCommonDialogs() = default;
  TCommonDialogs(const TCommonDialogs&) = delete;
  TCommonDialogs& operator=(const TCommonDialogs&) = delete;
  virtual ~TCommonDialogs() = default;

  // A file to open or to save to; Filter in Qt's form ("Archives (*.bak)").
  // Empty when the user cancels.
  virtual QString OpenFileName(QWidget* parent, const QString& title, const QString& folder,
                               const QString& filter) = 0;
  virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& folder,
                               const QString& filter) = 0;
  // A folder; empty when the user cancels.
  virtual QString FolderName(QWidget* parent, const QString& title, const QString& folder) = 0;
  // Opens help topic Context (a window's help context number).
  virtual void ShowHelpTopic(QWidget* parent, int context) = 0;
};

// The dialogs in use: Qt's file dialogs and the help window unless
// SetCommonDialogs named others.
TCommonDialogs& CommonDialogs();
// Dialogs may be nullptr to return to Qt's. The caller keeps ownership and
// must reset this before Dialogs is destroyed.
void SetCommonDialogs(TCommonDialogs* dialogs);

}  // namespace orisonary
