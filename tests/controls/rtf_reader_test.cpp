// The reader against RTF in the forms the journal meets: memos in the
// Windows rich-edit form (RichEdit 1 to 3), and files from WordPad, Word
// and LibreOffice that users paste or import.
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include "controls/RtfReader.h"
#include "rtf_test_support.h"

namespace orisonary {
namespace {

using rtftest::Blocks;
using rtftest::ColorOf;
using rtftest::FamilyOf;
using rtftest::FormatOf;

// Reads into one document kept by the fixture: each Read replaces its content, so a reference
// returned by an earlier Read shows the latest text.
class RtfReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { rtftest::EnsureApplication(); }

  // Returns document_ itself, so tests hold a reference rather than a copy.
  QTextDocument& Read(const std::string& bytes) {
    RtfToDocument(bytes, document_);
    return document_;
  }
  // Loads a named test file's bytes through rtftest::ReadTestFile and reads them like any other
  // string.
  QTextDocument& ReadFile(const std::string& name) { return Read(rtftest::ReadTestFile(name)); }

  QTextDocument document_;
};

// The fifth paragraph holds a tab and a U+2028 line separator, the form a line break inside a
// paragraph takes in the document.
TEST_F(RtfReaderTest, WindowsRichEditMemo) {
  QTextDocument& doc = ReadFile("richedit_memo.rtf");
  auto blocks = Blocks(doc);
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0].text(), "Lord, please heal Mary's back and bless her family.");
  EXPECT_EQ(blocks[1].text(), "Thank You");
  EXPECT_EQ(blocks[2].text(), "first point");
  EXPECT_EQ(blocks[3].text(), "second point");
  EXPECT_EQ(blocks[4].text(), QString::fromUtf8("Caf\u00e9 \u201cquoted\u201d\ttab\u2028next line"));
  EXPECT_EQ(blocks[5].text(), "end");

  QTextCharFormat plain = FormatOf(doc, "Lord");
  EXPECT_EQ(FamilyOf(plain), "Arial");
  EXPECT_EQ(plain.fontPointSize(), 10.0);
  EXPECT_FALSE(plain.fontWeight() > QFont::Medium);
  // Text with no \cf carries no colour at all, an invalid QColor, rather than an explicit black.
  EXPECT_FALSE(ColorOf(plain).isValid());
  // Throughout this file, a weight above Medium counts as bold, so the checks do not depend on the
  // exact weight chosen.
  EXPECT_GT(FormatOf(doc, "Mary").fontWeight(), QFont::Medium);
  EXPECT_TRUE(FormatOf(doc, "back").fontItalic());
  EXPECT_TRUE(FormatOf(doc, "bless").fontUnderline());
  // The leading space checks that underline ends exactly where the RTF turns it off, not at the
  // next word.
  EXPECT_FALSE(FormatOf(doc, " her").fontUnderline());

  QTextCharFormat thanks = FormatOf(doc, "Thank");
  EXPECT_EQ(FamilyOf(thanks), "Times New Roman");
  EXPECT_EQ(thanks.fontPointSize(), 14.0);
  EXPECT_EQ(ColorOf(thanks), QColor(255, 0, 0));
  // Masking with AlignHorizontal_Mask drops any vertical flags before the horizontal alignment is
  // compared.
  EXPECT_EQ(blocks[1].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(ColorOf(FormatOf(doc, "end")), QColor(0, 0, 128));

  // Both bullet paragraphs share one QTextList; the signed first-line indent stays in
  // kRtfListFirstIndentProperty as -200, while the left margin is held in document units.
  ASSERT_NE(blocks[2].textList(), nullptr);
  EXPECT_EQ(blocks[2].textList(), blocks[3].textList());
  EXPECT_EQ(blocks[2].textList()->format().style(), QTextListFormat::ListDisc);
  EXPECT_DOUBLE_EQ(blocks[2].blockFormat().leftMargin() * kTwipsPerDocumentUnit, 200);
  EXPECT_EQ(blocks[2].blockFormat().intProperty(kRtfListFirstIndentProperty), -200);
  EXPECT_EQ(blocks[4].textList(), nullptr);

  QTextBlockFormat indented = blocks[4].blockFormat();
  // Multiplying each margin by kTwipsPerDocumentUnit gives back the RTF numbers, so 720, 360, 120
  // and 240 are the values the memo set.
  EXPECT_DOUBLE_EQ(indented.leftMargin() * kTwipsPerDocumentUnit, 720);
  EXPECT_DOUBLE_EQ(indented.rightMargin() * kTwipsPerDocumentUnit, 360);
  EXPECT_DOUBLE_EQ(indented.topMargin() * kTwipsPerDocumentUnit, 120);
  EXPECT_DOUBLE_EQ(indented.bottomMargin() * kTwipsPerDocumentUnit, 240);
}

