// The writer: documents as the editors make them survive a write and a read
// with every attribute the editors can set; the output is 7-bit RTF that
// older readers can show; and an independent reader (Debian's unrtf) finds
// the same text and attributes in it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

#include "controls/DbRichEdit.h"
#include "controls/RtfReader.h"
#include "controls/RtfWriter.h"
#include "rtf_test_support.h"

namespace orisonary {
namespace {

using rtftest::Blocks;
using rtftest::ColorOf;
using rtftest::FormatOf;

// What an editor shows of a character, with unset attributes resolved to the
// document's defaults the way the editor resolves them.
QString DescribeChar(const QTextDocument& doc, QChar ch, const QTextCharFormat& f) {
  QString family = rtftest::FamilyOf(f);
  if (family.isEmpty()) family = doc.defaultFont().family();
  double points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : doc.defaultFont().pointSizeF();
  QColor color = ColorOf(f);
  // Joins character, family, size, colour name (or "auto" when no foreground is set) and four
  // B/I/U/S flags into one string, so two documents compare as equal string lists; a weight above
  // Medium counts as bold.
  return QStringLiteral("%1|%2|%3|%4|%5%6%7%8")
      .arg(ch)
      .arg(family)
      .arg(points)
      .arg(color.isValid() ? color.name() : QStringLiteral("auto"))
      .arg(f.fontWeight() > QFont::Medium ? "B" : "-")
      .arg(f.fontItalic() ? "I" : "-")
      .arg(f.fontUnderline() ? "U" : "-")
      .arg(f.fontStrikeOut() ? "S" : "-");
}

// Paragraph attributes as they reach the screen: a list's own indent counts
// into the left indent, and the first-line indent of a list paragraph is the
// writer's to choose.
QString DescribeBlock(const QTextDocument& doc, const QTextBlock& block) {
  QTextBlockFormat f = block.blockFormat();
  const QTextList* list = block.textList();
  // Adds the list's indent levels times the document's indent width to the block's own left
  // margin, so a list read back as plain margins and one read back as list indent compare equal if
  // they land at the same place.
  double left = f.leftMargin() + (list ? list->format().indent() * doc.indentWidth() : 0);
  QString listText = list ? QStringLiteral("list%1:%2").arg(list->format().style()).arg(list->itemNumber(block))
                          : QStringLiteral("-");
  // Rounds each length to whole twips, so small floating differences from a unit conversion do not
  // break the comparison.
  auto twips = [](double units) { return std::lround(units * kTwipsPerDocumentUnit); };
  return QStringLiteral("align%1 l%2 r%3 t%4 b%5 fi%6 %7")
      .arg(int(f.alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignLeft))
      .arg(twips(left))
      .arg(twips(f.rightMargin()))
      .arg(twips(f.topMargin()))
      .arg(twips(f.bottomMargin()))
      .arg(list ? 0 : twips(f.textIndent()))
      .arg(listText);
}

QStringList Describe(const QTextDocument& doc) {
  QStringList lines;
  for (const QTextBlock& block : Blocks(doc)) {
    lines << DescribeBlock(doc, block);
    // An empty block has no fragments, so its block character format is described instead; without
    // this an empty paragraph's font and size would never be compared.
    if (block.begin().atEnd()) lines << "empty " + DescribeChar(doc, QChar(' '), block.charFormat());
    for (auto it = block.begin(); !it.atEnd(); ++it)
      for (QChar ch : it.fragment().text()) lines << DescribeChar(doc, ch, it.fragment().charFormat());
  }
  return lines;
}

class RtfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtftest::EnsureApplication();
    doc_.setDefaultFont(QFont("Arial", 10));
  }

