// TDBNavigator: the record navigator. A row of buttons that move through the
// data set of its data source and insert, delete, edit, post, cancel and
// refresh; each button is enabled only when its action makes sense (no First
// or Prior at the start, Post and Cancel only while editing). Delete and
// Cancel can ask first, through the message boxes. OnClick runs after every
// button's action.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

#include "controls/FieldDataLink.h"

class QToolButton;

namespace orisonary {

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
constexpr int kNavigateBtnCount = nbRefresh + 1;
using TNavButtonSet = unsigned;  // bit (1 << button) per button

constexpr TNavButtonSet NavButtons(std::initializer_list<TNavigateBtn> buttons) {
  TNavButtonSet set = 0;
  for (TNavigateBtn b : buttons) set |= 1u << b;
  return set;
}

// The standard navigator's delete question.
inline constexpr const char* kDeleteRecordQuestion = "Delete record?";

class TDBNavigator : public QWidget {
  Q_OBJECT
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const { return link_.DataSource(); }

  void SetVisibleButtons(TNavButtonSet buttons);
  TNavButtonSet VisibleButtons() const { return visible_; }
  void SetHint(TNavigateBtn button, const QString& hint);
  QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }

  // The questions Delete and Cancel ask when confirmation is on.
  bool ConfirmDelete = true;
  QString DeleteQuestion = kDeleteRecordQuestion;
  bool ConfirmCancel = false;
  QString CancelQuestion;

  // Runs Button's action as a click does, then OnClick.
  void BtnClick(TNavigateBtn button);
  std::function<void(TDBNavigator& sender, TNavigateBtn button)> OnClick;

 private:
  void DoAction(TNavigateBtn button);
  bool Confirmed(bool ask, const QString& question);
  void UpdateButtons();

  TFieldDataLink link_;
  std::array<QToolButton*, kNavigateBtnCount> buttons_{};
  TNavButtonSet visible_ = 0;
};

}  // namespace orisonary