TEST_F(RtfReaderTest, RichEdit1MemoWithSymbolFontAndExplicitColorZero) {
  QTextDocument& doc = ReadFile("richedit1.rtf");
  auto blocks = Blocks(doc);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].text(), "Dear Lord,");
  EXPECT_EQ(blocks[1].text(), "bold and red");
  EXPECT_EQ(blocks[2].text(), QString::fromUtf8("\u03b1 = alpha"));
  EXPECT_EQ(FamilyOf(FormatOf(doc, "Dear")), "Arial");
  // This colour table has no empty first entry: \cf0 is its black.
  EXPECT_EQ(ColorOf(FormatOf(doc, "Dear")), QColor(0, 0, 0));
  EXPECT_EQ(ColorOf(FormatOf(doc, "red")), QColor(255, 0, 0));
  EXPECT_GT(FormatOf(doc, "bold").fontWeight(), QFont::Medium);
  // The leading space checks that bold ends right after "bold".
  EXPECT_FALSE(FormatOf(doc, " and").fontWeight() > QFont::Medium);
}

TEST_F(RtfReaderTest, WordPadBulletsAndUnicode) {
  QTextDocument& doc = ReadFile("wordpad.rtf");
  auto blocks = Blocks(doc);
  // Only the two middle paragraphs form a list, and they share it; the first and last stay outside
  // any list.
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].text(), "Praise report");
  EXPECT_EQ(blocks[1].text(), "Healed");
  EXPECT_EQ(blocks[2].text(), "New job");
  EXPECT_EQ(blocks[3].text(), QString::fromUtf8("\u20ac 5 \u0627\u0644"));
  EXPECT_EQ(blocks[0].textList(), nullptr);
  ASSERT_NE(blocks[1].textList(), nullptr);
  EXPECT_EQ(blocks[1].textList(), blocks[2].textList());
  EXPECT_EQ(blocks[3].textList(), nullptr);
  // WordPad's bullet paragraphs carry a left indent of 720 in RTF units.
  EXPECT_DOUBLE_EQ(blocks[1].blockFormat().leftMargin() * kTwipsPerDocumentUnit, 720);
  EXPECT_EQ(FamilyOf(FormatOf(doc, "Healed")), "Calibri");
  EXPECT_EQ(FormatOf(doc, "Healed").fontPointSize(), 11.0);
  EXPECT_EQ(ColorOf(FormatOf(doc, "Healed")), QColor(0, 176, 80));
  EXPECT_GT(FormatOf(doc, "Healed").fontWeight(), QFont::Medium);
  EXPECT_FALSE(FormatOf(doc, "New").fontWeight() > QFont::Medium);
}

// A bulleted paragraph stored without a left indent still shows its bullet.
TEST_F(RtfReaderTest, BulletWithoutIndentIsDrawn) {
  // A local document is used so that document_ stays free for the WordPad read at the end; this
  // paragraph has \pnindent0 and no \li, so its block has no left margin of its own.
  QTextDocument doc;
  RtfToDocument(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}}\\f0\\fs20 Needs:\\par\r\n"
      "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}health\\par\r\n}",
      doc);
  auto blocks = Blocks(doc);
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_NE(blocks[1].textList(), nullptr);
  EXPECT_EQ(blocks[1].text(), "health");
  // Only the list paragraph draws something before its first line; the plain "Needs:" paragraph
  // draws nothing.
  EXPECT_TRUE(rtftest::DrawnBeforeFirstLine(doc, blocks[1]));
  EXPECT_FALSE(rtftest::DrawnBeforeFirstLine(doc, blocks[0]));
  // WordPad's bullets, indented, are drawn too.
  QTextDocument& wordpad = ReadFile("wordpad.rtf");
  EXPECT_TRUE(rtftest::DrawnBeforeFirstLine(wordpad, Blocks(wordpad)[1]));
}

