// Data-aware editors of one field of the current record: a one-line edit
// (TDBEdit), a memo (TDBMemo), a check box (TDBCheckBox) and a date edit that
// may be empty and takes "T" for today (TDateEdit, TDBDateEdit). Each follows
// its TFieldDataLink (DataLink(): data source and field name); a key that
// would change the text first puts the data set in edit state and is
// swallowed when that is not possible; Escape drops the control's change;
// leaving the control writes its value into the field.
#pragma once

#include <QCheckBox>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>
#include <optional>

#include "controls/FieldDataLink.h"
#include "platform/DateTime.h"

namespace orisonary {

// True for a key press that changes the text of an editor: a printable
// character, Backspace, Delete, Cut, Paste, and Enter when MultiLine.
bool KeyChangesText(const QKeyEvent* event, bool multiLine);

// The key handling of the data-aware text editors: Escape drops a pending
// change; a key that changes the text first starts editing and marks the
// link modified. False when the key is consumed here (Escape, or a change
// the field cannot take).
bool PrepareEditKey(TFieldDataLink& link, const QKeyEvent* event, bool multiLine);

// The date as the date edits show it, in the short date format M/d/yyyy.
QString DateText(TDateTime date);

// The date a date field holds for display: none when the field is empty or
// holds the zero date (30 December 1899), which the journal stores for an
// item never prayed and which a save and reload turns into an empty value.
std::optional<TDateTime> ShownDate(const TField* field);

class TDBEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  TFieldDataLink& DataLink() { return link_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TFieldDataLink link_;
};

class TDBMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  TFieldDataLink& DataLink() { return link_; }
  // Characters the memo accepts; 0 for no limit.
  int MaxLength = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TFieldDataLink link_;
};

class TDBCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  TFieldDataLink& DataLink() { return link_; }

 protected:
  // A click stores the new state in the field at once.
  void nextCheckState() override;

 private:
  TFieldDataLink link_;
};

// The small calendar picture of a date edit's drop-down button.
QIcon CalendarIcon();

// A date edit that may be empty. Typing "T" or "t" puts today in it. Its
// drop-down button (objectName "CalendarButton"), Alt+Down and F4 open a
// calendar (objectName "CalendarPopup") on the date shown, or today; a day
// clicked, or chosen with Return, is put in the edit as if typed.
class TDateEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TDateEdit(QWidget* parent = nullptr);
  // Empty for no date. Raises EConvertError for text that is no date.
  std::optional<TDateTime> Date() const;
  void SetDate(std::optional<TDateTime> date);
  // Sees every typed character first; setting Key to 0 swallows it.
  std::function<void(QChar& key)> OnKeyPress;
  // Opens the calendar; it closes itself.
  void ShowCalendar();
  // What a pick in the calendar does: the date goes in the edit (when it
  // may change), DateChosen, then textEdited.
  void ChooseDate(TDateTime date);

 signals:
  // A date was picked in the calendar and is in the edit.
  void DateChosen();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Called before a typed change; false swallows the key.
  virtual bool BeforeTextChange() { return true; }
};

class TDBDateEdit : public TDateEdit {
  Q_OBJECT
 public:
  explicit TDBDateEdit(QWidget* parent = nullptr);
  TFieldDataLink& DataLink() { return link_; }

 protected:
  bool BeforeTextChange() override;
  void keyPressEvent(QKeyEvent* event) override;
  // Checks the date when left: a text that is no date shows the error and
  // keeps the focus. Not when the calendar opens over it.
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TFieldDataLink link_;
};

// Writes the control's pending value into the field; shows a conversion
// error instead of letting it escape into Qt's event loop. False on error.
bool UpdateRecordShowingErrors(TFieldDataLink& link, QWidget* control);

}  // namespace orisonary