  // Writes doc_, requires every byte below 0x80, reads the RTF into a fresh document and compares
  // both descriptions, then writes again to check the writer is stable on its own output.
  void ExpectRoundTrip() {
    std::string rtf = DocumentToRtf(doc_);
    // A failed ASSERT returns from this helper at once, so no read is attempted on output that is
    // not 7-bit.
    for (char c : rtf) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << rtf;
    QTextDocument back;
    // The reader's document gets the same default font, so attributes left unset resolve to the
    // same family and size on both sides.
    back.setDefaultFont(doc_.defaultFont());
    RtfToDocument(rtf, back);
    EXPECT_EQ(Describe(back), Describe(doc_)) << rtf;
    // A second pass writes the same bytes.
    EXPECT_EQ(DocumentToRtf(back), rtf);
  }

  // Sets the family through the families list, the property FamilyOf reads first.
  QTextCharFormat Format(const QString& family, double points) {
    QTextCharFormat f;
    f.setFontFamilies({family});
    f.setFontPointSize(points);
    return f;
  }

  QTextDocument doc_;
};

// Each run changes family and size together with one or more attributes; the last run reuses red
// after navy, so a colour used earlier must be found again.
TEST_F(RtfWriterTest, CharacterAttributesRoundTrip) {
  QTextCursor c(&doc_);
  c.insertText("plain ");
  QTextCharFormat f = Format("Times New Roman", 14);
  f.setFontWeight(QFont::Bold);
  c.insertText("bold ", f);
  f = Format("Courier New", 8.5);
  f.setFontItalic(true);
  f.setForeground(QColor(200, 10, 20));
  c.insertText("italic red ", f);
  f = Format("Arial", 10);
  f.setFontUnderline(true);
  f.setForeground(QColor(0, 0, 128));
  c.insertText("underlined navy ", f);
  f = Format("Verdana", 36);
  f.setFontStrikeOut(true);
  f.setFontWeight(QFont::Bold);
  f.setFontItalic(true);
  c.insertText("all", f);
  f = Format("Arial", 10);
  f.setForeground(QColor(200, 10, 20));
  c.insertText(" red again", f);
  ExpectRoundTrip();
}

// Covers all four alignments, a negative first-line indent of 12 with left and right margins, top
// and bottom spacing, and a last paragraph given a fresh empty format.
TEST_F(RtfWriterTest, ParagraphAttributesRoundTrip) {
  QTextCursor c(&doc_);
  QTextBlockFormat b;
  b.setAlignment(Qt::AlignHCenter);
  c.setBlockFormat(b);
  c.insertText("centred");
  b = QTextBlockFormat();
  b.setAlignment(Qt::AlignRight);
  b.setLeftMargin(48);
  b.setRightMargin(24);
  b.setTextIndent(-12);
  b.setTopMargin(8);
  b.setBottomMargin(16);
  c.insertBlock(b);
  c.insertText("right with indents");
  b = QTextBlockFormat();
  b.setAlignment(Qt::AlignJustify);
  b.setTextIndent(30);
  c.insertBlock(b);
  c.insertText("justified with a first-line indent");
  c.insertBlock(QTextBlockFormat());
  c.insertText("left");
  ExpectRoundTrip();
}

TEST_F(RtfWriterTest, BulletsAsTheEditorMakesThemRoundTrip) {
  QTextCursor c(&doc_);
  c.insertText("Needs:");
  c.insertBlock();
  // The disc list starts at "health"; the plain insertBlock after it keeps "work" in the same
  // list.
  c.createList(QTextListFormat::ListDisc);  // what a bullet button does
  c.insertText("health");
  c.insertBlock();
  c.insertText("work");
  // A fresh block format carries no list, so "after" leaves the bullets, as the check on blocks[3]
  // expects.
  c.insertBlock(QTextBlockFormat());
  c.insertText("after");
  // This block copies the format of "after" and so is outside any list; createList then starts a
  // second, numbered list.
  c.insertBlock();
  QTextListFormat numbers;
  numbers.setStyle(QTextListFormat::ListDecimal);
  c.createList(numbers);
  c.insertText("first");
  c.insertBlock();
  c.insertText("second");
  ExpectRoundTrip();
  QTextDocument back;
  RtfToDocument(DocumentToRtf(doc_), back);
  auto blocks = Blocks(back);
  // Six blocks: "Needs:", health, work, after, first, second.
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[1].textList(), blocks[2].textList());
  EXPECT_EQ(blocks[3].textList(), nullptr);
  // The second item of the numbered list, second in its own list, must draw as "2.".
  EXPECT_EQ(blocks[5].textList()->itemText(blocks[5]), "2.");
}