TEST_F(RtfReaderTest, WordListTablesCodePagesAndFields) {
  QTextDocument& doc = ReadFile("word.rtf");
  auto blocks = Blocks(doc);
  // Three list paragraphs of three styles (disc, lower alpha, decimal) sit between a justified
  // heading and a paragraph whose field keeps only its underlined result text "link".
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].text(), "Morning prayer");
  EXPECT_EQ(blocks[1].text(), "Family");
  EXPECT_EQ(blocks[2].text(), "Cousins");
  EXPECT_EQ(blocks[3].text(), "Step one");
  EXPECT_EQ(blocks[4].text(), QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442 link"));
  EXPECT_EQ(blocks[0].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
  EXPECT_GT(FormatOf(doc, "Morning").fontWeight(), QFont::Medium);
  EXPECT_TRUE(FormatOf(doc, "prayer").fontItalic());
  EXPECT_EQ(ColorOf(FormatOf(doc, "prayer")), QColor(0, 0, 255));
  EXPECT_EQ(FamilyOf(FormatOf(doc, "prayer")), "Calibri");
  EXPECT_TRUE(FormatOf(doc, "link").fontUnderline());

  ASSERT_NE(blocks[1].textList(), nullptr);
  EXPECT_EQ(blocks[1].textList()->format().style(), QTextListFormat::ListDisc);
  ASSERT_NE(blocks[2].textList(), nullptr);
  EXPECT_EQ(blocks[2].textList()->format().style(), QTextListFormat::ListLowerAlpha);
  // The lower-alpha item sits one level deeper, at 1440 in RTF units.
  EXPECT_DOUBLE_EQ(blocks[2].blockFormat().leftMargin() * kTwipsPerDocumentUnit, 1440);
  ASSERT_NE(blocks[3].textList(), nullptr);
  EXPECT_EQ(blocks[3].textList()->format().style(), QTextListFormat::ListDecimal);
  EXPECT_EQ(blocks[4].textList(), nullptr);
}

TEST_F(RtfReaderTest, LibreOfficeListsAndUnicodeFallbacks) {
  QTextDocument& doc = ReadFile("libreoffice.rtf");
  auto blocks = Blocks(doc);
  ASSERT_EQ(blocks.size(), 3u);
  // The curly quotes and the Greek and accented letters all have to come through their fallback
  // handling.
  EXPECT_EQ(blocks[0].text(), QString::fromUtf8("Thanks for \u201cgrace\u201d"));
  EXPECT_EQ(blocks[1].text(), "Item one");
  EXPECT_EQ(blocks[2].text(), QString::fromUtf8("Centred \u03b1\u03b2 \u00e9t\u00e9"));
  QTextCharFormat thanks = FormatOf(doc, "Thanks");
  EXPECT_EQ(FamilyOf(thanks), "Liberation Serif");
  EXPECT_EQ(thanks.fontPointSize(), 12.0);
  EXPECT_EQ(ColorOf(thanks), QColor(201, 33, 30));
  EXPECT_TRUE(thanks.fontItalic());
  EXPECT_GT(thanks.fontWeight(), QFont::Medium);
  QTextCharFormat grace = FormatOf(doc, "grace");
  EXPECT_EQ(grace.fontPointSize(), 16.0);
  EXPECT_TRUE(grace.fontUnderline());
  EXPECT_FALSE(grace.fontItalic());
  ASSERT_NE(blocks[1].textList(), nullptr);
  EXPECT_EQ(blocks[1].textList()->format().style(), QTextListFormat::ListDisc);
  // A list item keeps its own paragraph alignment, here right-aligned.
  EXPECT_EQ(blocks[1].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(blocks[2].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

// One text case: a name for listings, the RTF source, and the document's expected plain text.
struct TTextCase {
  const char* name;
  const char* rtf;
  const char* text;  // UTF-8 of the document's plain text
};

// Names the case in test listings (the default prints its bytes).
void PrintTo(const TTextCase& c, std::ostream* os) { *os << c.name; }

// Reuses RtfReaderTest's document and Read, with TTextCase as the parameter.
class RtfReaderTextTest : public RtfReaderTest, public ::testing::WithParamInterface<TTextCase> {};

TEST_P(RtfReaderTextTest, GivesText) {
  // QTextDocument::toPlainText turns no-break spaces into plain spaces and line or paragraph
  // separators into line feeds, so "\\~" shows here as a space and U+2029 as "\n".
  EXPECT_EQ(Read(GetParam().rtf).toPlainText(), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfReaderTextTest,
    ::testing::Values(
        TTextCase{"TrailingParMakesNoEmptyParagraph", "{\\rtf1 a\\par}", "a"},
        TTextCase{"EmptyParagraphsKept", "{\\rtf1 a\\par\\par b\\par\\par}", "a\n\nb\n"},
        TTextCase{"NoParagraphMark", "{\\rtf1 a}", "a"},
        TTextCase{"Escapes", "{\\rtf1 \\{x\\} \\\\ y\\~z\\_w}", "{x} \\ y z\u2011w"},
        TTextCase{"NamedCharacters", "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}",
                  "\u2014\u2013\u2022\u2018\u2019\u201c\u201d"},
        TTextCase{"Cp1252Hex", "{\\rtf1\\ansi \\'80\\'e9\\'FF}", "\u20ac\u00e9\u00ff"},
        TTextCase{"AnsiCodePage1251", "{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", "\u0410\u0431"},
        TTextCase{"FontCharsetGreek", "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset161 Arial Greek;}}\\f1 \\'e1\\f0 \\'e1}",
                  "\u03b1\u00e1"},
        TTextCase{"MacRoman", "{\\rtf1\\mac \\'8e\\'a5}", "\u00e9\u2022"},
        TTextCase{"PcCodePage", "{\\rtf1\\pc \\'82\\'b0}", "\u00e9\u2591"},
        TTextCase{"HebrewCharset", "{\\rtf1{\\fonttbl{\\f0\\fcharset177 David;}}\\f0 \\'f9\\'ec}", "\u05e9\u05dc"},
        TTextCase{"FontCodePage", "{\\rtf1{\\fonttbl{\\f0\\cpg1250 Arial;}}\\f0 \\'9a}", "\u0161"},
        TTextCase{"ShiftJisDoubleByte",
                  "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 MS Mincho;}{\\f1 Arial;}}"
                  "\\f0 \\'82\\'b1\\'82\\'f1\\'82\\'c9\\'82\\'bf\\'82\\'cd\\f1  ok}",
                  "\u3053\u3093\u306b\u3061\u306f ok"},
        TTextCase{"SymbolFont", "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}\\f1 abgW\\'b3\\'a5\\f0 abg}",
                  "\u03b1\u03b2\u03b3\u03a9\u2265\u221eabg"},
        TTextCase{"OtherSymbolCharsetFontKeepsPrivateUse",
                  "{\\rtf1{\\fonttbl{\\f0\\fcharset2 Wingdings;}}\\f0 \\'a7}", "\uf0a7"},
        TTextCase{"UnicodeSkipsOneFallback", "{\\rtf1 \\u8364?x}", "\u20acx"},
        TTextCase{"UnicodeSkipsHexFallback", "{\\rtf1 \\u8364\\'80x}", "\u20acx"},
        TTextCase{"UnicodeUc0", "{\\rtf1\\uc0 \\u8364 x}", "\u20acx"},
        TTextCase{"UnicodeUc2", "{\\rtf1\\uc2 \\u8364\\'80\\'80x}", "\u20acx"},
        TTextCase{"UcIsScopedToGroup", "{\\rtf1 {\\uc2 \\u8364??}\\u8364?x}", "\u20ac\u20acx"},
        TTextCase{"NegativeUnicode", "{\\rtf1 \\u-3913?}", "\uf0b7"},
        TTextCase{"SurrogatePair", "{\\rtf1 \\u-10179?\\u-8704?}", "\U0001f600"},
        TTextCase{"GroupEndStopsFallbackSkip", "{\\rtf1\\uc3 {\\u8364?}x}", "\u20acx"},
        TTextCase{"UnknownStarDestinationSkipped", "{\\rtf1 a{\\*\\foo b{c}}d}", "ad"},
        TTextCase{"KnownSkipDestinations",
                  "{\\rtf1{\\info{\\title t}}{\\stylesheet{\\s1 Heading;}}a{\\header h}{\\footnote f}b"
                  "{\\pict\\wmetafile8 0a0b}c{\\object{\\*\\objdata 01}{\\result r}}d}",
                  "abcd"},
        TTextCase{"BinaryDataSkippedWithBraces", "{\\rtf1 a{\\pict\\bin4 }{\\}b}c}", "ac"},
        TTextCase{"BinaryInTextSkipped", "{\\rtf1 a\\bin3 {}\\b}", "ab"},
        TTextCase{"FieldResultKept",
                  "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt here}} now}", "see here now"},
        TTextCase{"UprUsesUnicodeTwin",
                  "{\\rtf1 {\\upr{ansi text}{\\*\\ud{\\u945? unicode}}}}", "\u03b1 unicode"},
        TTextCase{"ListTextSkipped", "{\\rtf1 {\\listtext 1.\\tab}one\\par{\\pntext\\'b7\\tab}two}", "one\ntwo"},
        TTextCase{"TableCellsAsParagraphs", "{\\rtf1 \\trowd a\\cell b\\cell\\row c}", "a\nb\nc"},
        TTextCase{"TableRowPropertiesAfterTheCells",
                  "{\\rtf1 x\\par\\pard\\intbl a\\cell \\cell b\\cell\\pard\\intbl{\\trowd\\cellx1\\cellx2\\cellx3\\row}"
                  "\\pard\\intbl c\\cell d\\cell\\cell{\\trowd\\cellx1\\cellx2\\cellx3\\row}\\pard y\\par}",
                  "x\na\n\nb\nc\nd\n\ny"},
        TTextCase{"TableCellLeftOpenEndsAtTheRow", "{\\rtf1 \\trowd a\\cell b\\row c}", "a\nb\nc"},
        TTextCase{"NestedTableCells", "{\\rtf1 \\intbl a\\nestcell b\\nestcell{\\*\\nesttableprops\\nestrow}c\\cell\\row}",
                  "a\nb\nc"},
        TTextCase{"LiteralLineEndsIgnoredBackslashNewlineIsPar", "{\\rtf1 a\r\nb\\\nc}", "ab\nc"},
        TTextCase{"ControlCharactersDropped", "{\\rtf1 a\\'00\\'01\\u13?b\\u8233?c}", "a\nb\nc"},
        TTextCase{"TextAfterOutermostGroupIgnored", "{\\rtf1 a}b{c}", "a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtfReaderTest, PlainTextMemoLoadsAsText) {
  // Bytes without an RTF header load as plain text: CRLF, LF and CR each end a paragraph, giving
  // four blocks, and the single byte after "caf" comes out as é; empty input gives an empty
  // document.
  QTextDocument& doc = Read("Please pray for\r\nmy caf\xe9\nand\rme");
  auto blocks = Blocks(doc);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[1].text(), QString::fromUtf8("my caf\u00e9"));
  EXPECT_EQ(blocks[3].text(), "me");
  EXPECT_EQ(Read("").toPlainText(), "");
}

TEST_F(RtfReaderTest, EmptyParagraphKeepsItsMarkFormat) {
  // The middle paragraph has no characters; the format set before its \par, \f1 and \fs36, stays
  // as the block's char format, and half-points make \fs36 18 pt.
  QTextDocument& doc = Read("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}\\f0\\fs20 a\\par\\f1\\fs36\\par b}");
  auto blocks = Blocks(doc);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].charFormat().fontPointSize(), 18.0);
  EXPECT_EQ(FamilyOf(blocks[1].charFormat()), "Courier New");
}

TEST_F(RtfReaderTest, PlainResetsCharacterFormatAndPardResetsParagraph) {
  // \plain resets character formatting to the defaults, so "y" gets font 0 (Arial), 12 pt and no
  // colour; \pard resets the paragraph, so "z" is left-aligned with no margin, while the first
  // paragraph keeps \qc and \li300.
  QTextDocument& doc = Read(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Tahoma;}}{\\colortbl;\\red1\\green2\\blue3;}"
      "\\qc\\li300\\f1\\fs30\\b\\i\\ul\\strike\\cf1 x\\plain y\\par\\pard z}");
  auto blocks = Blocks(doc);
  ASSERT_EQ(blocks.size(), 2u);
  QTextCharFormat x = FormatOf(doc, "x");
  EXPECT_TRUE(x.fontStrikeOut());
  EXPECT_EQ(FamilyOf(x), "Tahoma");
  QTextCharFormat y = FormatOf(doc, "y");
  EXPECT_EQ(FamilyOf(y), "Arial");
  EXPECT_EQ(y.fontPointSize(), 12.0);
  EXPECT_FALSE(y.fontItalic() || y.fontUnderline() || y.fontStrikeOut() || y.fontWeight() > QFont::Medium);
  EXPECT_FALSE(ColorOf(y).isValid());
  EXPECT_EQ(blocks[0].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(blocks[1].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(blocks[1].blockFormat().leftMargin(), 0);
}

TEST_F(RtfReaderTest, NumberedPnParagraphsShareOneList) {
  // The second paragraph has only a \pntext and no \pn of its own, yet it joins the first
  // paragraph's list, and its number counts on to "2."; after a new \pard, a different \pn gives
  // the third paragraph an upper-Roman list.
  QTextDocument& doc = Read(
      "{\\rtf1\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxta.}}\\fi-360\\li360 one\\par"
      "{\\pntext 2.\\tab}two\\par\\pard{\\*\\pn\\pnlvlbody\\pnucrm}x\\par}");
  auto blocks = Blocks(doc);
  ASSERT_EQ(blocks.size(), 3u);
  ASSERT_NE(blocks[0].textList(), nullptr);
  EXPECT_EQ(blocks[0].textList(), blocks[1].textList());
  EXPECT_EQ(blocks[1].textList()->itemText(blocks[1]), "2.");
  ASSERT_NE(blocks[2].textList(), nullptr);
  EXPECT_EQ(blocks[2].textList()->format().style(), QTextListFormat::ListUpperRoman);
}

// A table in the form LibreOffice writes keeps each cell's text apart.
TEST_F(RtfReaderTest, TableCellsStayParagraphsOfTheirOwn) {
  // Each cell's text becomes its own block, in row order, between the heading and the closing
  // paragraph.
  QTextDocument& doc = ReadFile("table.rtf");
  QStringList texts;
  for (const QTextBlock& b : Blocks(doc)) texts << b.text();
  EXPECT_EQ(texts, QStringList({"Prayer list", "Name", "Request", "Anna", "healing of her knee", "Tom",
                                "a new job", "Thank You"}));
  EXPECT_GT(FormatOf(doc, "Name").fontWeight(), QFont::Medium);
}

// East Asian text takes the double-byte size \afs that \dbch introduces;
// other text keeps \fs.
TEST_F(RtfReaderTest, DoubleByteSizeAppliesToEastAsianText) {
  // \dbch with \afs20 gives double-byte text 10 pt, and \loch returns Latin text to \fs22 (11 pt);
  // a Unicode-escaped East Asian character after \loch still takes the double-byte size.
  QTextDocument& doc = Read(
      "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset134 SimSun;}}"
      "\\f0\\fs22 Lord \\f1\\dbch\\afs20 \\'c4\\'e3\\'ba\\'c3\\loch  amen\\u19990?\\par"
      "\\pard\\plain\\f1\\fs22 \\'c4\\'e3\\par}");
  EXPECT_EQ(FormatOf(doc, "Lord").fontPointSize(), 11.0);
  EXPECT_EQ(FormatOf(doc, QString::fromUtf8("\u4f60\u597d")).fontPointSize(), 10.0);
  EXPECT_EQ(FormatOf(doc, "amen").fontPointSize(), 11.0);
  EXPECT_EQ(FormatOf(doc, QString::fromUtf8("\u4e16")).fontPointSize(), 10.0);
  EXPECT_EQ(Blocks(doc)[0].text(), QString::fromUtf8("Lord \u4f60\u597d amen\u4e16"));
  // \plain ends it: no double-byte size, \fs for everything.
  EXPECT_EQ(Blocks(doc)[1].begin().fragment().charFormat().fontPointSize(), 11.0);
}

// Characters a text cursor takes as block breaks (line feed, carriage
// return, U+2029) or that no text may hold (the frame marks U+FDD0/U+FDD1)
// never reach the document as such: breaks become line breaks in their
// paragraph, frame marks are dropped, and the document keeps no frame
// besides its root.
TEST_F(RtfReaderTest, BlockBreakAndFrameCharactersStayOutOfTheText) {
  QTextDocument& doc = Read(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\qc one\\u8233?two\\u-560?three\\u-559?four\\'0a"
      "five\\'0dsix\\par\\pard\\b seven\\par}");
  QStringList texts;
  for (const QTextBlock& b : Blocks(doc)) texts << b.text();
  // The three breaks turn into U+2028 inside the first paragraph, and the two frame marks vanish,
  // joining "two", "three" and "four".
  EXPECT_EQ(texts, QStringList({QString::fromUtf8("one\u2028twothreefour\u2028five\u2028six"), "seven"}));
  EXPECT_TRUE(doc.rootFrame()->childFrames().isEmpty());
  EXPECT_EQ(Blocks(doc)[0].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(FormatOf(doc, "seven").fontWeight(), QFont::Bold);
}

// A memo loaded into an editor: the editor's caret, wherever it was, is at
// the start of the new text (as the rich-edit control puts it after a load),
// a cursor kept on the document stays usable, and typing goes in at the
// caret.
TEST_F(RtfReaderTest, LoadingIntoAnEditorPutsItsCaretAtTheStart) {
  // The caret starts at the end of a longer older text, and a second cursor, kept, is also placed
  // at the end; loading twice checks that a second load into an already-loaded document behaves
  // the same.
  QTextEdit editor;
  editor.setPlainText("an older memo, longer than the new one");
  editor.moveCursor(QTextCursor::End);
  QTextCursor kept(editor.document());
  kept.movePosition(QTextCursor::End);
  const std::string memo =
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}\\f0\\fs20 Hello \\b world\\b0\\par "
      "\\pard{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}\\fi-360\\li360 a bullet\\par}";
  for (int load = 0; load < 2; ++load) {
    RtfToDocument(memo, *editor.document());
    EXPECT_EQ(editor.toPlainText(), "Hello world\na bullet");
    EXPECT_EQ(editor.textCursor().position(), 0);
    EXPECT_EQ(kept.position(), 0);
    kept.movePosition(QTextCursor::End);
    // characterCount counts the last block's closing separator, so the end position is one less.
    EXPECT_EQ(kept.position(), editor.document()->characterCount() - 1);
  }
  editor.textCursor().insertText("Oh ");
  EXPECT_EQ(editor.toPlainText(), "Oh Hello world\na bullet");
  // The kept cursor is still attached to the document, so its text lands at the end of the new
  // memo.
  kept.insertText("!");
  EXPECT_EQ(editor.toPlainText(), "Oh Hello world\na bullet!");
  EXPECT_TRUE(editor.document()->isUndoRedoEnabled());
}

// Long lists (their reading time is measured in the benchmarks): every
// paragraph stays a list item of its style and keeps its text.
TEST_F(RtfReaderTest, LongListsReadWhole) {
  // Builds 1500 list items between a plain "Needs:" paragraph and "after", once with bullets and
  // once numbered, so each pass reads n + 2 blocks.
  for (bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "numbered" : "bullets");
    const int n = 1500;
    std::string rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}\\f0 Needs:\\par ";
    for (int i = 0; i < n; ++i) {
      rtf += numbered ? "\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta.}}" : "\\pard{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}";
      rtf += "\\fi-360\\li360 item " + std::to_string(i) + "\\par ";
    }
    rtf += "\\pard after\\par}";
    auto blocks = Blocks(Read(rtf));
    ASSERT_EQ(blocks.size(), static_cast<size_t>(n + 2));
    EXPECT_EQ(blocks[0].textList(), nullptr);
    EXPECT_EQ(blocks[n + 1].textList(), nullptr);
    // ASSERT stops a pass at the first wrong item, instead of reporting up to 1500 failures.
    for (int i = 0; i < n; ++i) {
      const QTextBlock& b = blocks[static_cast<size_t>(i + 1)];
      ASSERT_EQ(b.text(), QString("item %1").arg(i));
      ASSERT_NE(b.textList(), nullptr) << i;
      ASSERT_EQ(b.textList()->format().style(), numbered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
      // The \fi-360 of each item is kept as -360 in the block property.
      ASSERT_EQ(b.blockFormat().intProperty(kRtfListFirstIndentProperty), -360);
    }
    // Items far apart still share one list.
    EXPECT_EQ(blocks[1].textList(), blocks[200].textList());
    if (numbered) {
      // Numbers run on through the whole stretch: they are written back as
      // each paragraph's number text.
      EXPECT_EQ(blocks[1].textList(), blocks[n].textList());
      // blocks[i + 1] holds "item i", and the numbers start at 1 on blocks[1], so a block's list
      // number equals its index: blocks[200] reads "200." even though its text is "item 199".
      EXPECT_EQ(blocks[200].textList()->itemText(blocks[200]), "200.");
      EXPECT_EQ(blocks[1400].textList()->itemText(blocks[1400]), "1400.");
    }
  }
}

}  // namespace
}  // namespace orisonary
