/*
 * Implements the data-aware editors and the date edit. Each data-aware control's constructor wires
 * its link: OnDataChange copies the field into the control, and OnUpdateData copies the control
 * back into the field. Key presses go through PrepareEditKey, or BeforeTextChange for the date
 * edits, before the Qt base handler sees them, so the data set is in edit state before the text
 * changes. Leaving a control calls UpdateRecordShowingErrors, which runs OnUpdateData through
 * link.UpdateRecord and turns a raised Exception into an error box. TDateEdit parses its text with
 * StrToDate and offers a QCalendarWidget popup whose pick goes through ChooseDate.
 */
#include "controls/DbEdits.h"

#include <algorithm>

#include <QAction>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "controls/MessageBoxes.h"
#include "platform/DateParse.h"

namespace orisonary {

// Cut and Paste are tested first because their shortcuts produce no printable text. Other keys
// count by their first character: arrows give empty text and Ctrl combinations give control
// characters, so both give false.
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
  // Escape's text is a control character, so Escape counts as no change here.
  return !text.isEmpty() && text.at(0).isPrint();
}

QString DateText(TDateTime date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  // Month and day are not padded, and the year is padded to four digits: 3 January 2026 gives
  // "1/3/2026", and year 99 gives "0099".
  return QString("%1/%2/%3").arg(month).arg(day).arg(year, 4, 10, QChar('0'));
}

std::optional<TDateTime> ShownDate(const TField* field) {
  if (!field || field->IsNull()) return std::nullopt;
  const TDateTime date = field->AsDateTime();
  if (date == 0) return std::nullopt;
  return date;
}

// Only the program's Exception is caught; any other exception still propagates to the caller.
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
  // An Escape with nothing pending falls through, and the base handler gets it.
  if (event->key() == Qt::Key_Escape && link.IsModified()) {
    link.Reset();
    return false;
  }
  if (!KeyChangesText(event, multiLine)) return true;
  // Edit comes before Modified, so a data set that cannot enter edit state swallows the key and
  // nothing is marked.
  if (!link.Edit()) return false;
  link.Modified();
  return true;
}

namespace {

// Zero means no limit. Only string and fixed-char fields have a length, and a null field gives
// zero too.
int FieldMaxLength(const TField* field) {
  return field && (field->DataType() == ftString || field->DataType() == ftFixedChar) ? field->Size() : 0;
}

}  // namespace

// ---- TDBEdit ----

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  link_.OnDataChange = [this] {
    TField* f = link_.Field();
    // 32767 is QLineEdit's own default limit, restored when the field imposes none.
    setMaxLength(FieldMaxLength(f) > 0 ? FieldMaxLength(f) : 32767);
    setText(f ? FieldText(f->AsString()) : QString());
  };
  link_.OnUpdateData = [this] { link_.Field()->SetAsString(TextToField(text())); };
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  if (PrepareEditKey(link_, event, false)) QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  // The result is ignored: after an error the focus still leaves, unlike TDBDateEdit.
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
    // The key check only blocks printable typed characters, so pasted text or Enter can grow the
    // memo past MaxLength; the excess is cut off here, when the text is written.
    if (MaxLength > 0 && text.size() > MaxLength) text.truncate(MaxLength);
    link_.Field()->SetAsString(TextToField(text));
  };
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  // A selection would be replaced by the typed character, so a full memo with a selection still
  // takes keys.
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
    // Both a missing field and a null value show unchecked.
    setChecked(f && !f->IsNull() && f->AsBoolean());
  };
  link_.OnUpdateData = [this] { link_.Field()->SetAsBoolean(isChecked()); };
}

void TDBCheckBox::nextCheckState() {
  // The box only toggles when the data set can enter edit state. The new state is then marked and
  // written into the field at once.
  if (!link_.Edit()) return;
  QCheckBox::nextCheckState();
  link_.Modified();
  UpdateRecordShowingErrors(link_, this);
}

// ---- TDateEdit ----

QIcon CalendarIcon() {
  // This 16×16 drawing is used only when the icon theme has no calendar icon. The loop draws 3
  // rows of 4 day marks, each 2×1 px, at x = 3, 6, 9, 12 and y = 7, 9, 11.
  QPixmap page(16, 16);
  page.fill(Qt::transparent);
  QPainter p(&page);
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.setBrush(Qt::white);
  p.drawRect(1, 2, 13, 12);
  p.fillRect(2, 3, 12, 3, QColor(0xc0, 0x20, 0x20));  // the month's band
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) p.fillRect(3 + col * 3, 7 + row * 2, 2, 1, QColor(0x40, 0x40, 0x40));
  p.drawLine(4, 1, 4, 3);  // the rings
  p.drawLine(11, 1, 11, 3);
  return QIcon::fromTheme(QStringLiteral("x-office-calendar"), QIcon(page));
}

namespace {

QDate ToQDate(TDateTime date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return QDate(year, month, day);
}

}  // namespace

TDateEdit::TDateEdit(QWidget* parent) : QLineEdit(parent) {
  // TrailingPosition puts the button inside the edit at its end.
  QAction* drop = addAction(CalendarIcon(), QLineEdit::TrailingPosition);
  drop->setToolTip(tr("Pick a date from the calendar"));
  // The action's associated objects include the edit itself and the button Qt makes for it; only
  // the button takes the name, so it can be found by objectName.
  for (QObject* button : drop->associatedObjects())
    if (button != this) button->setObjectName(QStringLiteral("CalendarButton"));
  connect(drop, &QAction::triggered, this, &TDateEdit::ShowCalendar);
}

