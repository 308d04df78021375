// Damaged and hostile memos: every byte string reads to a document without a
// crash, a hang or runaway memory, and the plain text still equals the
// document's text.
#include <gtest/gtest.h>

#include <QTextDocument>

#include <random>

#include "controls/RtfParser.h"
#include "controls/RtfPlainText.h"
#include "controls/RtfReader.h"
#include "controls/RtfWriter.h"
#include "rtf_test_support.h"

namespace orisonary {
namespace {

// Fixture for damaged RTF: each test builds byte strings and passes them through Check, which runs
// the reader, the document-free plain-text extractor and the writer over the same bytes.
class RtfBadInputTest : public ::testing::Test {
 protected:
  // Makes sure the shared test application exists before a test builds any QTextDocument.
  void SetUp() override { rtftest::EnsureApplication(); }

  // Reads Bytes both ways and returns the text; checks they agree and that
  // what was read writes and reads back to the same text.
  static QString Check(const std::string& bytes) {
    QTextDocument doc;
    // EXPECT_NO_THROW turns only a thrown exception into a failure; a crash or a hang still ends
    // or stalls the whole run, which is what these inputs probe.
    EXPECT_NO_THROW(RtfToDocument(bytes, doc));
    QString text = doc.toPlainText();
    // The extractor never builds a document, yet for any bytes, however broken, it must give
    // exactly the document's text.
    EXPECT_EQ(RtfToPlainText(bytes), text);
    QTextDocument again;
    // Whatever the reader accepted from broken input must write back to RTF that reads to the same
    // text.
    RtfToDocument(DocumentToRtf(doc), again);
    EXPECT_EQ(again.toPlainText(), text);
    return text;
  }
};

// Reads each fixture cut short after 0, 7, 14, ... bytes; the full file is among the cuts only
// when its size is a multiple of 7.
TEST_F(RtfBadInputTest, EveryTruncationOfTheFixtures) {
  for (const char* name : {"richedit_memo.rtf", "word.rtf", "libreoffice.rtf"}) {
    SCOPED_TRACE(name);
    std::string bytes = rtftest::ReadTestFile(name);
    for (size_t cut = 0; cut <= bytes.size(); cut += 7) Check(bytes.substr(0, cut));
  }
}

TEST_F(RtfBadInputTest, DeepNestingIsBounded) {
  // 200000 nested groups lie far past any group limit; the reader must neither recurse that deep
  // nor lose the text, and the space before "y" is kept as text.
  std::string deep = "{\\rtf1 " + std::string(200000, '{') + "x" + std::string(200000, '}') + " y}";
  EXPECT_EQ(Check(deep), "x y");
  // Attributes set beyond the limit do not outlive their groups' ends.
  std::string bold = "{\\rtf1 ";
  // Opens kRtfMaxGroupDepth + 50 groups, each turning bold on, so the last 50 open past the limit;
  // once all close, "y" is at the top level, where bold was never set.
  for (int i = 0; i < kRtfMaxGroupDepth + 50; ++i) bold += "{\\b ";
  bold += "x" + std::string(kRtfMaxGroupDepth + 50, '}') + "y}";
  QTextDocument doc;
  RtfToDocument(bold, doc);
  EXPECT_EQ(doc.toPlainText(), "xy");
  // A weight above QFont::Medium counts as bold, so the check holds for any heavy weight the
  // reader picks.
  EXPECT_GT(rtftest::FormatOf(doc, "x").fontWeight(), QFont::Medium);
  EXPECT_FALSE(rtftest::FormatOf(doc, "y").fontWeight() > QFont::Medium);
}

// One parameterised case: the name shown in test listings, the RTF bytes, and the expected plain
// text as UTF-8.
struct TBadCase {
  const char* name;
  std::string rtf;
  const char* text;
};

// Names the case in test listings (the default prints its bytes).
void PrintTo(const TBadCase& c, std::ostream* os) { *os << c.name; }

// Takes SetUp and Check from RtfBadInputTest and its parameter from the TBadCase list below.
class RtfBadCaseTest : public RtfBadInputTest, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(RtfBadCaseTest, ReadsWhatCanBeRead) { EXPECT_EQ(Check(GetParam().rtf), QString::fromUtf8(GetParam().text)); }

// The last argument names each test after its case, for example Cases/RtfBadCaseTest/HugeNumbers;
// the NulBytes string is built with an explicit length of 11 so the NUL inside it is kept instead
// of ending the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfBadCaseTest,
    ::testing::Values(
        TBadCase{"ExtraClosingBraces", "{\\rtf1 a}}}}b", "a"},
        TBadCase{"UnclosedGroups", "{\\rtf1 {{{a", "a"},
        TBadCase{"HugeNumbers",
                 "{\\rtf1\\fs99999999999999999999\\li-99999999999\\ri99999999999\\fi-2147483648\\sb-5"
                 "\\sa99999999999\\cf99999999999\\f-7\\uc99999999999 a\\u99999999999 b\\ls-3\\ilvl99 c}",
                 "a\uffff"},
        TBadCase{"NegativeUcAndBin", "{\\rtf1\\uc-5 \\u8364 a\\bin-20 b}", "\u20acab"},
        TBadCase{"BinPastTheEnd", "{\\rtf1 a\\bin99999999 b}", "a"},
        TBadCase{"BinAtTheEnd", "{\\rtf1 a\\bin", "a"},
        TBadCase{"HexCut", "{\\rtf1 a\\'", "a"},
        TBadCase{"HexOneDigit", "{\\rtf1 a\\'4}", "a"},
        TBadCase{"HexNotHex", "{\\rtf1 a\\'zzb}", "azzb"},
        TBadCase{"BackslashAtEnd", "{\\rtf1 a\\", "a"},
        TBadCase{"UnicodeAtEnd", "{\\rtf1 a\\u", "a"},
        TBadCase{"NegativeSignOnly", "{\\rtf1 \\li- a}", "- a"},
        TBadCase{"LongControlWord", "{\\rtf1 \\" + std::string(100000, 'q') + " x}", "x"},
        TBadCase{"LongDigits", "{\\rtf1 \\fs" + std::string(100000, '9') + " x}", "x"},
        TBadCase{"StarAlone", "{\\rtf1 {\\*}a{\\* b}c}", "a bc"},
        TBadCase{"FontTableWithoutEntries", "{\\rtf1{\\fonttbl Arial;;;}{\\colortbl}\\f0\\cf0 x}", "x"},
        TBadCase{"FontNameRunsOn", "{\\rtf1{\\fonttbl{\\f0 " + std::string(100000, 'A') + "}}\\f0 x}", "x"},
        TBadCase{"ManyColourEntries", "{\\rtf1{\\colortbl" + std::string(100000, ';') + "}\\cf99999 x}", "x"},
        TBadCase{"ListOverrideToMissingList", "{\\rtf1{\\*\\listoverridetable{\\listoverride\\listid5\\ls1}}\\ls1 x\\par\\ls7 y}",
                 "x\ny"},
        TBadCase{"ListLevelsBeyondNine",
                 "{\\rtf1{\\*\\listtable{\\list" + [] {
                   // Builds 40 list levels inside one list, more than the nine that \ilvl normally
                   // addresses.
                   std::string s;
                   for (int i = 0; i < 40; ++i) s += "{\\listlevel\\levelnfc0}";
                   return s;
                 }() + "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1\\ilvl30 x}",
                 "x"},
        TBadCase{"NulBytes", std::string("{\\rtf1 a\0b}", 11), "ab"},
        TBadCase{"HighBytesInDoubleBytePageEnd", "{\\rtf1\\ansicpg936 a\\'81}", "a\ufffd"},
        TBadCase{"UnknownCodePage", "{\\rtf1\\ansicpg99999{\\fonttbl{\\f0\\fcharset199\\cpg12345 X;}}\\f0 \\'e9}",
                 "\u00e9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtfBadInputTest, RandomBytesAfterTheHeader) {
  // The fixed seed gives the same 300 strings on every run, so a failure reproduces; sizeof
  // alphabet - 1 leaves out the terminating NUL, and no closing brace is added, so most strings
  // end with groups still open.
  std::mt19937 rng(1214);
  const char alphabet[] = "{}\\'abcdefuqrtpnl0123456789- ;*\x80\xff\r\n";
  for (int i = 0; i < 300; ++i) {
    std::string bytes = "{\\rtf1";
    size_t length = rng() % 400;
    for (size_t j = 0; j < length; ++j) bytes += alphabet[rng() % (sizeof alphabet - 1)];
    Check(bytes);
  }
}

}  // namespace
}  // namespace orisonary
