#include "controls/RtfReader.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <array>
#include <utility>
#include <vector>

#include "controls/RtfParser.h"
#include "controls/RtfPlainText.h"

namespace orisonary {

namespace {

QTextListFormat::Style QtListStyle(TRtfListStyle style) {
  switch (style) {
    case TRtfListStyle::lsDecimal: return QTextListFormat::ListDecimal;
    case TRtfListStyle::lsLowerAlpha: return QTextListFormat::ListLowerAlpha;
    case TRtfListStyle::lsUpperAlpha: return QTextListFormat::ListUpperAlpha;
    case TRtfListStyle::lsLowerRoman: return QTextListFormat::ListLowerRoman;
    case TRtfListStyle::lsUpperRoman: return QTextListFormat::ListUpperRoman;
    default: return QTextListFormat::ListDisc;
  }
}

Qt::Alignment QtAlignment(TRtfAlignment alignment) {
  switch (alignment) {
    case TRtfAlignment::raCenter: return Qt::AlignHCenter;
    case TRtfAlignment::raRight: return Qt::AlignRight;
    case TRtfAlignment::raJustify: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
  }
}

QTextBlockFormat QtBlockFormat(const TRtfParaFormat& para) {
  QTextBlockFormat block;
  if (para.alignment != TRtfAlignment::raLeft) block.setAlignment(QtAlignment(para.alignment));
  // A list paragraph without a hanging indent has its bullet where its text
  // would start (RichEdit then sets the text after it): the text moves right
  // by the bullet's room, and the paragraph is written back with that room
  // as its hanging indent.
  const bool noHangingRoom = para.list != TRtfListStyle::lsNone && para.firstIndent >= 0;
  const int leftIndent = noHangingRoom ? para.leftIndent + kRtfBulletRoom : para.leftIndent;
  if (leftIndent != 0) block.setLeftMargin(leftIndent / kTwipsPerDocumentUnit);
  if (para.rightIndent != 0) block.setRightMargin(para.rightIndent / kTwipsPerDocumentUnit);
  if (para.spaceBefore != 0) block.setTopMargin(para.spaceBefore / kTwipsPerDocumentUnit);
  if (para.spaceAfter != 0) block.setBottomMargin(para.spaceAfter / kTwipsPerDocumentUnit);
  if (para.firstIndent != 0 && !noHangingRoom) {
    if (para.list == TRtfListStyle::lsNone)
      block.setTextIndent(para.firstIndent / kTwipsPerDocumentUnit);
    else
      block.setProperty(kRtfListFirstIndentProperty, para.firstIndent);
  }
  return block;
}

// Builds the document through a cursor at its end, a paragraph at a time:
// its runs are held until its mark gives the paragraph's attributes, so each
// block is made with its format in one step. A mark at the very end adds no
// empty block (RichEdit writes one after the last paragraph).
class TDocumentBuilder final : public TRtfSink {
 public:
  // All of it is one edit block: outside one, every insertion lays out its
  // block again to place the cursor.
  explicit TDocumentBuilder(QTextDocument& document) : cursor_(&document) { cursor_.beginEditBlock(); }
  void Close() { cursor_.endEditBlock(); }

  void Text(const QString& text, const TRtfCharFormat& format) override {
    // A copy of its own: sharing the parser's buffer would make the parser
    // allocate a new one for every run.
    runs_.emplace_back(QString(text.constData(), text.size()), CharFormat(format));
  }

  void ParagraphEnd(const TRtfParaFormat& para, const TRtfCharFormat& format) override {
    EmitParagraph(para, format);
  }

  void DocumentEnd(const TRtfParaFormat& para, const TRtfCharFormat& format) override {
    if (!runs_.empty() || paragraphs_ == 0) EmitParagraph(para, format);
  }

 private:
  // Memos switch among a handful of formats (bold on, bold off, ...), so the
  // Qt forms of the last few are kept; most recently used first.
  const QTextCharFormat& CharFormat(const TRtfCharFormat& format) {
    for (size_t i = 0; i < formats_.size(); ++i) {
      if (formats_[i].first == format) {
        if (i != 0) std::swap(formats_[i], formats_[0]);
        return formats_[0].second;
      }
    }
    QTextCharFormat qt;
    if (!format.fontFamily.isEmpty()) qt.setFontFamilies(QStringList{format.fontFamily});
    qt.setFontPointSize(format.halfPoints / 2.0);
    if (format.color.isValid()) qt.setForeground(format.color);
    if (format.bold) qt.setFontWeight(QFont::Bold);
    if (format.italic) qt.setFontItalic(true);
    if (format.underline) qt.setFontUnderline(true);
    if (format.strikeOut) qt.setFontStrikeOut(true);
    if (formats_.size() == kFormatCacheSize) formats_.pop_back();
    formats_.insert(formats_.begin(), {format, qt});
    return formats_[0].second;
  }

  // The list a list paragraph continues, or nullptr when it starts a new
  // one. One QTextList per level for a stretch of list paragraphs, so numbers
  // continue around deeper levels and restart after a plain paragraph.
  QTextList* ListToJoin(const TRtfParaFormat& para) {
    if (para.list == TRtfListStyle::lsNone) {
      lists_.fill(nullptr);
      return nullptr;
    }
    size_t level = static_cast<size_t>(para.listLevel);
    for (size_t deeper = level + 1; deeper < lists_.size(); ++deeper) lists_[deeper] = nullptr;
    QTextList* list = lists_[level];
    return list && list->format().style() == QtListStyle(para.list) ? list : nullptr;
  }

  void EmitParagraph(const TRtfParaFormat& para, const TRtfCharFormat& markFormat) {
    QTextBlockFormat block = QtBlockFormat(para);
    QTextList* list = ListToJoin(para);
    if (list) block.setObjectIndex(list->objectIndex());
    // An empty paragraph shows its mark's format (its height, the font of
    // what is typed into it); others that of their first character.
    QTextCharFormat blockChar = runs_.empty() ? CharFormat(markFormat) : runs_.front().second;
    if (paragraphs_ == 0) {
      cursor_.setBlockFormat(block);
      cursor_.setBlockCharFormat(blockChar);
    } else {
      cursor_.insertBlock(block, blockChar);
    }
    for (const auto& [text, format] : runs_) cursor_.insertText(text, format);
    runs_.clear();
    if (para.list != TRtfListStyle::lsNone && !list) {
      QTextListFormat format;
      format.setStyle(QtListStyle(para.list));
      format.setIndent(0);
      lists_[static_cast<size_t>(para.listLevel)] = cursor_.createList(format);
    }
    ++paragraphs_;
  }

  QTextCursor cursor_;
  std::vector<std::pair<QString, QTextCharFormat>> runs_;  // of the open paragraph
  int paragraphs_ = 0;
  std::array<QTextList*, 9> lists_ = {};
  static constexpr size_t kFormatCacheSize = 8;
  std::vector<std::pair<TRtfCharFormat, QTextCharFormat>> formats_;
};

}  // namespace

void RtfToDocument(std::string_view bytes, QTextDocument& document) {
  bool undo = document.isUndoRedoEnabled();
  document.setUndoRedoEnabled(false);
  document.clear();
  if (IsRtf(bytes)) {
    TDocumentBuilder builder(document);
    ParseRtf(bytes, builder);
    builder.Close();
  } else {
    document.setPlainText(PlainMemoText(bytes));
  }
  document.setUndoRedoEnabled(undo);
  document.setModified(false);
}

}  // namespace orisonary