// Long numbered lists in every numbering style: one list read, numbered 1
// to n in document order, written back with the number text Qt draws for
// each paragraph (read off Qt's own QTextList::itemText), and read back as
// one list again. Roman numerals stop at 4999, so one list goes past it. A
// second level in between does not break the outer list's numbering, read
// or written back.
TEST_F(RtfWriterTest, LongNumberedListsKeepOneListAndTheirNumbers) {
  // word is the RTF numbering control word, items how many outer paragraphs, nested whether a
  // level-2 paragraph follows each, and first and last the number texts expected on the first and
  // last outer item.
  struct TCase {
    const char* word;
    QTextListFormat::Style style;
    int items;
    bool nested;
    const char* first;
    const char* last;
  };
  // Lower-alpha letters run a to z, then aa: 2000 = 2×676 + 24×26 + 24 gives b, x, x, so "bxx.";
  // likewise 800 = 1×676 + 4×26 + 20 gives "ADT.". Item 5002 in upper Roman is past 4999, and "?."
  // is the text expected there.
  const TCase cases[] = {
      {"\\pndec", QTextListFormat::ListDecimal, 2000, false, "1.", "2000."},
      {"\\pnlcltr", QTextListFormat::ListLowerAlpha, 2000, false, "a.", "bxx."},
      {"\\pnucltr", QTextListFormat::ListUpperAlpha, 800, false, "A.", "ADT."},
      {"\\pnlcrm", QTextListFormat::ListLowerRoman, 800, false, "i.", "dccc."},
      {"\\pnucrm", QTextListFormat::ListUpperRoman, 5002, false, "I.", "?."},
      {"\\pndec", QTextListFormat::ListDecimal, 1000, true, "1.", "1000."},
  };
  // Captures the text between "{\pntext\f0 " and "\tab}", the number the writer puts before each
  // list paragraph.
  const QRegularExpression pntext("\\{\\\\pntext\\\\f0 ([^\\\\}]*)\\\\tab\\}");
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.items) + (c.nested ? " nested" : ""));
    std::string rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 Needs:\\par ";
    for (int i = 0; i < c.items; ++i) {
      // Every outer paragraph is a level-body paragraph with a hanging indent of 360 twips;
      // nothing ties them into one list but their shared numbering words.
      rtf += std::string("\\pard{\\*\\pn\\pnlvlbody") + c.word + "{\\pntxta.}}\\fi-360\\li360 item " +
             std::to_string(i) + "\\par ";
      // The sub-paragraph uses level 2, lowercase letters and double the left indent.
      if (c.nested) rtf += "\\pard{\\*\\pn\\pnlvl2\\pnlcltr{\\pntxta.}}\\fi-360\\li720 sub\\par ";
    }
    rtf += "\\pard after\\par}";
    QTextDocument read;
    RtfToDocument(rtf, read);
    auto blocks = Blocks(read);
    const int step = c.nested ? 2 : 1;
    // The list paragraphs plus "Needs:" and "after"; with nesting 1000 items give 2000 + 2 = 2002
    // blocks.
    ASSERT_EQ(blocks.size(), static_cast<size_t>(c.items * step + 2));
    const QTextList* list = blocks[1].textList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->format().style(), c.style);
    EXPECT_EQ(list->count(), c.items);
    std::vector<QString> drawn;
    for (int i = 0; i < c.items; ++i) {
      // Outer items sit at 1, 1+step, 1+2×step, so sub-paragraphs in between are skipped.
      const QTextBlock& b = blocks[static_cast<size_t>(1 + i * step)];
      ASSERT_EQ(b.textList(), list) << i;
      // itemNumber counts from zero, so the i-th outer paragraph must be number i and item(i) must
      // give it back.
      ASSERT_EQ(list->itemNumber(b), i) << i;
      ASSERT_EQ(list->item(i), b) << i;
      drawn.push_back(list->itemText(b));
      if (c.nested) {
        const QTextBlock& sub = blocks[static_cast<size_t>(2 + i * step)];
        ASSERT_NE(sub.textList(), nullptr);
        ASSERT_NE(sub.textList(), list);
        ASSERT_EQ(sub.textList()->itemText(sub), "a.") << i;  // restarts after each outer item
      }
    }
    EXPECT_EQ(drawn.front(), c.first);
    EXPECT_EQ(drawn.back(), c.last);
    // Only the upper-Roman case passes 4999; drawn[4998] is item 4999, the last one Roman numerals
    // can write.
    if (c.items > 4999) {
      EXPECT_EQ(drawn[4998], "MMMMCMXCIX.");
    }
    EXPECT_EQ(blocks.back().textList(), nullptr);

    const std::string written = DocumentToRtf(read);
    std::vector<QString> numbers;
    // The written RTF is 7-bit, so reading it as Latin-1 changes no byte.
    auto it = pntext.globalMatch(QString::fromLatin1(written));
    while (it.hasNext()) numbers.push_back(it.next().captured(1));
    if (c.nested) {  // the sub-items' numbers between the outer ones
      std::vector<QString> outer;
      // With nesting the captured numbers alternate outer and sub, so only the even positions are
      // the outer items.
      for (size_t i = 0; i < numbers.size(); i += 2) outer.push_back(numbers[i]);
      numbers = outer;
    }
    EXPECT_EQ(numbers, drawn);

    QTextDocument back;
    RtfToDocument(written, back);
    auto backBlocks = Blocks(back);
    ASSERT_EQ(backBlocks.size(), blocks.size());
    const QTextList* backList = backBlocks[1].textList();
    ASSERT_NE(backList, nullptr);
    EXPECT_EQ(backList->format().style(), c.style);
    EXPECT_EQ(backList->count(), c.items);
    // The last outer paragraph is at 1 + (items − 1) × step and must draw the same number as
    // before the write.
    EXPECT_EQ(backList->itemText(backBlocks[static_cast<size_t>(1 + (c.items - 1) * step)]), drawn.back());
    if (c.nested) {
      // The block before the final "after" is the last sub-paragraph, which must still restart at
      // "a.".
      const QTextBlock& sub = backBlocks[backBlocks.size() - 2];
      ASSERT_NE(sub.textList(), nullptr);
      EXPECT_EQ(sub.textList()->format().style(), QTextListFormat::ListLowerAlpha);
      EXPECT_EQ(sub.textList()->itemText(sub), "a.");
    }
  }
}

