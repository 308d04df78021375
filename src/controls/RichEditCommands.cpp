#include "controls/RichEditCommands.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>

#include <algorithm>
#include <optional>

#include "controls/RtfPlainText.h"
#include "controls/RtfReader.h"
#include "controls/X11Desktop.h"

namespace orisonary {
namespace {

// A quarter inch in twips, the step of the indent commands.
constexpr double kIndentStepTwips = 360;

// The display server's indicators where it has them; the kernel's keyboard
// LEDs otherwise (the offscreen platform, a server without the keyboard
// extension).
class TDisplayKeyLocks : public TKeyLocks {
 public:
  bool CapsLock() const override { return On("Caps Lock", QStringLiteral("::capslock")); }
  bool NumLock() const override { return On("Num Lock", QStringLiteral("::numlock")); }

 private:
  static bool On(const char* indicator, const QString& ledSuffix) {
    if (const std::optional<bool> shown = KeyboardIndicatorOn(indicator)) return *shown;
    return AnyLedOn(kLeds, ledSuffix);
  }
  static inline const QString kLeds = QStringLiteral("/sys/class/leds");
};

TKeyLocks*& CurrentKeyLocks() {
  static TKeyLocks* locks = nullptr;
  return locks;
}

void MergeFormat(QTextEdit& edit, const QTextCharFormat& format) { edit.mergeCurrentCharFormat(format); }

// The character format the selection shows: that of its first character,
// as a rich edit reports a selection's attributes, whichever end the
// selection was made from (a cursor's own format is that of the character
// before its position, which for a selection made leftwards lies outside
// it). With nothing selected, the attributes new text takes at the cursor.
QTextCharFormat ShownCharFormat(const QTextEdit& edit) {
  const QTextCursor cursor = edit.textCursor();
  if (!cursor.hasSelection()) return edit.currentCharFormat();
  QTextCursor first(edit.document());
  first.setPosition(cursor.selectionStart() + 1);
  return first.charFormat();
}

}  // namespace

TSelectionFormat SelectionFormat(const QTextEdit& edit) {
  const QTextCursor cursor = edit.textCursor();
  const QTextCharFormat f = ShownCharFormat(edit);
  const QFont font = f.font();
  TSelectionFormat s;
  s.FontName = font.family();
  s.PointSize = font.pointSizeF();
  s.Color = f.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : f.foreground().color();
  s.Bold = font.bold();
  s.Italic = font.italic();
  s.Underline = font.underline();
  const QTextList* list = cursor.currentList();
  s.Bullet = list && list->format().style() == QTextListFormat::ListDisc;
  s.Alignment = cursor.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
  return s;
}

void SetSelectionFontName(QTextEdit& edit, const QString& name) {
  QTextCharFormat f;
  f.setFontFamilies(QStringList{name});
  MergeFormat(edit, f);
}

void SetSelectionFontSize(QTextEdit& edit, qreal size) {
  QTextCharFormat f;
  f.setFontPointSize(size);
  MergeFormat(edit, f);
}

void SetCurrentTextColor(QTextEdit& edit, const QColor& color) {
  QTextCharFormat f;
  f.setForeground(color);
  MergeFormat(edit, f);
}

void ToggleFontStyle(QTextEdit& edit, TFontStyle style) {
  const QFont font = ShownCharFormat(edit).font();
  QTextCharFormat f;
  switch (style) {
    case TFontStyle::Bold: f.setFontWeight(font.bold() ? QFont::Normal : QFont::Bold); break;
    case TFontStyle::Italic: f.setFontItalic(!font.italic()); break;
    case TFontStyle::Underline: f.setFontUnderline(!font.underline()); break;
  }
  MergeFormat(edit, f);
}

// A bullet hangs in front of its paragraph's text, which Qt draws the marker
// into: the paragraph takes the rich-edit form's hanging indent while it is
// bulleted, and gives it back when the bullet goes.
void SetBullet(QTextEdit& edit, bool on) {
  QTextCursor cursor = edit.textCursor();
  cursor.beginEditBlock();
  const double bulletIndent = kRtfBulletIndentTwips / kTwipsPerDocumentUnit;
  QTextBlock block = edit.document()->findBlock(cursor.selectionStart());
  const QTextBlock last = edit.document()->findBlock(cursor.selectionEnd());
  if (on) {
    QTextListFormat list;
    list.setStyle(QTextListFormat::ListDisc);
    list.setIndent(0);
    cursor.createList(list);
    // The rich-edit form's hanging indent: the text at least 200 twips in,
    // the bullet in front of it.
    for (;;) {
      QTextBlockFormat f = block.blockFormat();
      f.setLeftMargin(std::max(f.leftMargin(), bulletIndent));
      f.setProperty(kRtfListFirstIndentProperty, -kRtfBulletIndentTwips);
      QTextCursor(block).setBlockFormat(f);
      if (block == last) break;
      block = block.next();
    }
  } else {
    // Every paragraph of the selection leaves its list, and the room made
    // for the bullet.
    for (;;) {
      if (QTextList* list = block.textList()) list->remove(block);
      QTextCursor c(block);
      QTextBlockFormat plain = block.blockFormat();
      plain.setObjectIndex(-1);
      if (plain.hasProperty(kRtfListFirstIndentProperty) && plain.leftMargin() == bulletIndent)
        plain.setLeftMargin(0);
      plain.clearProperty(kRtfListFirstIndentProperty);
      c.setBlockFormat(plain);
      if (block == last) break;
      block = block.next();
    }
  }
  cursor.endEditBlock();
}

void SetParagraphAlignment(QTextEdit& edit, Qt::Alignment alignment) { edit.setAlignment(alignment); }

void ChangeIndent(QTextEdit& edit, int steps) {
  QTextCursor cursor = edit.textCursor();
  cursor.beginEditBlock();
  QTextBlock block = edit.document()->findBlock(cursor.selectionStart());
  const QTextBlock last = edit.document()->findBlock(cursor.selectionEnd());
  for (;;) {
    QTextBlockFormat f = block.blockFormat();
    f.setLeftMargin(std::max(0.0, f.leftMargin() + steps * kIndentStepTwips / kTwipsPerDocumentUnit));
    QTextCursor(block).setBlockFormat(f);
    if (block == last) break;
    block = block.next();
  }
  cursor.endEditBlock();
}

void ReplaceSelection(QTextEdit& edit, const QString& text) {
  QTextCursor cursor = edit.textCursor();
  cursor.insertText(text);
  edit.setTextCursor(cursor);
}

bool SelectCharacterToOverwrite(QTextEdit& edit) {
  QTextCursor cursor = edit.textCursor();
  if (cursor.hasSelection() || cursor.atEnd()) return false;
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  edit.setTextCursor(cursor);
  return true;
}

QString LeadingPlainText(const QTextEdit& edit, int max_chars) {
  // A character gives one or (a break) two: the first MaxChars are enough.
  QString text = DocumentPlainText(*edit.document(), max_chars);
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text.left(max_chars);
}

QString DateStamp(const QDateTime& when) {
  return QLocale::c().toString(when.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral("  ");
}

QString CapsLockText(bool on) { return on ? QStringLiteral("Caps On") : QStringLiteral("Caps Off"); }
QString NumLockText(bool on) { return on ? QStringLiteral("Num ON") : QStringLiteral("Num Off"); }
QString InsertModeText(bool insert) { return insert ? QStringLiteral(" Insert") : QStringLiteral("Overwrite"); }

TKeyLocks& KeyLocks() {
  static TDisplayKeyLocks display;
  TKeyLocks* locks = CurrentKeyLocks();
  return locks ? *locks : display;
}

void SetKeyLocks(TKeyLocks* locks) { CurrentKeyLocks() = locks; }

bool AnyLedOn(const QString& folder, const QString& suffix) {
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    if (!name.endsWith(suffix)) continue;
    QFile brightness(dir.filePath(name) + QStringLiteral("/brightness"));
    if (!brightness.open(QIODevice::ReadOnly)) continue;
    if (brightness.read(16).trimmed().toInt() > 0) return true;
  }
  return false;
}

}  // namespace orisonary
