// The editing commands of the journal's rich edits as plain functions over a
// QTextEdit, so that the main window's format bar, menus and status bar stay
// thin: reading the selection's format, applying fonts, sizes, colours,
// styles, bullets, alignment and indents, overwrite typing, the date stamp,
// the beginning of the text the journal list shows, and the texts of the
// key-state panels.
//
// A format applied with nothing selected goes to the attributes new text
// takes at the cursor, not to text already there.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

class QTextEdit;

namespace orisonary {

// What the format bar shows for an editor's selection: the format of its
// first character, whichever direction it was made in (at the cursor, the
// attributes new text takes, when nothing is selected).
struct TSelectionFormat {
  QString FontName;
  qreal PointSize = 0;
  QColor Color;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Bullet = false;
  Qt::Alignment Alignment = Qt::AlignLeft;
};

TSelectionFormat SelectionFormat(const QTextEdit& edit);

void SetSelectionFontName(QTextEdit& edit, const QString& name);
// REQUIRES: Size > 0.
void SetSelectionFontSize(QTextEdit& edit, qreal size);
// The colour of the current text attributes: the selection's when at least
// one character is selected, otherwise the colour new text takes.
void SetCurrentTextColor(QTextEdit& edit, const QColor& color);

enum class TFontStyle { Bold, Italic, Underline };
// Sets Style on the selection (or new text) when the format SelectionFormat
// reports lacks it, clears it otherwise.
void ToggleFontStyle(QTextEdit& edit, TFontStyle style);

// Puts the paragraphs of the selection into a bullet list, or out of it.
void SetBullet(QTextEdit& edit, bool on);
void SetParagraphAlignment(QTextEdit& edit, Qt::Alignment alignment);
// Moves the left indent of the selection's paragraphs by Steps quarter
// inches (negative: outwards, never below zero).
void ChangeIndent(QTextEdit& edit, int steps);

// Text replaces the selection, or goes in at the cursor when nothing is
// selected.
void ReplaceSelection(QTextEdit& edit, const QString& text);
// Overwrite typing: with nothing selected and a character after the cursor,
// that character is selected so that the next typed one replaces it.
// Returns whether it selected one.
bool SelectCharacterToOverwrite(QTextEdit& edit);

// The first MaxChars characters of the plain text, paragraphs separated by
// CR LF (each break counts two); no-break spaces kept (DocumentPlainText).
QString LeadingPlainText(const QTextEdit& edit, int max_chars = 254);

// "mmm d, yyyy  ": English month abbreviation, day without leading zero,
// four-digit year, two blanks.
QString DateStamp(const QDateTime& when);

// Status bar texts of the key states.
QString CapsLockText(bool on);     // "Caps On" / "Caps Off"
QString NumLockText(bool on);      // "Num ON" / "Num Off"
QString InsertModeText(bool insert);  // " Insert" / "Overwrite"

// The lock keys' states. The default reads the display server's keyboard
// indicators, and where it has none the keyboard LEDs the kernel shows
// under /sys/class/leds (off when there are none); tests replace it.
class TKeyLocks {
 public:
  TKeyLocks() = default;
  TKeyLocks(const TKeyLocks&) = delete;
  TKeyLocks& operator=(const TKeyLocks&) = delete;
  virtual ~TKeyLocks() = default;

  virtual bool CapsLock() const = 0;
  virtual bool NumLock() const = 0;
};

TKeyLocks& KeyLocks();
// Locks may be nullptr to return to the default. The caller keeps ownership
// and must reset this before Locks is destroyed.
void SetKeyLocks(TKeyLocks* locks);

// Whether any LED under Folder whose name ends in Suffix (e.g. "::capslock")
// is lit. Unreadable entries count as off.
bool AnyLedOn(const QString& folder, const QString& suffix);

}  // namespace orisonary