TEST_F(RtfWriterTest, CharactersRoundTrip) {
  QTextCursor c(&doc_);
  // Braces and a backslash are RTF syntax; the rest runs from Latin-1 through Greek and Cyrillic
  // to an emoji outside the 16-bit range, held as a surrogate pair.
  c.insertText(QString::fromUtf8("braces {x} back\\slash caf\u00e9 \u20ac \u201cq\u201d \u03b1\u03b2 \u0416 \U0001F600"));
  // A tab, a line separator, non-breaking space, soft and non-breaking hyphens and two C1 control
  // characters, each of which has to come back as the same character.
  c.insertText(QString::fromUtf8("\ttab\u2028line nb\u00a0sp soft\u00adhyphen nb\u2011hyphen \u0081\u009d"));
  c.insertBlock();
  c.insertText(QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u4f60\u597d"));
  ExpectRoundTrip();
}

TEST_F(RtfWriterTest, EmptyParagraphsKeepTheirFormat) {
  QTextCursor c(&doc_);
  c.insertText("a", Format("Arial", 10));
  // An empty paragraph in Georgia 20 between two Arial ones; DescribeBlock's "empty" line makes
  // its format part of the comparison.
  c.insertBlock(QTextBlockFormat(), Format("Georgia", 20));
  c.insertBlock(QTextBlockFormat(), Format("Arial", 10));
  c.insertText("b");
  // The trailing insertBlock leaves an empty last paragraph with the Arial 10 format of "b".
  c.insertBlock();
  ExpectRoundTrip();
  QTextDocument empty;
  empty.setDefaultFont(doc_.defaultFont());
  // A document with no text must read back as exactly one empty block.
  std::string rtf = DocumentToRtf(empty);
  QTextDocument back;
  RtfToDocument(rtf, back);
  EXPECT_EQ(back.blockCount(), 1);
  EXPECT_EQ(back.toPlainText(), "");
}

TEST_F(RtfWriterTest, FontNamesOutsideTheCodePageRoundTrip) {
  QTextCursor c(&doc_);
  // A family in CJK characters and one with an accented letter, set on single-character runs.
  c.insertText("x", Format(QString::fromUtf8("\u5fae\u8f6f\u96c5\u9ed1"), 12));
  c.insertText("y", Format(QString::fromUtf8("Caf\u00e9 Sans"), 12));
  ExpectRoundTrip();
}

TEST_F(RtfWriterTest, FontNamesRoundTripCharacterForCharacter) {
  QTextCursor c(&doc_);
  // A semicolon ends a font table entry and braces and backslash are syntax; the others are
  // characters RTF has control words for, and all must survive in the name.
  const char* const names[] = {"Old\u00a0Font", "Soft\u00adHyphen", "Semi;colon", "Br{ace}s \\ Back",
                               "Non\u2011break", "Tab\u0416Zhe"};
  for (const char* name : names) c.insertText("x", Format(QString::fromUtf8(name), 12));
  ExpectRoundTrip();
  QTextDocument back;
  RtfToDocument(DocumentToRtf(doc_), back);
  QStringList families;
  // Each run has its own format, so the first block holds one fragment per name, in insertion
  // order.
  for (auto it = Blocks(back)[0].begin(); !it.atEnd(); ++it) families << rtftest::FamilyOf(it.fragment().charFormat());
  QStringList expected;
  for (const char* name : names) expected << QString::fromUtf8(name);
  EXPECT_EQ(families, expected);
}

TEST_F(RtfWriterTest, FontNamesReadCleanOfControlBytesAndWrittenBackAsRead) {
  // Control bytes (raw or \'hh, NUL among them) are no part of a name; the
  // special characters of an older writer's table are.
  std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Ar\\'00ial\\'01;}{\\f1 Old\\~Font;}{\\f2 Co";
  // The NUL is appended as a char because a string literal would end at it.
  rtf += '\0';
  rtf += "ur\\u7?ier;}}\\f0 a\\f1 b\\f2 c}";
  RtfToDocument(rtf, doc_);
  EXPECT_EQ(rtftest::FamilyOf(FormatOf(doc_, "a")), "Arial");
  EXPECT_EQ(rtftest::FamilyOf(FormatOf(doc_, "b")), QString::fromUtf8("Old\u00a0Font"));
  EXPECT_EQ(rtftest::FamilyOf(FormatOf(doc_, "c")), "Courier");
  // The names as read, control bytes gone, must then survive a write and read.
  ExpectRoundTrip();
}

TEST_F(RtfWriterTest, SymbolFontTextRoundTripsThroughSymbolBytes) {
  QTextCursor c(&doc_);
  c.insertText("x ");
  c.insertText(QString::fromUtf8("\u03b1\u03b2\u2265 1 a"), Format("Symbol", 12));
  std::string rtf = DocumentToRtf(doc_);
  EXPECT_NE(rtf.find("\\fcharset2 Symbol;"), std::string::npos);
  EXPECT_NE(rtf.find("ab\\'b3 1 \\u97?"), std::string::npos) << rtf;
  ExpectRoundTrip();
}

TEST_F(RtfWriterTest, WritesTheWindowsRichEditLayout) {
  QTextCursor c(&doc_);
  c.insertText("A ");
  QTextCharFormat bold = Format("Arial", 10);
  bold.setFontWeight(QFont::Bold);
  c.insertText("b", bold);
  c.insertBlock();
  c.createList(QTextListFormat::ListDisc);
  c.insertText("item");
  std::string rtf = DocumentToRtf(doc_);
  // rfind from position 0 only matches at the start, so this checks the header is the prefix.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("{\\f0\\fnil\\fcharset0 Arial;}"), std::string::npos) << rtf;
  // \fs is in half-points, so Arial 10 is written as \fs20.
  EXPECT_NE(rtf.find("\\fs20 A \\b b\\par"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"), std::string::npos)
      << rtf;
}

// Text that names no font is in the editor's font, the memos' own, whatever
// this machine's default font is; the font table lists only fonts in use.
TEST_F(RtfWriterTest, TextWithoutAFontIsWrittenInTheEditorsFont) {
  // The editor's document text is set with no font, so the family and size in the output come from
  // how unset attributes are resolved, expected here as Arial at \fs20.
  TDBRichEdit edit;
  edit.setPlainText("Pray for Anna");
  std::string rtf = DocumentToRtf(*edit.document());
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\f0\\fs20 Pray for Anna\\par"), std::string::npos) << rtf;
}

TEST_F(RtfWriterTest, FontTableHoldsOnlyTheFontsInUse) {
  QTextCursor c(&doc_);
  // The block's own character format names Times New Roman too; Arial, doc_'s default, is used by
  // no text and must not get an entry.
  c.setBlockCharFormat(Format("Times New Roman", 12));
  c.insertText("a", Format("Times New Roman", 12));
  c.insertText("b", Format("Verdana", 12));
  std::string rtf = DocumentToRtf(doc_);
  // Fonts are numbered in order of first use: Times New Roman f0, Verdana f1.
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset0 Times New Roman;}{\\f1\\fnil\\fcharset0 Verdana;}}"),
            std::string::npos)
      << rtf;
  ExpectRoundTrip();
}

