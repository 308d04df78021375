// The formatting model shared by the RTF parser and the two things built from
// its output: a QTextDocument (RtfReader) and plain text (RtfPlainText).
// The parser reduces RTF to a stream of text runs and paragraph ends, each
// carrying the character or paragraph attributes the journal's editors can
// set; everything else in a file is read past.
#pragma once

#include <QColor>
#include <QString>

namespace orisonary {

// The kind of list a paragraph belongs to. The editors make bullets only;
// numbered lists come in from files written by other word processors.
enum class TRtfListStyle : unsigned char {
  lsNone,
  lsBullet,
  lsDecimal,
  lsLowerAlpha,
  lsUpperAlpha,
  lsLowerRoman,
  lsUpperRoman,
};

enum class TRtfAlignment : unsigned char { raLeft, raCenter, raRight, raJustify };

// Character attributes of one run of text. Sizes are in half points (\fs),
// as RTF counts them; a font of "" or a colour that is not valid means the
// editor's default.
struct TRtfCharFormat {
  QString fontFamily;
  QColor color;  // invalid: automatic colour
  int halfPoints = 24;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;

  bool operator==(const TRtfCharFormat&) const = default;
};

// Paragraph attributes. Indents and spacing are in twips (1/20 point).
struct TRtfParaFormat {
  TRtfAlignment alignment = TRtfAlignment::raLeft;
  int leftIndent = 0;         // \li
  int rightIndent = 0;        // \ri
  int firstIndent = 0;        // \fi, relative to leftIndent
  int spaceBefore = 0;        // \sb
  int spaceAfter = 0;         // \sa
  TRtfListStyle list = TRtfListStyle::lsNone;
  int listLevel = 0;          // 0-based nesting level (\ilvl, \pnlvlN - 1)

  bool operator==(const TRtfParaFormat&) const = default;
};

// Receiver of the parser's output. Runs arrive in document order; a
// paragraph's attributes are known only at its end. The text of a run holds
// U+2028 for a line break (\line) and '\t' for a tab.
class TRtfSink {
 public:
  virtual ~TRtfSink() = default;
  // FormatId numbers the formats of one parse: runs in equal formats carry
  // the same number, so a sink can keep what it makes of a format by it.
  // Text is valid only during the call.
  virtual void Text(const QString& text, const TRtfCharFormat& format, int formatId) = 0;
  // End of a paragraph (\par). Format is the character format in force at
  // the mark, which an empty paragraph takes.
  virtual void ParagraphEnd(const TRtfParaFormat& para, const TRtfCharFormat& format) = 0;
  // End of input. Text after the last paragraph mark, if any, forms the
  // last paragraph with these attributes; a trailing mark makes no empty
  // paragraph of its own.
  virtual void DocumentEnd(const TRtfParaFormat& para, const TRtfCharFormat& format) = 0;
  // Lets a sink that has all it needs stop the parse early.
  virtual bool Done() const { return false; }
};

}  // namespace orisonary
