// The spelling dialog of the check: the doubtful word, "Change To" with the
// suggestions, and the buttons Ignore, Ignore All, Change, Change All, Add
// and Cancel. One dialog serves a whole check (and stays where the user
// moved it); each question runs it modally.
#pragma once

#include <QDialog>

#include "controls/SpellCheck.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace orisonary {

class TSpellCheckDialog : public QDialog, public TSpellCheckPrompt {
  Q_OBJECT
 public:
  explicit TSpellCheckDialog(QWidget* parent = nullptr);

  TSpellDecision Ask(QTextEdit& edit, const TSpellProblem& problem) override;

  // Fills the dialog for Problem without running it (Ask's first step).
  void Show(const TSpellProblem& problem);
  // The decision the dialog's state gives for Action (Ask's last step).
  TSpellDecision Decision(TSpellAction action) const;

 private:
  void Choose(TSpellAction action);

  QLabel* kind_;
  QLineEdit* word_;
  QLineEdit* change_to_;
  QListWidget* suggestions_;
  TSpellAction chosen_ = TSpellAction::Cancel;
  bool placed_ = false;
};

}  // namespace orisonary
