/*
 * Builds a captioned group box whose radio buttons share one QButtonGroup, each button's id being
 * its item index. Reading and setting the index therefore go straight to checkedId and button(id).
 */
#include "controls/RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orisonary {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    layout->addWidget(button);
    buttons_->addButton(button, i);
  }
  // idToggled fires both for the button losing its check and for the one gaining it. Only the
  // checked one runs OnClick, so each change runs it once.
  connect(buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked && OnClick) OnClick();
  });
}

int TRadioGroup::ItemIndex() const { return buttons_->checkedId(); }

int TRadioGroup::Count() const { return static_cast<int>(buttons_->buttons().size()); }

void TRadioGroup::SetItemIndex(int index) {
  if (index == ItemIndex()) return;
  if (QAbstractButton* button = buttons_->button(index)) button->setChecked(true);
}

}  // namespace orisonary
