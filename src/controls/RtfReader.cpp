#include "controls/RtfReader.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <array>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// Qt's private text classes (Qt6::GuiPrivate, headers of the Qt built
// against): a list's block set and the document's insertion calls, for
// building long lists and whole memos at linear, lower cost (see below).
#include <private/qtextdocument_p.h>
#include <private/qtextformat_p.h>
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

// Builds the document at its end, a paragraph at a time: its text is held
// until its mark gives the paragraph's attributes, so each block is made
// with its format in one step. A mark at the very end adds no empty block
// (RichEdit writes one after the last paragraph).
//
// The document's insertions set the speed. Text and blocks go in through
// the document's own insertion calls (Qt's private QTextDocumentPrivate, the
// layer QTextCursor calls) with format numbers worked out once per format:
// through a QTextCursor each run would copy its format, change the copy and
// hash it again to find its number. While the document is built the
// document's cursors are not moved along with each insertion (walking
// their set costs more than the insertion itself): every insertion is at
// the document's end, and the cursors the document had (an editor's caret)
// were put at its start by the clear that came before, where they stay. A
// cursor of the builder's own, placed at the end when used, does the rest:
// the first block's formats, lists and the edit block. Around the insertions
// nothing is allocated per run: a paragraph's text goes to one buffer, its
// runs are lengths and format numbers.
class TDocumentBuilder final : public TRtfSink {
 public:
  // All of it is one edit block: outside one, every insertion lays out its
  // block again to place the cursor.
  explicit TDocumentBuilder(QTextDocument& document)
      : cursor_(&document), document_(*QTextDocumentPrivate::get(&document)),
        formats_(*document_.formatCollection()) {
    cursor_.beginEditBlock();
    adjustmentWasBlocked_ = document_.blockCursorAdjustment;
    document_.blockCursorAdjustment = true;
  }
  ~TDocumentBuilder() override { Close(); }
  TDocumentBuilder(const TDocumentBuilder&) = delete;
  TDocumentBuilder& operator=(const TDocumentBuilder&) = delete;

  void Close() {
    if (closed_) return;
    closed_ = true;
    document_.blockCursorAdjustment = adjustmentWasBlocked_;
    cursor_.endEditBlock();
  }

 private:
  // Where everything is inserted: before the document's last block mark.
  int End() const { return document_.length() - 1; }

 public:
  void Text(const QString& text, const TRtfCharFormat& format, int formatId) override {
    // Copied as characters: appending the QString to an empty one would
    // share the parser's buffer, which the parser then writes into.
    text_.append(text.constData(), text.size());
    runs_.push_back({text.size(), CharFormatIndex(format, formatId)});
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
    int format;  // the document's format number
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

  struct TFormatHash {
    size_t operator()(const TRtfCharFormat& f) const {
      const uint flags = (f.bold ? 1u : 0u) | (f.italic ? 2u : 0u) | (f.underline ? 4u : 0u) | (f.strikeOut ? 8u : 0u);
      return qHash(f.fontFamily) ^ (static_cast<size_t>(f.color.isValid() ? f.color.rgba() : 0) * 31) ^
             (static_cast<size_t>(f.halfPoints) << 4) ^ flags;
    }
  };
  // Memos share a few dozen formats (Arial 10, its bold, ...): the Qt forms
  // of those met are kept from one memo to the next (at most
  // kSharedFormats, then the set starts again), and a format passed again is
  // one Qt has already hashed.
  static QTextCharFormat SharedQtCharFormat(const TRtfCharFormat& format) {
    thread_local std::unordered_map<TRtfCharFormat, QTextCharFormat, TFormatHash> shared;
    auto found = shared.find(format);
    if (found != shared.end()) return found->second;
    if (shared.size() >= kSharedFormats) shared.clear();
    return shared.emplace(format, QtCharFormat(format)).first->second;
  }
  static constexpr size_t kSharedFormats = 512;

  int CharFormatIndex(const TRtfCharFormat& format, int formatId) {
    size_t i = static_cast<size_t>(formatId);
    if (formatIndex_.size() <= i) formatIndex_.resize(i + 1, -1);
    if (formatIndex_[i] < 0) formatIndex_[i] = formats_.indexForFormat(SharedQtCharFormat(format));
    return formatIndex_[i];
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
    if (!list || list->format().style() != QtListStyle(para.list)) return nullptr;
    return list;
  }

  // The format number of a paragraph's block format, in List when not null.
  // Paragraphs in a row mostly share their attributes.
  int BlockFormatIndex(const TRtfParaFormat& para, const QTextList* list) {
    const int object = list ? list->objectIndex() : -1;
    if (!lastBlockKnown_ || !(para == lastPara_) || object != lastObject_) {
      QTextBlockFormat block = QtBlockFormat(para);
      if (list) block.setObjectIndex(object);
      lastPara_ = para;
      lastObject_ = object;
      lastBlock_ = formats_.indexForFormat(block);
      lastBlockKnown_ = true;
    }
    return lastBlock_;
  }

  // The parser gives no character that would break the document's block
  // and frame structure (a line feed, carriage return or U+2029 is a line
  // break, U+2028, and the frame marks U+FDD0/U+FDD1 are dropped), and the
  // document's own insertion must not be given one. Should a run hold one
  // all the same, it is mended the parser's way. All of them are below
  // U+000E or from U+2029 up, which a first pass (vectorised) looks for.
  static bool IsStructureMark(char16_t c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QTextBeginningOfFrame ||
           c == QTextEndOfFrame;
  }
  static bool HoldsStructureMark(QStringView text) {
    const char16_t* chars = text.utf16();
    bool suspect = false;
    for (qsizetype i = 0; i < text.size(); ++i)
      suspect |= static_cast<char16_t>(chars[i] - u'\x0e') >= static_cast<char16_t>(u'\x2029' - u'\x0e');
    if (!suspect) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (IsStructureMark(chars[i])) return true;
    }
    return false;
  }

