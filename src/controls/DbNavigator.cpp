/*
 * Builds a row of tool buttons, one per TNavigateBtn, each of which runs a data set action on the
 * linked data source. Link notifications for active, editing and data changes all lead to
 * UpdateButtons, which enables each button from the data set's state. A click runs the action,
 * shows any Exception in an error dialog, then calls OnClick.
 */
#include "controls/DbNavigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "controls/MessageBoxes.h"

namespace orisonary {

namespace {

struct TButtonLook {
  const char* Text;
  const char* Hint;
};

// Captions stand in for the glyphs; hints are the standard navigator's.
constexpr TButtonLook kLooks[kNavigateBtnCount] = {
    {"|<", "First record"}, {"<", "Prior record"}, {">", "Next record"}, {">|", "Last record"},
    {"+", "Insert record"}, {"-", "Delete record"}, {"^", "Edit record"}, {"\u2713", "Post edit"},
    {"x", "Cancel edit"},   {"\u21bb", "Refresh data"}};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < kNavigateBtnCount; ++i) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(kLooks[i].Text));
    b->setToolTip(QString::fromUtf8(kLooks[i].Hint));
    // i is captured by value, so each button reports its own index.
    connect(b, &QToolButton::clicked, this, [this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
    layout->addWidget(b);
    buttons_[static_cast<size_t>(i)] = b;
  }
  link_.OnActiveChange = link_.OnEditingChange = link_.OnDataChange = [this] { UpdateButtons(); };
  // All low bits set, one per button. For example, 10 buttons give 1023, so every button starts
  // visible.
  SetVisibleButtons((1u << kNavigateBtnCount) - 1);
}

TDBNavigator::~TDBNavigator() { link_.SetDataSource(nullptr); }

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TNavButtonSet buttons) {
  visible_ = buttons;
  // Bit i of the set controls button i.
  for (int i = 0; i < kNavigateBtnCount; ++i) buttons_[static_cast<size_t>(i)]->setVisible(buttons & (1u << i));
}

void TDBNavigator::SetHint(TNavigateBtn button, const QString& hint) { buttons_[button]->setToolTip(hint); }

void TDBNavigator::BtnClick(TNavigateBtn button) {
  try {
    DoAction(button);
  } catch (const Exception& e) {
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK, this);
  }
  // OnClick runs even when the action failed or was declined.
  if (OnClick) OnClick(*this, button);
}

bool TDBNavigator::Confirmed(bool ask, const QString& question) {
  // When no confirmation is asked for, the answer is yes without a dialog.
  return !ask || MessageDlg(question, mtConfirmation, mbYes | mbNo, this) == mrYes;
}

void TDBNavigator::DoAction(TNavigateBtn button) {
  TDataSet* ds = link_.DataSet();
  // With no data set or an inactive link, a click does nothing.
  if (!ds || !link_.Active()) return;
  switch (button) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbDelete:
      if (Confirmed(ConfirmDelete, DeleteQuestion)) ds->Delete();
      break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel:
      if (Confirmed(ConfirmCancel, CancelQuestion)) ds->Cancel();
      break;
    case nbRefresh: ds->Refresh(); break;
  }
}

void TDBNavigator::UpdateButtons() {
  TDataSet* ds = link_.DataSet();
  const bool active = ds && link_.Active();
  const bool editing = active && link_.Editing();
  const bool canModify = active && ds->CanModify();
  const bool up = active && !ds->Bof();
  const bool down = active && !ds->Eof();
  const bool enabled[kNavigateBtnCount] = {
      up, up, down, down, canModify, canModify && !ds->IsEmpty(), canModify && !editing, editing, editing, active};
  for (int i = 0; i < kNavigateBtnCount; ++i) buttons_[static_cast<size_t>(i)]->setEnabled(enabled[i]);
}

}  // namespace orisonary
