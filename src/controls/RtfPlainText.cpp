#include "controls/RtfPlainText.h"

#include <algorithm>

#include "controls/RtfParser.h"
#include "platform/Cp1252.h"

namespace orisonary {

namespace {

// Collects the text as QTextDocument::toPlainText() would show it.
class TPlainTextSink final : public TRtfSink {
 public:
  explicit TPlainTextSink(qsizetype maxChars) : max_(maxChars) {}

  void Text(const QString& text, const TRtfCharFormat&) override {
    if (breakPending_) out_.append(u'\n');
    breakPending_ = false;
    qsizetype start = out_.size();
    out_.append(text);
    for (qsizetype i = start; i < out_.size(); ++i) {
      char16_t ch = out_[i].unicode();
      if (ch == 0x2028) out_[i] = u'\n';
      else if (ch == 0x00A0) out_[i] = u' ';
    }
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

}  // namespace

QString PlainMemoText(std::string_view bytes) { return DecodePlainMemo(bytes, -1); }

QString RtfToPlainText(std::string_view bytes, qsizetype maxChars) {
  if (!IsRtf(bytes)) {
    QString text = DecodePlainMemo(bytes, maxChars);
    text.replace(QChar(0x00A0), u' ');
    return text;
  }
  TPlainTextSink sink(maxChars);
  ParseRtf(bytes, sink);
  return sink.Take();
}

}  // namespace orisonary
