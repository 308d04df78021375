#include "controls/RtfPlainText.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

#include "controls/RtfParser.h"
#include "platform/Cp1252.h"

namespace orisonary {

namespace {

// Collects the text as DocumentPlainText() would give it.
class TPlainTextSink final : public TRtfSink {
 public:
  explicit TPlainTextSink(qsizetype maxChars) : max_(maxChars) {}

  void Text(const QString& text, const TRtfCharFormat&, int) override {
    if (breakPending_) out_.append(u'\n');
    breakPending_ = false;
    qsizetype start = out_.size();
    out_.append(text);
    for (qsizetype i = start; i < out_.size(); ++i)
      if (out_[i].unicode() == 0x2028) out_[i] = u'\n';
  }
  void ParagraphEnd(const TRtfParaFormat&, const TRtfCharFormat&) override {
    if (breakPending_) out_.append(u'\n');
    breakPending_ = true;
  }
  void DocumentEnd(const TRtfParaFormat&, const TRtfCharFormat&) override {}
  bool Done() const override { return max_ >= 0 && out_.size() >= max_; }

  QString Take() {
    if (max_ >= 0 && out_.size() > max_) out_.truncate(max_);
    return std::move(out_);
  }

 private:
  qsizetype max_;
  QString out_;
  bool breakPending_ = false;
};

// Decodes a plain memo, stopping once it has MaxChars characters (MaxChars < 0:
// all of it).
QString DecodePlainMemo(std::string_view bytes, qsizetype maxChars) {
  QString out;
  out.reserve(static_cast<qsizetype>(maxChars >= 0 ? std::min<size_t>(bytes.size(), maxChars) : bytes.size()));
  for (size_t i = 0; i < bytes.size() && (maxChars < 0 || out.size() < maxChars); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      out.append(u'\n');
    } else if (b < 0x20 && b != '\t') {
      continue;  // control bytes are no text, as in RTF memos
    } else {
      out.append(QChar(static_cast<char16_t>(Cp1252ToUnicode(b))));
    }
  }
  return out;
}

// The separators the raw text holds, as the plain text shows them.
QChar PlainChar(QChar ch) {
  switch (ch.unicode()) {
    case 0x2029:  // paragraph separator
    case 0x2028:  // line separator
    case 0xFDD0:  // start of a frame (a table, a cell)
    case 0xFDD1:  // end of a frame
      return u'\n';
    default:
      return ch;
  }
}

}  // namespace

QString DocumentPlainText(const QTextDocument& document) {
  QString text = document.toRawText();
  for (QChar& ch : text) ch = PlainChar(ch);
  return text;
}

QString DocumentPlainText(const QTextDocument& document, qsizetype maxChars) {
  // Each block ends in one separator (a paragraph's, or a frame's start or
  // end); the last one's is not part of the text.
  QString text;
  for (QTextBlock block = document.begin(); block.isValid() && text.size() < maxChars; block = block.next()) {
    if (block != document.begin()) text.append(u'\n');
    text.append(block.text());
  }
  text.truncate(std::max<qsizetype>(maxChars, 0));
  for (QChar& ch : text) ch = PlainChar(ch);
  return text;
}

QString PlainMemoText(std::string_view bytes) { return DecodePlainMemo(bytes, -1); }

QString RtfToPlainText(std::string_view bytes, qsizetype maxChars) {
  if (!IsRtf(bytes)) return DecodePlainMemo(bytes, maxChars);
  TPlainTextSink sink(maxChars);
  ParseRtf(bytes, sink);
  return sink.Take();
}

}  // namespace orisonary