TEST_F(RtfWriterTest, FixturesSurviveRewriting) {
  for (const char* name : {"richedit_memo.rtf", "richedit1.rtf", "wordpad.rtf", "word.rtf", "libreoffice.rtf"}) {
    SCOPED_TRACE(name);
    // Resets the default font before each fixture so every pass starts from the same defaults.
    doc_.setDefaultFont(QFont("Arial", 10));
    RtfToDocument(rtftest::ReadTestFile(name), doc_);
    ExpectRoundTrip();
  }
}

// Debian's unrtf, an independent reader, turns our RTF into HTML; Qt's HTML
// reader makes a document of that. Words and their attributes must match.
class RtfUnrtfOracleTest : public RtfWriterTest {
 protected:
  void SetUp() override {
    RtfWriterTest::SetUp();
    unrtf_ = QStandardPaths::findExecutable("unrtf");
    // GTEST_SKIP in SetUp skips the test body, so these tests pass as skipped where unrtf is
    // absent.
    if (unrtf_.isEmpty()) GTEST_SKIP() << "unrtf is not installed";
  }

  void ReadWithUnrtf(QTextDocument& out) {
    // The directory and the file in it are removed when dir goes out of scope, after unrtf has
    // finished.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString path = dir.filePath("memo.rtf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    std::string rtf = DocumentToRtf(doc_);
    file.write(rtf.data(), static_cast<qint64>(rtf.size()));
    // Closing flushes the bytes to disk before unrtf opens the file.
    file.close();
    QProcess process;
    process.start(unrtf_, {"--html", path});
    // Waits at most 30 seconds; a hung unrtf fails the test instead of blocking.
    ASSERT_TRUE(process.waitForFinished(30000));
    out.setHtml(QString::fromUtf8(process.readAllStandardOutput()));
  }

