// The program's questions and notices (message boxes with Yes/No or OK) go
// through one replaceable interface, so that a window's flow runs in tests
// with scripted answers and nothing modal ever opens there.
#pragma once

#include <QString>

class QWidget;

namespace orisonary {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// mbSaveAs reads "Save &As...", mbDiscard "&Discard".
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbRetry = 16, mbSaveAs = 32, mbDiscard = 64 };
using TMsgDlgButtons = unsigned;  // a set of TMsgDlgBtn bits

enum TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo, mrRetry, mrSaveAs, mrDiscard };

class TMessageBoxes {
 public:
  TMessageBoxes() = default;
  TMessageBoxes(const TMessageBoxes&) = delete;
  TMessageBoxes& operator=(const TMessageBoxes&) = delete;
  virtual ~TMessageBoxes() = default;

  // Shows Text and returns the button the user chose.
  virtual TModalResult Show(QWidget* parent, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
};

// The boxes in use: Qt message boxes unless SetMessageBoxes named others.
TMessageBoxes& MessageBoxes();
// Boxes may be nullptr to return to the Qt message boxes. The caller keeps
// ownership and must reset this before Boxes is destroyed.
void SetMessageBoxes(TMessageBoxes* boxes);

// A question or notice through MessageBoxes().
TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, QWidget* parent = nullptr);

}  // namespace orisonary
