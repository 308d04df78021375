#include "controls/RtfReader.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <private/qtextobject_p.h>

#include "controls/RtfParser.h"
#include "controls/RtfPlainText.h"

namespace orisonary {

namespace {

// Adds a block to a QTextList at linear cost. A QTextList (a QTextBlockGroup)
// keeps its blocks in document order in its private state; when a block
// joins, Qt marks every member changed, each through a position look-up in
// the document's block tree, so a list of n paragraphs built a block at a
// time costs n^2 look-ups (20,000 numbered paragraphs: 14 s). Qt 6.4 offers
// no other way in (setting the list on a block range joins the blocks one
// by one too), and a list must stay one QTextList: its numbers are the
// blocks' places in it, drawn by the editor and written back by the writer.
//
// While this object lives, the list's members are held aside, so the block
// inserted joins an empty list and only it is marked changed; the members
// come back with the new block after them. That is the list's own order
// only when the block is inserted after every member, as the reader does,
// appending at the document's end. Marking the old members changed is not
// needed: the reader fills a cleared document in one edit block, whose
// change covers all it inserted.
class TListAppend final {
 public:
  explicit TListAppend(QTextList& list)
      : group_(static_cast<QTextBlockGroupPrivate*>(QObjectPrivate::get(&list))) {
    held_.swap(group_->blocks);
  }
  ~TListAppend() {
    Q_ASSERT(group_->blocks.size() == 1);
    Q_ASSERT(held_.isEmpty() || held_.last().position() < group_->blocks.first().position());
    held_.append(group_->blocks);
    held_.swap(group_->blocks);
  }
  TListAppend(const TListAppend&) = delete;
  TListAppend& operator=(const TListAppend&) = delete;

 private:
  QTextBlockGroupPrivate* group_;
  QTextBlockGroupPrivate::BlockList held_;
};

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
// its text is held until its mark gives the paragraph's attributes, so each
// block is made with its format in one step. A mark at the very end adds no
// empty block (RichEdit writes one after the last paragraph).
//
// The QTextCursor insertions set the speed; around them nothing is
// allocated per run: a paragraph's text goes to one buffer, its runs are
// lengths and format numbers, and the Qt form of each format and of the
// last paragraph format is made once.
class TDocumentBuilder final : public TRtfSink {
 public:
  // All of it is one edit block: outside one, every insertion lays out its
  // block again to place the cursor.
  explicit TDocumentBuilder(QTextDocument& document) : cursor_(&document) { cursor_.beginEditBlock(); }
  void Close() { cursor_.endEditBlock(); }

  void Text(const QString& text, const TRtfCharFormat& format, int formatId) override {
    // Copied as characters: appending the QString to an empty one would
    // share the parser's buffer, which the parser then writes into.
    text_.append(text.constData(), text.size());
    runs_.push_back({text.size(), &CharFormat(format, formatId)});
  }

  void ParagraphEnd(const TRtfParaFormat& para, const TRtfCharFormat& format) override {
    EmitParagraph(para, format);
  }

  void DocumentEnd(const TRtfParaFormat& para, const TRtfCharFormat& format) override {
    if (!runs_.empty() || paragraphs_ == 0) EmitParagraph(para, format);
  }

 private:
  struct TRun {
    qsizetype length;
    const QTextCharFormat* format;  // in formats_, which only grows: stable
  };

  static QTextCharFormat QtCharFormat(const TRtfCharFormat& format) {
    QTextCharFormat qt;
    if (!format.fontFamily.isEmpty()) qt.setFontFamilies(QStringList{format.fontFamily});
    qt.setFontPointSize(format.halfPoints / 2.0);
    if (format.color.isValid()) qt.setForeground(format.color);
    if (format.bold) qt.setFontWeight(QFont::Bold);
    if (format.italic) qt.setFontItalic(true);
    if (format.underline) qt.setFontUnderline(true);
    if (format.strikeOut) qt.setFontStrikeOut(true);
    return qt;
  }

  // Memos share a handful of formats (Arial 10, its bold, ...): the Qt forms
  // of the last few met are kept from one memo to the next, and a format
  // passed again is one Qt has already hashed.
  static QTextCharFormat SharedQtCharFormat(const TRtfCharFormat& format) {
    thread_local std::vector<std::pair<TRtfCharFormat, QTextCharFormat>> recent;
    for (size_t i = 0; i < recent.size(); ++i) {
      if (recent[i].first == format) {
        if (i != 0) std::swap(recent[i], recent[0]);
        return recent[0].second;
      }
    }
    if (recent.size() == kSharedFormats) recent.pop_back();
    recent.insert(recent.begin(), {format, QtCharFormat(format)});
    return recent[0].second;
  }

  const QTextCharFormat& CharFormat(const TRtfCharFormat& format, int formatId) {
    size_t i = static_cast<size_t>(formatId);
    while (formats_.size() <= i) formats_.emplace_back();
    if (!formats_[i]) formats_[i] = std::make_unique<QTextCharFormat>(SharedQtCharFormat(format));
    return *formats_[i];
  }
  static constexpr size_t kSharedFormats = 16;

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
    if (!list || list->format().style() != QtListStyle(para.list)) return nullptr;
    return list;
  }

  const QTextBlockFormat& BlockFormat(const TRtfParaFormat& para) {
    if (!(para == lastPara_) || !lastBlockKnown_) {
      lastPara_ = para;
      lastBlock_ = QtBlockFormat(para);
      lastBlockKnown_ = true;
    }
    return lastBlock_;
  }

  void EmitParagraph(const TRtfParaFormat& para, const TRtfCharFormat& markFormat) {
    QTextList* list = ListToJoin(para);
    QTextBlockFormat listBlock;
    if (list) {
      listBlock = BlockFormat(para);
      listBlock.setObjectIndex(list->objectIndex());
    }
    const QTextBlockFormat& block = list ? listBlock : BlockFormat(para);
    // An empty paragraph shows its mark's format (its height, the font of
    // what is typed into it); others that of their first character.
    QTextCharFormat mark;
    if (runs_.empty()) mark = QtCharFormat(markFormat);
    const QTextCharFormat& blockChar = runs_.empty() ? mark : *runs_.front().format;
    if (paragraphs_ == 0) {
      cursor_.setBlockFormat(block);
      cursor_.setBlockCharFormat(blockChar);
    } else if (list) {
      TListAppend append(*list);
      cursor_.insertBlock(block, blockChar);
    } else {
      cursor_.insertBlock(block, blockChar);
    }
    qsizetype at = 0;
    for (const TRun& run : runs_) {
      cursor_.insertText(QString::fromRawData(text_.constData() + at, run.length), *run.format);
      at += run.length;
    }
    runs_.clear();
    text_.resize(0);
    if (para.list != TRtfListStyle::lsNone && !list) {
      QTextListFormat format;
      format.setStyle(QtListStyle(para.list));
      format.setIndent(0);
      lists_[static_cast<size_t>(para.listLevel)] = cursor_.createList(format);
    }
    ++paragraphs_;
  }

  QTextCursor cursor_;
  QString text_;             // of the open paragraph
  std::vector<TRun> runs_;   // of the open paragraph
  int paragraphs_ = 0;
  std::array<QTextList*, 9> lists_ = {};
  std::vector<std::unique_ptr<QTextCharFormat>> formats_;  // by format number
  TRtfParaFormat lastPara_;
  QTextBlockFormat lastBlock_;
  bool lastBlockKnown_ = false;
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