  static QStringList Words(const QTextDocument& doc) {
    QString text = doc.toPlainText();
    // Splits on runs of whitespace and non-breaking space, so spacing and line breaks that differ
    // between the two readers do not matter.
    QStringList words = text.split(QRegularExpression("[\\s\\x{00a0}]+"), Qt::SkipEmptyParts);
    // Only words that are a lone bullet are dropped; a bullet stuck to a word would still count.
    words.removeAll(QString::fromUtf8("\u2022"));  // list markers
    return words;
  }

  QString unrtf_;
};

TEST_F(RtfUnrtfOracleTest, SameText) {
  QTextCursor c(&doc_);
  c.insertText(QString::fromUtf8("Lord, {heal} Mary\u2019s back\\neck \u2014 caf\u00e9 na\u00efve \u00bd"));
  c.insertBlock();
  c.insertText(QString::fromUtf8("Greek \u03b1\u03b2\u03b3 and Cyrillic \u0416\u0437\ttab\u2028line"));
  c.insertBlock();
  c.createList(QTextListFormat::ListDisc);
  c.insertText("bullet one");
  c.insertBlock();
  c.insertText("bullet two");
  QTextDocument oracle;
  ReadWithUnrtf(oracle);
  EXPECT_EQ(Words(oracle), Words(doc_));
}

