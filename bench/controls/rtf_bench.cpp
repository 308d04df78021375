// RTF reader and writer over the journal's memos: 10,000 memos of 1 to 4 KB
// of RTF as the editors write them (fonts, sizes, colours, bold, italic,
// underline, accented letters, bullets). Throughput is in bytes of RTF.
//
// Two kinds of memo: "typical" ones, where one word in twelve carries a
// format of its own (a prayer written with a bold name here and there), and
// "dense" ones, where nearly every word does, the worst case: each change of
// format is one insertion into the QTextDocument, and those insertions, not
// the parsing, set the reader's speed.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "controls/RtfParser.h"
#include "controls/RtfPlainText.h"
#include "controls/RtfReader.h"
#include "controls/RtfWriter.h"

namespace {

using namespace orisonary;

constexpr int kMemos = 10000;

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "controls_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

enum TMemoKind { mkTypical = 0, mkDense = 1 };

// One memo of about TargetBytes of RTF.
std::string MakeMemo(std::mt19937& rng, size_t targetBytes, TMemoKind kind) {
  static const char* const kWords[] = {"Lord", "please", "heal", "my", "mother", "and", "give", "wisdom", "to",
                                       "the", "doctors", "caf\u00e9", "na\u00efve", "\u201cgrace\u201d", "family",
                                       "thank", "You", "for", "provision", "peace", "church", "work", "\u00bd"};
  static const char* const kFonts[] = {"Arial", "Times New Roman", "Verdana"};
  QTextDocument doc;
  doc.setDefaultFont(QFont("Arial", 10));
  QTextCursor c(&doc);
  c.beginEditBlock();
  size_t chars = 0;
  // Bytes of RTF per character of text: about 1.55 for typical memos, 2.5
  // for dense ones.
  size_t targetChars = kind == mkTypical ? targetBytes * 100 / 155 : targetBytes * 2 / 5;
  while (chars < targetChars) {
    if (chars > 0) {
      c.insertBlock(QTextBlockFormat());
      if (rng() % 5 == 0) c.createList(QTextListFormat::ListDisc);
    }
    int words = 8 + static_cast<int>(rng() % 40);
    for (int w = 0; w < words; ++w) {
      QTextCharFormat f;
      bool plain = kind == mkTypical && rng() % 12 != 0;
      f.setFontFamilies({kFonts[0]});
      f.setFontPointSize(10);
      if (plain) {
        QString word = QString::fromUtf8(kWords[rng() % (sizeof kWords / sizeof *kWords)]) + " ";
        c.insertText(word, f);
        chars += static_cast<size_t>(word.size());
        continue;
      }
      f.setFontFamilies({kFonts[rng() % 3 == 0 ? rng() % 3 : 0]});
      f.setFontPointSize(rng() % 6 == 0 ? 14 : 10);
      if (rng() % 9 == 0) f.setFontWeight(QFont::Bold);
      if (rng() % 11 == 0) f.setFontItalic(true);
      if (rng() % 17 == 0) f.setFontUnderline(true);
      if (rng() % 13 == 0) f.setForeground(QColor(200, 0, 0));
      QString word = QString::fromUtf8(kWords[rng() % (sizeof kWords / sizeof *kWords)]) + " ";
      c.insertText(word, f);
      chars += static_cast<size_t>(word.size());
    }
  }
  c.endEditBlock();
  return DocumentToRtf(doc);
}

std::vector<std::string> MakeMemos(TMemoKind kind) {
  EnsureApplication();
  std::mt19937 rng(20261214);
  std::vector<std::string> out;
  out.reserve(kMemos);
  for (int i = 0; i < kMemos; ++i) out.push_back(MakeMemo(rng, 1024 + rng() % 3072, kind));
  return out;
}

const std::vector<std::string>& Memos(int64_t kind) {
  static const std::vector<std::string> typical = MakeMemos(mkTypical);
  static const std::vector<std::string> dense = MakeMemos(mkDense);
  return kind == mkTypical ? typical : dense;
}

int64_t TotalBytes(const std::vector<std::string>& memos) {
  int64_t total = 0;
  for (const auto& m : memos) total += static_cast<int64_t>(m.size());
  return total;
}

void BM_RtfReadIntoDocument(benchmark::State& state) {
  const auto& memos = Memos(state.range(0));
  QTextDocument doc;  // one editor document, reloaded per memo as the editors do
  for (auto _ : state) {
    for (const auto& memo : memos) {
      RtfToDocument(memo, doc);
      benchmark::DoNotOptimize(doc.blockCount());
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(memos));
  state.counters["memos"] = static_cast<double>(memos.size());
}
BENCHMARK(BM_RtfReadIntoDocument)->ArgName("dense")->Arg(mkTypical)->Arg(mkDense)->Unit(benchmark::kMillisecond);

void BM_RtfWriteDocument(benchmark::State& state) {
  const auto& memos = Memos(state.range(0));
  std::vector<std::unique_ptr<QTextDocument>> docs;
  docs.reserve(memos.size());
  for (const auto& memo : memos) {
    docs.push_back(std::make_unique<QTextDocument>());
    docs.back()->setDefaultFont(QFont("Arial", 10));
    RtfToDocument(memo, *docs.back());
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& doc : docs) {
      std::string rtf = DocumentToRtf(*doc);
      bytes += static_cast<int64_t>(rtf.size());
      benchmark::DoNotOptimize(rtf.data());
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["rtf_bytes_per_memo"] = static_cast<double>(TotalBytes(memos)) / memos.size();
  state.counters["memos"] = static_cast<double>(docs.size());
}
BENCHMARK(BM_RtfWriteDocument)->ArgName("dense")->Arg(mkTypical)->Arg(mkDense)->Unit(benchmark::kMillisecond);

// The floor the document sets: the same runs and paragraph ends the reader
// produces, inserted through a QTextCursor with nothing parsed, to compare
// BM_RtfReadIntoDocument with.
class TRecordingSink final : public TRtfSink {
 public:
  struct TItem {
    QString text;  // empty: a paragraph end
    QTextCharFormat format;
  };
  void Text(const QString& text, const TRtfCharFormat& f, int) override {
    QTextCharFormat q;
    q.setFontFamilies({f.fontFamily});
    q.setFontPointSize(f.halfPoints / 2.0);
    if (f.bold) q.setFontWeight(QFont::Bold);
    items.push_back({text, q});
  }
  void ParagraphEnd(const TRtfParaFormat&, const TRtfCharFormat&) override { items.push_back({QString(), {}}); }
  void DocumentEnd(const TRtfParaFormat&, const TRtfCharFormat&) override {}
  std::vector<TItem> items;
};

void BM_QtInsertRunsOnly(benchmark::State& state) {
  const auto& memos = Memos(state.range(0));
  std::vector<TRecordingSink> recorded(memos.size());
  for (size_t i = 0; i < memos.size(); ++i) ParseRtf(memos[i], recorded[i]);
  QTextDocument doc;
  for (auto _ : state) {
    for (const auto& memo : recorded) {
      doc.setUndoRedoEnabled(false);
      doc.clear();
      QTextCursor c(&doc);
      c.beginEditBlock();
      for (const auto& item : memo.items) {
        if (item.text.isEmpty()) c.insertBlock();
        else c.insertText(item.text, item.format);
      }
      c.endEditBlock();
      benchmark::DoNotOptimize(doc.blockCount());
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(memos));
}
BENCHMARK(BM_QtInsertRunsOnly)->ArgName("dense")->Arg(mkTypical)->Arg(mkDense)->Unit(benchmark::kMillisecond);

// A memo of N list paragraphs in the rich-edit form, bulleted or numbered:
// reading must stay linear in N (compare N and 4N).
std::string MakeListMemo(int64_t paragraphs, bool numbered) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
                    "\\viewkind4\\uc1\\pard\\f0\\fs20 Needs:\\par\r\n";
  for (int64_t i = 0; i < paragraphs; ++i) {
    rtf += numbered ? "\\pard{\\pntext\\f0 " + std::to_string(i + 1) +
                          ".\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec{\\pntxta.}}"
                    : std::string("\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}");
    rtf += "\\fi-360\\li360 item " + std::to_string(i) + "\\par\r\n";
  }
  return rtf + "}\r\n";
}

// The long lists read and written: 5,000 and 20,000 paragraphs, bulleted
// and numbered.
void LongListArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"paragraphs", "numbered"})
      ->Args({5000, 0})
      ->Args({20000, 0})
      ->Args({5000, 1})
      ->Args({20000, 1})
      ->Unit(benchmark::kMillisecond);
}

