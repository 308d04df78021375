// The file and folder choosers go through one replaceable interface, so that
// a window's flow runs in tests with scripted answers and nothing modal ever
// opens there.
#pragma once

#include <QString>

class QWidget;

namespace orisonary {

// What a file dialog is opened with.
struct TFileDialogRequest {
  QString Title;
  // Pairs of description and masks, separated by "|": "Backup archives (*.bck)|*.bck".
  QString Filter;
  QString InitialDir;
  // The proposed file name.
  QString FileName;
  // Added, after a ".", to a chosen name without an extension.
  QString DefaultExt;
  // Ask before an existing file is replaced (saving only).
  bool OverwritePrompt = true;
};

class TFileDialogs {
 public:
  TFileDialogs() = default;
  TFileDialogs(const TFileDialogs&) = delete;
  TFileDialogs& operator=(const TFileDialogs&) = delete;
  virtual ~TFileDialogs() = default;

  // The chosen file's full path; "" when the user cancelled. A file to open
  // must exist; a file to save to may be new.
  virtual QString OpenFileName(QWidget* parent, const TFileDialogRequest& request) = 0;
  virtual QString SaveFileName(QWidget* parent, const TFileDialogRequest& request) = 0;
  // The chosen folder, which the user may also create there; "" when the user
  // cancelled. Start "" opens with no folder chosen.
  virtual QString SelectDirectory(QWidget* parent, const QString& start) = 0;
};

// The choosers in use: Qt's file dialogs unless SetFileDialogs named others.
TFileDialogs& FileDialogs();
// Dialogs may be nullptr to return to Qt's dialogs. The caller keeps
// ownership and must reset this before Dialogs is destroyed.
void SetFileDialogs(TFileDialogs* dialogs);

// "Desc|*.a;*.b|..." as Qt's name filters ("Desc (*.a *.b)").
QStringList QtNameFilters(const QString& filter);

}  // namespace orisonary