// A memo holding a table, read and saved again: another reader still finds
// every cell's text on its own, not run together into one line.
TEST_F(RtfUnrtfOracleTest, TableCellsStayApartThroughASave) {
  RtfToDocument(rtftest::ReadTestFile("table.rtf"), doc_);
  QTextDocument oracle;
  ReadWithUnrtf(oracle);
  QStringList lines;
  // Each line is trimmed and blank lines dropped, so only the text of each cell and their order
  // are compared.
  for (const QString& line : oracle.toPlainText().split('\n'))
    if (!line.trimmed().isEmpty()) lines << line.trimmed();
  EXPECT_EQ(lines, QStringList({"Prayer list", "Name", "Request", "Anna", "healing of her knee", "Tom", "a new job",
                                "Thank You"}));
}

TEST_F(RtfUnrtfOracleTest, SameAttributes) {
  QTextCursor c(&doc_);
  c.insertText("plain ");
  // Each word carries one attribute on an Arial 10 base, so each can be checked alone.
  QTextCharFormat f = Format("Arial", 10);
  f.setFontWeight(QFont::Bold);
  c.insertText("strong ", f);
  f = Format("Arial", 10);
  f.setFontItalic(true);
  c.insertText("slanted ", f);
  f = Format("Arial", 10);
  f.setFontUnderline(true);
  c.insertText("lined ", f);
  f = Format("Arial", 10);
  f.setForeground(QColor(255, 0, 0));
  c.insertText("red", f);
  QTextDocument oracle;
  ReadWithUnrtf(oracle);
  // Bold is a weight above Medium, the same threshold DescribeChar uses.
  EXPECT_GT(FormatOf(oracle, "strong").fontWeight(), QFont::Medium);
  EXPECT_FALSE(FormatOf(oracle, "plain").fontWeight() > QFont::Medium);
  EXPECT_TRUE(FormatOf(oracle, "slanted").fontItalic());
  EXPECT_TRUE(FormatOf(oracle, "lined").fontUnderline());
  EXPECT_EQ(ColorOf(FormatOf(oracle, "red")), QColor(255, 0, 0));
  // "plain" names no font, so this checks that doc_'s default family reaches unrtf's output.
  EXPECT_EQ(rtftest::FamilyOf(FormatOf(oracle, "plain")), "Arial");
}

}  // namespace
}  // namespace orisonary
