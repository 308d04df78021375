#include "controls/DbEdits.h"

#include <QKeyEvent>
#include <QKeySequence>

#include "controls/MessageBoxes.h"
#include "platform/DateParse.h"

namespace orisonary {

bool KeyChangesText(const QKeyEvent* event, bool multiLine) {
  if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) return true;
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return multiLine;
    default:
      break;
  }
  const QString text = event->text();
  return !text.isEmpty() && text.at(0).isPrint();
}

QString DateText(TDateTime date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return QString("%1/%2/%3").arg(month).arg(day).arg(year, 4, 10, QChar('0'));
}

std::optional<TDateTime> ShownDate(const TField* field) {
  if (!field || field->IsNull()) return std::nullopt;
  const TDateTime date = field->AsDateTime();
  if (date == 0) return std::nullopt;
  return date;
}

bool UpdateRecordShowingErrors(TFieldDataLink& link, QWidget* control) {
  try {
    link.UpdateRecord();
    return true;
  } catch (const Exception& e) {
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK, control);
    return false;
  }
}

bool PrepareEditKey(TFieldDataLink& link, const QKeyEvent* event, bool multiLine) {
  if (event->key() == Qt::Key_Escape && link.IsModified()) {
    link.Reset();
    return false;
  }
  if (!KeyChangesText(event, multiLine)) return true;
  if (!link.Edit()) return false;
  link.Modified();
  return true;
}

namespace {

int FieldMaxLength(const TField* field) {
  return field && (field->DataType() == ftString || field->DataType() == ftFixedChar) ? field->Size() : 0;
}

}  // namespace

// ---- TDBEdit ----

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  link_.OnDataChange = [this] {
    TField* f = link_.Field();
    setMaxLength(FieldMaxLength(f) > 0 ? FieldMaxLength(f) : 32767);
    setText(f ? FieldText(f->AsString()) : QString());
  };
  link_.OnUpdateData = [this] { link_.Field()->SetAsString(TextToField(text())); };
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  if (PrepareEditKey(link_, event, false)) QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  UpdateRecordShowingErrors(link_, this);
  QLineEdit::focusOutEvent(event);
}

// ---- TDBMemo ----

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  link_.OnDataChange = [this] {
    TField* f = link_.Field();
    setPlainText(f ? FieldText(f->AsString()) : QString());
  };
  link_.OnUpdateData = [this] {
    QString text = toPlainText();
    if (MaxLength > 0 && text.size() > MaxLength) text.truncate(MaxLength);
    link_.Field()->SetAsString(TextToField(text));
  };
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  bool full = MaxLength > 0 && toPlainText().size() >= MaxLength && !textCursor().hasSelection() &&
              !event->text().isEmpty() && event->text().at(0).isPrint();
  if (full) return;
  if (PrepareEditKey(link_, event, true)) QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  UpdateRecordShowingErrors(link_, this);
  QPlainTextEdit::focusOutEvent(event);
}

// ---- TDBCheckBox ----

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
  link_.OnDataChange = [this] {
    TField* f = link_.Field();
    setChecked(f && !f->IsNull() && f->AsBoolean());
  };
  link_.OnUpdateData = [this] { link_.Field()->SetAsBoolean(isChecked()); };
}

void TDBCheckBox::nextCheckState() {
  if (!link_.Edit()) return;
  QCheckBox::nextCheckState();
  link_.Modified();
  UpdateRecordShowingErrors(link_, this);
}

// ---- TDateEdit ----

TDateEdit::TDateEdit(QWidget* parent) : QLineEdit(parent) {}

std::optional<TDateTime> TDateEdit::Date() const {
  const std::string value = text().trimmed().toStdString();
  if (value.empty()) return std::nullopt;
  return StrToDate(value);
}

void TDateEdit::SetDate(std::optional<TDateTime> date) { setText(date ? DateText(*date) : QString()); }

void TDateEdit::keyPressEvent(QKeyEvent* event) {
  QChar key = event->text().isEmpty() ? QChar() : event->text().at(0);
  if (!key.isNull() && OnKeyPress) {
    OnKeyPress(key);
    if (key.isNull()) return;
  }
  if (KeyChangesText(event, false) && !BeforeTextChange()) return;
  if (key == QChar('T') || key == QChar('t')) {
    SetDate(orisonary::Date());
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// ---- TDBDateEdit ----

TDBDateEdit::TDBDateEdit(QWidget* parent) : TDateEdit(parent) {
  link_.OnDataChange = [this] { SetDate(ShownDate(link_.Field())); };
  link_.OnUpdateData = [this] {
    std::optional<TDateTime> date = Date();
    if (date) link_.Field()->SetAsDateTime(*date);
    else link_.Field()->Clear();
  };
}

bool TDBDateEdit::BeforeTextChange() {
  if (!link_.Edit()) return false;
  link_.Modified();
  return true;
}

void TDBDateEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && link_.IsModified()) {
    link_.Reset();
    return;
  }
  TDateEdit::keyPressEvent(event);
}

// Once the typed date is in the field it is shown as stored, in the one
// form every date takes ("12/01/2026" typed reads "12/1/2026"), as it will
// after the post and at the next start.
void TDBDateEdit::focusOutEvent(QFocusEvent* event) {
  if (!UpdateRecordShowingErrors(link_, this)) setFocus();
  else if (link_.Field()) SetDate(ShownDate(link_.Field()));
  TDateEdit::focusOutEvent(event);
}

}  // namespace orisonary