void BM_RtfReadLongList(benchmark::State& state) {
  EnsureApplication();
  const std::string memo = MakeListMemo(state.range(0), state.range(1) != 0);
  QTextDocument doc;
  for (auto _ : state) {
    RtfToDocument(memo, doc);
    benchmark::DoNotOptimize(doc.blockCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(memo.size()));
}
BENCHMARK(BM_RtfReadLongList)->Apply(LongListArgs);

// Writing such a memo back: each paragraph's number text is written, so
// finding a paragraph's number must not cost a walk over its list.
void BM_RtfWriteLongList(benchmark::State& state) {
  EnsureApplication();
  QTextDocument doc;
  RtfToDocument(MakeListMemo(state.range(0), state.range(1) != 0), doc);
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string rtf = DocumentToRtf(doc);
    bytes += static_cast<int64_t>(rtf.size());
    benchmark::DoNotOptimize(rtf.data());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RtfWriteLongList)->Apply(LongListArgs);

// The search's and the list column's view: plain text without a document.
void BM_RtfPlainText(benchmark::State& state) {
  const auto& memos = Memos(state.range(0));
  qsizetype max = state.range(1);
  for (auto _ : state) {
    for (const auto& memo : memos) benchmark::DoNotOptimize(RtfToPlainText(memo, max).size());
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(memos));
}
BENCHMARK(BM_RtfPlainText)->ArgNames({"dense", "max"})->Args({mkTypical, -1})->Args({mkTypical, 254})->Args({mkDense, -1})->Unit(benchmark::kMillisecond);

}  // namespace
