// The plain text of a memo, made without a document, must be the text the
// editors show: the list columns take its start and the search its
// character positions.
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

#include "controls/RtfPlainText.h"
#include "controls/RtfReader.h"
#include "rtf_test_support.h"

namespace orisonary {
namespace {

class RtfPlainTextTest : public ::testing::Test {
 protected:
  void SetUp() override { rtftest::EnsureApplication(); }

  static QString DocumentText(const std::string& bytes) {
    QTextDocument doc;
    RtfToDocument(bytes, doc);
    return DocumentPlainText(doc);
  }
};

const char* const kFixtures[] = {"richedit_memo.rtf", "richedit1.rtf", "wordpad.rtf", "word.rtf",
                                 "libreoffice.rtf"};

TEST_F(RtfPlainTextTest, EqualsTheDocumentsTextForFixtures) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    std::string bytes = rtftest::ReadTestFile(name);
    ASSERT_FALSE(bytes.empty());
    QTextDocument doc;
    RtfToDocument(bytes, doc);
    const QString text = DocumentPlainText(doc);
    EXPECT_EQ(RtfToPlainText(bytes), text);
    for (qsizetype max : {0, 1, 5, 17, 100, 254, 100000}) {
      EXPECT_EQ(RtfToPlainText(bytes, max), text.left(max));
      // The document's own start, read without its whole text.
      EXPECT_EQ(DocumentPlainText(doc, max), text.left(max));
    }
  }
}

TEST_F(RtfPlainTextTest, LineBreaksTabsAndNoBreakSpacesAsTheEditorHoldsThem) {
  std::string rtf = "{\\rtf1 one\\line two\\tab three\\~four\\par\\par five\\par}";
  EXPECT_EQ(RtfToPlainText(rtf), QString::fromUtf8("one\ntwo\tthree\u00a0four\n\nfive"));
  EXPECT_EQ(RtfToPlainText(rtf), DocumentText(rtf));
}

TEST_F(RtfPlainTextTest, DocumentTextIsThePlainTextWithNoBreakSpacesKept) {
  QTextDocument doc;
  doc.setPlainText(QString::fromUtf8("a\u00a0b\u2028c\nd"));
  EXPECT_EQ(DocumentPlainText(doc), QString::fromUtf8("a\u00a0b\nc\nd"));
  QString expected = doc.toPlainText();
  expected[1] = QChar(0x00A0);
  EXPECT_EQ(DocumentPlainText(doc), expected);

  // A table's frame marks count as breaks, in the whole text and its start.
  QTextCursor cursor(&doc);
  cursor.movePosition(QTextCursor::End);
  cursor.insertTable(2, 2);
  cursor.insertText("cell");
  cursor.movePosition(QTextCursor::End);
  cursor.insertText("after");
  const QString whole = DocumentPlainText(doc);
  EXPECT_EQ(whole, doc.toPlainText().replace(1, 1, QChar(0x00A0)));
  for (qsizetype max = 0; max <= whole.size() + 1; ++max) EXPECT_EQ(DocumentPlainText(doc, max), whole.left(max));
}

TEST_F(RtfPlainTextTest, MemoCreatedAsPlainText) {
  std::string memo = "Pray for\r\nour caf\xe9\xa0team\nand\rall";
  EXPECT_EQ(RtfToPlainText(memo), QString::fromUtf8("Pray for\nour caf\u00e9\u00a0team\nand\nall"));
  EXPECT_EQ(RtfToPlainText(memo), DocumentText(memo));
  EXPECT_EQ(RtfToPlainText(memo, 10), QString::fromUtf8("Pray for\no"));
  EXPECT_EQ(RtfToPlainText("\r\n\r\n", 1), "\n");
  // Control bytes take no room in the first characters.
  EXPECT_EQ(RtfToPlainText(std::string("ab") + std::string(40, '\0') + "cdefgh", 5), "abcde");
  EXPECT_EQ(RtfToPlainText(""), "");
}

TEST_F(RtfPlainTextTest, FirstCharactersOfALongMemo) {
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\f0\\fs20 ";
  QString expected;
  for (int i = 0; i < 500; ++i) {
    rtf += "word\\'e9 \\b b\\b0\\par ";
    expected += QString::fromUtf8("word\u00e9 b\n");
  }
  rtf += "}";
  for (qsizetype max : {100, 254}) EXPECT_EQ(RtfToPlainText(rtf, max), expected.left(max));
}

}  // namespace
}  // namespace orisonary
