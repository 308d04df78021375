#include "controls/RtfWriter.h"

#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "controls/RtfCodePages.h"
#include "controls/RtfReader.h"
#include "platform/Cp1252.h"

namespace orisonary {

namespace {

// The attributes of one run as the file states them.
struct TRunFormat {
  int font = 0;
  int halfPoints = 24;
  int color = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
};

// Hanging indent of a list paragraph that does not say its own: the room
// RichEdit leaves for the bullet.
constexpr int kDefaultBulletIndent = kRtfBulletRoom;

bool IsSymbolFont(const QString& family) { return family.compare(u"Symbol", Qt::CaseInsensitive) == 0; }

bool IsBulletStyle(QTextListFormat::Style style) {
  return style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
         style == QTextListFormat::ListSquare;
}

const char* PnNumberWord(QTextListFormat::Style style) {
  switch (style) {
    case QTextListFormat::ListLowerAlpha: return "\\pnlcltr";
    case QTextListFormat::ListUpperAlpha: return "\\pnucltr";
    case QTextListFormat::ListLowerRoman: return "\\pnlcrm";
    case QTextListFormat::ListUpperRoman: return "\\pnucrm";
    default: return "\\pndec";
  }
}

// The number text Qt draws in front of item Item (1-based) of a numbered
// list in Format, as QTextList::itemText gives it for a left-to-right
// paragraph: decimal, letters counting a, ..., z, aa, ab, ..., or roman
// numerals below 5000 ("?" above), then the list's suffix (".", unless the
// format names one) after its prefix. itemText finds the item's place by
// searching the list, which made writing a long list quadratic; the writer
// knows the place by counting. Empty for other styles.
QString ListNumberText(const QTextListFormat& format, int item) {
  QString number;
  switch (format.style()) {
    case QTextListFormat::ListDecimal:
      number = QString::number(item);
      break;
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha: {
      const char16_t a = format.style() == QTextListFormat::ListUpperAlpha ? u'A' : u'a';
      for (int rest = item; rest > 0; rest = (rest - 1) / 26) number.prepend(QChar(a + (rest - 1) % 26));
      break;
    }
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman: {
      if (item >= 5000) {
        number = QStringLiteral("?");
        break;
      }
      static constexpr std::pair<int, const char*> kNumerals[] = {
          {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
          {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},  {1, "i"}};
      int rest = item;
      for (const auto& [value, numeral] : kNumerals) {
        for (; rest >= value; rest -= value) number += QLatin1String(numeral);
      }
      if (format.style() == QTextListFormat::ListUpperRoman) number = number.toUpper();
      break;
    }
    default:
      return QString();
  }
  QString prefix = format.hasProperty(QTextFormat::ListNumberPrefix) ? format.numberPrefix() : QString();
  QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix() : QStringLiteral(".");
  return prefix + number + suffix;
}

int Twips(double units) { return static_cast<int>(std::lround(units * kTwipsPerDocumentUnit)); }

class TRtfWriter {
 public:
  // Text without a font or size of its own is in the document's default
  // font, which the editors set to the memos' font (kRtfDefaultFontFamily).
  explicit TRtfWriter(const QTextDocument& document) : document_(document), formats_(document.allFormats()) {
    QFont font = document.defaultFont();
    defaultFamily_ = font.family();
    defaultHalfPoints_ = font.pointSizeF() > 0 ? static_cast<int>(std::lround(font.pointSizeF() * 2)) : 24;
  }

  std::string Write();

 private:
  QString Family(const QTextCharFormat& format) const;
  int FontIndex(const QString& family);
  int ColorIndex(const QTextCharFormat& format);
  TRunFormat RunFormat(const QTextCharFormat& format);
  // RunFormat of the document's format number Index, worked out once.
  const TRunFormat& RunFormatAt(int index);
  void CollectTables();
  void WriteHeader();
  void WriteParagraph(const QTextBlock& block);
  void WriteListMarker(const QTextBlock& block, const QTextList& list);
  void WriteRunFormat(const TRunFormat& format);
  void WriteText(const QString& text, bool symbolFont);
  void WriteFontName(const QString& name);
  void WriteWord(const char* word, int value);
  void WriteHex(unsigned char byte);

  const QTextDocument& document_;
  QString defaultFamily_;
  int defaultHalfPoints_;
  std::vector<QString> fonts_;
  QHash<QString, int> fontIndex_;
  std::vector<QRgb> colors_;
  QHash<QRgb, int> colorIndex_;
  int symbolFont_ = -1;
  QList<QTextFormat> formats_;           // the document's, by index
  std::vector<TRunFormat> runFormats_;   // by document format index
  std::vector<bool> runFormatKnown_;
  QHash<const QTextList*, int> listItems_;  // items of each list written so far
  TRunFormat written_;  // the state the reader is in at this point
  std::string out_;
};

QString TRtfWriter::Family(const QTextCharFormat& format) const {
  QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
  if (!families.isEmpty() && !families.front().isEmpty()) return families.front();
  QString family = format.property(QTextFormat::FontFamily).toString();
  return family.isEmpty() ? defaultFamily_ : family;
}

int TRtfWriter::FontIndex(const QString& family) {
  auto it = fontIndex_.constFind(family);
  if (it != fontIndex_.constEnd()) return *it;
  int index = static_cast<int>(fonts_.size());
  fonts_.push_back(family);
  fontIndex_.insert(family, index);
  return index;
}

int TRtfWriter::ColorIndex(const QTextCharFormat& format) {
  if (!format.hasProperty(QTextFormat::ForegroundBrush)) return 0;
  QBrush brush = format.foreground();
  if (brush.style() == Qt::NoBrush) return 0;
  QRgb rgb = brush.color().rgb() & 0xFFFFFF;
  auto it = colorIndex_.constFind(rgb);
  if (it != colorIndex_.constEnd()) return *it;
  colors_.push_back(rgb);
  int index = static_cast<int>(colors_.size());  // entry 0 is automatic
  colorIndex_.insert(rgb, index);
  return index;
}

TRunFormat TRtfWriter::RunFormat(const QTextCharFormat& format) {
  TRunFormat run;
  run.font = FontIndex(Family(format));
  run.halfPoints = defaultHalfPoints_;
  if (format.hasProperty(QTextFormat::FontPointSize)) {
    double points = format.fontPointSize();
    if (points > 0) run.halfPoints = static_cast<int>(std::lround(std::min(points, 1638.0) * 2));
  }
  run.color = ColorIndex(format);
  run.bold = format.fontWeight() > QFont::Medium;
  run.italic = format.fontItalic();
  run.underline = format.fontUnderline();
  run.strike = format.fontStrikeOut();
  return run;
}

const TRunFormat& TRtfWriter::RunFormatAt(int index) {
  size_t i = static_cast<size_t>(std::max(index, 0));
  if (i >= runFormats_.size()) {
    runFormats_.resize(i + 1);
    runFormatKnown_.resize(i + 1);
  }
  if (!runFormatKnown_[i]) {
    runFormats_[i] = RunFormat(formats_.value(index).toCharFormat());
    runFormatKnown_[i] = true;
  }
  return runFormats_[i];
}

// The tables come before the text, so the text's fonts and colours are
// gathered first; the font table holds the fonts the text uses, the first
// of them being \deff0.
void TRtfWriter::CollectTables() {
  bool bullets = false;
  for (QTextBlock block = document_.begin(); block.isValid(); block = block.next()) {
    if (const QTextList* list = block.textList()) bullets = bullets || IsBulletStyle(list->format().style());
    if (block.begin().atEnd()) RunFormatAt(block.charFormatIndex());
    for (auto it = block.begin(); !it.atEnd(); ++it) RunFormatAt(it.fragment().charFormatIndex());
  }
  if (bullets) {
    for (size_t i = 0; i < fonts_.size() && symbolFont_ < 0; ++i)
      if (IsSymbolFont(fonts_[i])) symbolFont_ = static_cast<int>(i);
    if (symbolFont_ < 0) symbolFont_ = FontIndex(QStringLiteral("Symbol"));
  }
}

void TRtfWriter::WriteWord(const char* word, int value) {
  out_ += word;
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, end);
}

void TRtfWriter::WriteHex(unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out_ += "\\'";
  out_ += kHex[byte >> 4];
  out_ += kHex[byte & 15];
}

void TRtfWriter::WriteHeader() {
  out_ += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl";
  for (size_t i = 0; i < fonts_.size(); ++i) {
    bool symbol = IsSymbolFont(fonts_[i]);
    WriteWord("{\\f", static_cast<int>(i));
    out_ += symbol ? "\\fnil\\fcharset2 " : "\\fnil\\fcharset0 ";
    WriteFontName(fonts_[i]);
    out_ += ";}";
  }
  out_ += "}\r\n";
  if (!colors_.empty()) {
    out_ += "{\\colortbl ;";
    for (QRgb rgb : colors_) {
      WriteWord("\\red", qRed(rgb));
      WriteWord("\\green", qGreen(rgb));
      WriteWord("\\blue", qBlue(rgb));
      out_ += ';';
    }
    out_ += "}\r\n";
  }
  out_ += "\\viewkind4\\uc1";
  // The first run states its font and size, as RichEdit does; some readers
  // show no font until one is named.
  written_ = TRunFormat();
  written_.font = -1;
  written_.halfPoints = -1;
}

void TRtfWriter::WriteRunFormat(const TRunFormat& f) {
  size_t before = out_.size();
  TRunFormat& w = written_;
  if (f.font != w.font) WriteWord("\\f", f.font);
  if (f.halfPoints != w.halfPoints) WriteWord("\\fs", f.halfPoints);
  if (f.color != w.color) WriteWord("\\cf", f.color);
  if (f.bold != w.bold) out_ += f.bold ? "\\b" : "\\b0";
  if (f.italic != w.italic) out_ += f.italic ? "\\i" : "\\i0";
  if (f.underline != w.underline) out_ += f.underline ? "\\ul" : "\\ulnone";
  if (f.strike != w.strike) out_ += f.strike ? "\\strike" : "\\strike0";
  if (out_.size() != before) out_ += ' ';
  w = f;
}

void TRtfWriter::WriteText(const QString& text, bool symbolFont) {
  for (QChar qc : text) {
    char16_t ch = qc.unicode();
    if (ch >= 0x20 && ch < 0x7F && !symbolFont) {
      if (ch == u'\\' || ch == u'{' || ch == u'}') out_ += '\\';
      out_ += static_cast<char>(ch);
      continue;
    }
    switch (ch) {
      case u'\t': out_ += "\\tab "; continue;
      case 0x2028: out_ += "\\line "; continue;
      case 0x00A0: out_ += "\\~"; continue;
      case 0x00AD: out_ += "\\-"; continue;
      case 0x2011: out_ += "\\_"; continue;
      case 0x2029: case 0xFDD0: case 0xFDD1: case 0xFFFC: continue;  // frame and object marks
      default: break;
    }
    if (ch < 0x20) continue;
    int byte = symbolFont ? TRtfCodePage::Symbol()->Encode(ch) : UnicodeToCp1252(ch);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '{' && byte != '}') {
      out_ += static_cast<char>(byte);
    } else if (byte >= 0x80) {
      WriteHex(static_cast<unsigned char>(byte));
    } else {
      WriteWord("\\u", static_cast<int16_t>(ch));
      out_ += '?';
    }
  }
}

// A font name in the font table, every character kept: ';' ends a name
// there, so it and every character outside printable ASCII are written as
// \'hh (Windows-1252) or \uN, which readers take into the name, rather than
// as the text's symbols (\~, \-) that readers ignore in the table.
void TRtfWriter::WriteFontName(const QString& name) {
  for (QChar qc : name) {
    char16_t ch = qc.unicode();
    if (ch >= 0x20 && ch < 0x7F && ch != u';') {
      if (ch == u'\\' || ch == u'{' || ch == u'}') out_ += '\\';
      out_ += static_cast<char>(ch);
      continue;
    }
    int byte = ch == u';' ? -1 : UnicodeToCp1252(ch);
    if (byte >= 0x80) {
      WriteHex(static_cast<unsigned char>(byte));
    } else {
      WriteWord("\\u", static_cast<int16_t>(ch));
      out_ += '?';
    }
  }
}

void TRtfWriter::WriteListMarker(const QTextBlock& block, const QTextList& list) {
  QTextListFormat::Style style = list.format().style();
  if (IsBulletStyle(style)) {
    WriteWord("{\\pntext\\f", symbolFont_);
    out_ += "\\'b7\\tab}";
    WriteWord("{\\*\\pn\\pnlvlblt\\pnf", symbolFont_);
    out_ += "\\pnindent0{\\pntxtb\\'b7}}";
    return;
  }
  // Blocks are written in document order, which is their lists' order.
  const int item = ++listItems_[&list];
  out_ += "{\\pntext\\f0 ";
  const bool leftToRight = block.blockFormat().layoutDirection() != Qt::RightToLeft;
  QString text = leftToRight ? ListNumberText(list.format(), item) : QString();
  WriteText(text.isEmpty() ? list.itemText(block) : text, false);
  // A deeper level keeps its level, so that the outer list's numbers run on
  // around it when read back.
  if (int level = list.format().intProperty(kRtfListLevelProperty); level > 0)
    WriteWord("\\tab}{\\*\\pn\\pnlvl", level + 1);
  else
    out_ += "\\tab}{\\*\\pn\\pnlvlbody";
  out_ += "\\pnf0\\pnindent0\\pnstart1";
  out_ += PnNumberWord(style);
  out_ += "{\\pntxta.}}";
}

void TRtfWriter::WriteParagraph(const QTextBlock& block) {
  QTextBlockFormat format = block.blockFormat();
  const QTextList* list = block.textList();
  out_ += "\\pard";
  if (list) WriteListMarker(block, *list);
  Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
  if (alignment & Qt::AlignHCenter) out_ += "\\qc";
  else if (alignment & (Qt::AlignRight | Qt::AlignTrailing)) out_ += "\\qr";
  else if (alignment & Qt::AlignJustify) out_ += "\\qj";
  double left = format.leftMargin();
  if (list) left += list->format().indent() * document_.indentWidth();
  int li = Twips(left);
  int fi = Twips(format.textIndent());
  if (list) {
    fi = format.hasProperty(kRtfListFirstIndentProperty) ? format.intProperty(kRtfListFirstIndentProperty)
                                                         : -std::min(kDefaultBulletIndent, std::max(li, 0));
  }
  if (fi != 0) WriteWord("\\fi", fi);
  if (li != 0) WriteWord("\\li", li);
  if (int ri = Twips(format.rightMargin()); ri != 0) WriteWord("\\ri", ri);
  if (int sb = Twips(format.topMargin()); sb != 0) WriteWord("\\sb", sb);
  if (int sa = Twips(format.bottomMargin()); sa != 0) WriteWord("\\sa", sa);
  // A space ends the last control word; after a group's brace it would be
  // text.
  if (out_.back() != '}') out_ += ' ';
  if (block.begin().atEnd()) WriteRunFormat(RunFormatAt(block.charFormatIndex()));
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    QTextFragment fragment = it.fragment();
    const TRunFormat& run = RunFormatAt(fragment.charFormatIndex());
    WriteRunFormat(run);
    WriteText(fragment.text(), IsSymbolFont(fonts_[run.font]));
  }
  out_ += "\\par\r\n";
}

std::string TRtfWriter::Write() {
  CollectTables();
  out_.reserve(static_cast<size_t>(document_.characterCount()) * 2 + 256);
  WriteHeader();
  for (QTextBlock block = document_.begin(); block.isValid(); block = block.next()) WriteParagraph(block);
  out_ += "}\r\n";
  return std::move(out_);
}

}  // namespace

std::string DocumentToRtf(const QTextDocument& document) { return TRtfWriter(document).Write(); }

}  // namespace orisonary