  void InsertRun(const QString& text, int format) {
    if (!HoldsStructureMark(text)) {
      document_.insert(End(), text, format);
      return;
    }
    QString mended;
    for (QChar ch : text) {
      if (ch == QTextBeginningOfFrame || ch == QTextEndOfFrame) continue;
      mended += IsStructureMark(ch.unicode()) ? QChar(QChar::LineSeparator) : ch;
    }
    document_.insert(End(), mended, format);
  }

  void EmitParagraph(const TRtfParaFormat& para, const TRtfCharFormat& markFormat) {
    QTextList* list = ListToJoin(para);
    const int block = BlockFormatIndex(para, list);
    // An empty paragraph shows its mark's format (its height, the font of
    // what is typed into it); others that of their first character.
    const int blockChar =
        runs_.empty() ? formats_.indexForFormat(SharedQtCharFormat(markFormat)) : runs_.front().format;
    if (paragraphs_ == 0) {
      cursor_.setBlockFormat(formats_.blockFormat(block));
      cursor_.setBlockCharFormat(formats_.charFormat(blockChar));
    } else if (list) {
      TListAppend append(*list);
      document_.insertBlock(End(), block, blockChar);
    } else {
      document_.insertBlock(End(), block, blockChar);
    }
    qsizetype at = 0;
    for (const TRun& run : runs_) {
      InsertRun(QString::fromRawData(text_.constData() + at, run.length), run.format);
      at += run.length;
    }
    runs_.clear();
    text_.resize(0);
    if (para.list != TRtfListStyle::lsNone && !list) {
      QTextListFormat format;
      format.setStyle(QtListStyle(para.list));
      format.setIndent(0);
      if (para.listLevel > 0) format.setProperty(kRtfListLevelProperty, para.listLevel);
      cursor_.setPosition(End());
      lists_[static_cast<size_t>(para.listLevel)] = cursor_.createList(format);
    }
    ++paragraphs_;
  }

  QTextCursor cursor_;
  bool closed_ = false;
  bool adjustmentWasBlocked_ = false;
  QTextDocumentPrivate& document_;
  QTextFormatCollection& formats_;  // the document's
  QString text_;             // of the open paragraph
  std::vector<TRun> runs_;   // of the open paragraph
  int paragraphs_ = 0;
  std::array<QTextList*, 9> lists_ = {};
  std::vector<int> formatIndex_;  // the document's format number by the parser's, -1: not yet known
  TRtfParaFormat lastPara_;
  int lastObject_ = -1;
  int lastBlock_ = -1;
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
