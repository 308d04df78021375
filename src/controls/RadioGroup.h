// TRadioGroup: a captioned group of radio buttons, one chosen at a time,
// addressed by item index. OnClick runs whenever the chosen item changes,
// by the user's click or by SetItemIndex.
#pragma once

#include <QGroupBox>
#include <QStringList>

#include <functional>

class QButtonGroup;

namespace orisonary {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

  // The chosen item, -1 when none is.
  int ItemIndex() const;
  // Chooses item Index; runs OnClick when that changes the choice. An index
  // out of range changes nothing.
  void SetItemIndex(int index);
  int Count() const;

  std::function<void()> OnClick;

 private:
  QButtonGroup* buttons_;
};

}  // namespace orisonary