void TDateEdit::ShowCalendar() {
  // The popup is a child of the edit and is deleted when it closes, together with the calendar.
  auto* popup = new QFrame(this, Qt::Popup);
  popup->setObjectName(QStringLiteral("CalendarPopup"));
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(popup);
  layout->setContentsMargins(1, 1, 1, 1);
  auto* calendar = new QCalendarWidget(popup);
  calendar->setObjectName(QStringLiteral("Calendar"));
  calendar->setFirstDayOfWeek(Qt::Sunday);
  calendar->setGridVisible(true);
  std::optional<TDateTime> shown;
  try {
    // Date() raises for text that is no date; empty text gives no date. Either way the calendar
    // opens on today. The name is qualified because the member Date hides the free function.
    shown = Date();
  } catch (const Exception&) {
    // A half-typed date: the calendar opens on today.
  }
  calendar->setSelectedDate(ToQDate(shown.value_or(orisonary::Date())));
  layout->addWidget(calendar);
  // The popup is closed before the date is chosen. Both a click and activated (Return or a double
  // click) pick the day.
  auto pick = [this, popup](QDate day) {
    popup->close();
    ChooseDate(EncodeDate(day.year(), day.month(), day.day()));
  };
  connect(calendar, &QCalendarWidget::clicked, this, pick);
  connect(calendar, &QCalendarWidget::activated, this, pick);
  // Under the edit, or over it where the screen ends below.
  popup->adjustSize();
  // For example, with an available area spanning x 0–1919, a 300 px wide popup at x 1800 is
  // clamped to 1619. The std::max keeps the clamp's upper bound no less than its lower bound when
  // the popup is wider than the area.
  QPoint at = mapToGlobal(QPoint(0, height()));
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    if (at.y() + popup->height() > area.bottom()) at.setY(mapToGlobal(QPoint(0, 0)).y() - popup->height());
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popup->width())));
  }
  popup->move(at);
  popup->show();
  // PopupFocusReason tells TDBDateEdit::focusOutEvent that the calendar, not the user, took the
  // focus.
  calendar->setFocus(Qt::PopupFocusReason);
}

void TDateEdit::ChooseDate(TDateTime date) {
  // When BeforeTextChange refuses, the pick changes nothing. setModified and textEdited make the
  // pick look like typing, since setText alone emits neither.
  if (!BeforeTextChange()) return;
  SetDate(date);
  setModified(true);
  emit DateChosen();
  emit textEdited(text());
}

std::optional<TDateTime> TDateEdit::Date() const {
  const std::string value = text().trimmed().toStdString();
  if (value.empty()) return std::nullopt;
  return StrToDate(value);
}

void TDateEdit::SetDate(std::optional<TDateTime> date) { setText(date ? DateText(*date) : QString()); }

void TDateEdit::keyPressEvent(QKeyEvent* event) {
  // The handler gets a copy of the first character. Setting it to null ends handling, and the "T"
  // check below reads the character as the handler left it.
  QChar key = event->text().isEmpty() ? QChar() : event->text().at(0);
  if (!key.isNull() && OnKeyPress) {
    OnKeyPress(key);
    if (key.isNull()) return;
  }
  // The calendar keys skip BeforeTextChange, because opening the calendar changes no text.
  if ((event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) ||
      (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier)) {
    ShowCalendar();
    return;
  }
  if (KeyChangesText(event, false) && !BeforeTextChange()) return;
  // "T" and "t" are printable, so BeforeTextChange has already agreed before today replaces the
  // text.
  if (key == QChar('T') || key == QChar('t')) {
    SetDate(orisonary::Date());
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// ---- TDBDateEdit ----

TDBDateEdit::TDBDateEdit(QWidget* parent) : TDateEdit(parent) {
  // The zero date and a null field both show as an empty edit.
  link_.OnDataChange = [this] { SetDate(ShownDate(link_.Field())); };
  link_.OnUpdateData = [this] {
    // Date() may raise for text that is no date; UpdateRecordShowingErrors catches it. Empty text
    // clears the field.
    std::optional<TDateTime> date = Date();
    if (date) link_.Field()->SetAsDateTime(*date);
    else link_.Field()->Clear();
  };
  // A picked date is in the field at once, before the change is reported.
  connect(this, &TDateEdit::DateChosen, this, [this] { UpdateRecordShowingErrors(link_, this); });
}

bool TDBDateEdit::BeforeTextChange() {
  // Same order as PrepareEditKey: enter edit state, then mark the change.
  if (!link_.Edit()) return false;
  link_.Modified();
  return true;
}

void TDBDateEdit::keyPressEvent(QKeyEvent* event) {
  // An Escape with nothing pending goes on to TDateEdit and then to QLineEdit.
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
  // When the calendar opens, nothing is written or checked; the pick writes the date itself.
  if (event->reason() == Qt::PopupFocusReason) {
    TDateEdit::focusOutEvent(event);
    return;
  }
  // On error the focus goes back into the edit. On success the field is read back and shown
  // through DateText.
  if (!UpdateRecordShowingErrors(link_, this)) setFocus();
  else if (link_.Field()) SetDate(ShownDate(link_.Field()));
  TDateEdit::focusOutEvent(event);
}

}  // namespace orisonary
