/*
 * Implements the check's prompt as a modal dialog that one check reuses for every doubtful word.
 * Ask fills the fields through Show, sets the answer to Cancel, places the dialog once, then runs
 * it modally. A button or a double-click on a suggestion calls Choose, which records its action
 * and closes the dialog. Decision then pairs that action with the "Change To" text.
 */
#include "controls/SpellCheckDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <tuple>

namespace orisonary {

TSpellCheckDialog::TSpellCheckDialog(QWidget* parent)
    : QDialog(parent),
      kind_(new QLabel(this)),
      word_(new QLineEdit(this)),
      change_to_(new QLineEdit(this)),
      suggestions_(new QListWidget(this)) {
  setWindowTitle(tr("Spell Check"));
  setObjectName("SpellCheckDialog");
  word_->setReadOnly(true);
  word_->setObjectName("EditWord");
  change_to_->setObjectName("EditChangeTo");
  suggestions_->setObjectName("ListSuggestions");
  auto* grid = new QGridLayout(this);
  grid->addWidget(kind_, 0, 0);
  grid->addWidget(word_, 0, 1);
  grid->addWidget(new QLabel(tr("Change To:"), this), 1, 0);
  grid->addWidget(change_to_, 1, 1);
  grid->addWidget(new QLabel(tr("Suggestions:"), this), 2, 0, Qt::AlignTop);
  grid->addWidget(suggestions_, 2, 1);
  auto* buttons = new QVBoxLayout;
  // Each row gives a button's object name, its caption (translated at use) and the action it
  // reports.
  const std::tuple<const char*, const char*, TSpellAction> kButtons[] = {
      {"ButtonIgnore", "&Ignore", TSpellAction::Ignore},
      {"ButtonIgnoreAll", "I&gnore All", TSpellAction::IgnoreAll},
      {"ButtonChange", "&Change", TSpellAction::Change},
      {"ButtonChangeAll", "C&hange All", TSpellAction::ChangeAll},
      {"ButtonAdd", "&Add", TSpellAction::Add},
      {"ButtonCancel", "Cancel", TSpellAction::Cancel}};
  for (const auto& [name, caption, action] : kButtons) {
    auto* b = new QPushButton(tr(caption), this);
    b->setObjectName(name);
    // So that no button becomes the default one when it gets the focus.
    b->setAutoDefault(false);
    // The lambda holds its own copy of this row's action, so each button reports its own.
    connect(b, &QPushButton::clicked, this, [this, action = action] { Choose(action); });
    buttons->addWidget(b);
  }
  buttons->addStretch();
  grid->addLayout(buttons, 0, 2, 3, 1);
  // Picking a suggestion copies it into "Change To"; a double-click also chooses Change at once.
  connect(suggestions_, &QListWidget::currentTextChanged, change_to_, &QLineEdit::setText);
  connect(suggestions_, &QListWidget::itemDoubleClicked, this, [this] { Choose(TSpellAction::Change); });
}

void TSpellCheckDialog::Show(const TSpellProblem& problem) {
  kind_->setText(problem.Repeated ? tr("Repeated Word:") : tr("Not in Dictionary:"));
  word_->setText(problem.Word);
  suggestions_->clear();
  suggestions_->addItems(problem.Suggestions);
  // A repeated word is changed to nothing unless the user types otherwise.
  change_to_->setText(problem.Repeated || problem.Suggestions.isEmpty() ? QString() : problem.Suggestions.first());
  if (!problem.Suggestions.isEmpty()) suggestions_->setCurrentRow(0);
}

// The replacement is the "Change To" text for every action, but only Change and ChangeAll read it.
TSpellDecision TSpellCheckDialog::Decision(TSpellAction action) const { return {action, change_to_->text()}; }

void TSpellCheckDialog::Choose(TSpellAction action) {
  chosen_ = action;
  accept();
}

TSpellDecision TSpellCheckDialog::Ask(QTextEdit& edit, const TSpellProblem& problem) {
  Show(problem);
  // Closing the dialog without a button never calls Choose, so the answer stays Cancel.
  chosen_ = TSpellAction::Cancel;
  // First placed just under the word, clear of it; afterwards the dialog
  // stays where the user left it.
  if (!placed_) {
    // Puts the dialog 16 pixels below the bottom-left corner of the caret, in screen coordinates.
    move(edit.viewport()->mapToGlobal(edit.cursorRect().bottomLeft()) + QPoint(0, 16));
    placed_ = true;
  }
  exec();
  return Decision(chosen_);
}

}  // namespace orisonary
