/*
 * Tests the data-aware rich text editor bound to the TEXT field of the fixture's main table. The
 * field holds RTF. Loading a record parses it into the editor's document, and typing or formatting
 * puts the table into edit. Posting writes the document back as RTF, which RtfToDocument reads
 * into a separate QTextDocument for checking. The tests check text and bold, italic and underline
 * at chosen cursor positions, and how the editor follows a cancel, a record move and a read-only
 * table.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "controls/DbRichEdit.h"
#include "controls/RtfReader.h"
#include "db_fixture.h"

namespace orisonary::dbtest {
namespace {

class DbRichEditTest : public DbControlsTest {
 protected:
  void SetUp() override {
    DbControlsTest::SetUp();
    edit_.DataLink().SetDataSource(&source_);
    edit_.DataLink().SetFieldName("TEXT");
    edit_.show();
  }
  TDBRichEdit edit_;
};

// A small memo holding plain text, a bold word and an escaped accented letter. Its plain text is
// "plain bold café". Positions 6 to 9 are "bold", so a cursor at 8 reads the format of a bold
// character and a cursor at 3 reads a plain one.
constexpr const char* kRtf =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 plain {\\b bold} caf\\'e9\\par}";

TEST_F(DbRichEditTest, LoadsTheFieldsRtf) {
  table_.Edit();
  Field("TEXT")->SetAsString(kRtf);
  table_.Post();
  EXPECT_EQ(edit_.toPlainText(), QString::fromUtf8("plain bold caf\u00e9"));
  QTextCursor c(edit_.document());
  c.setPosition(8);
  EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
  c.setPosition(3);
  EXPECT_NE(c.charFormat().fontWeight(), QFont::Bold);
  // The next record's memo is empty, so the editor clears.
  table_.Next();
  EXPECT_EQ(edit_.toPlainText(), "");
}

TEST_F(DbRichEditTest, TypingEditsAndFormattedTextRoundTripsThroughTheField) {
  // No Edit call comes first: typing must start the edit by itself.
  QTest::keyClicks(&edit_, "Hello ");
  EXPECT_EQ(table_.State(), dsEdit);
  QTextCursor c = edit_.textCursor();
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  // This builds "Hello world", a new block, then "again". The block break takes position 11, so
  // "again" starts at 12. Position 8 falls inside the bold "world", and position 14 inside the
  // italic "again".
  c.insertText("world", bold);
  c.insertBlock();
  QTextCharFormat italic;
  italic.setFontItalic(true);
  c.insertText("again", italic);
  table_.Post();

  const std::string stored = Field("TEXT")->AsString();
  // The stored value must begin with an RTF header, not plain text.
  ASSERT_EQ(stored.rfind("{\\rtf", 0), 0u) << stored;

  // A second reader of the stored bytes sees the same text and formats.
  QTextDocument back;
  RtfToDocument(stored, back);
  EXPECT_EQ(back.toPlainText(), "Hello world\nagain");
  QTextCursor r(&back);
  r.setPosition(8);
  EXPECT_EQ(r.charFormat().fontWeight(), QFont::Bold);
  r.setPosition(3);
  EXPECT_NE(r.charFormat().fontWeight(), QFont::Bold);
  r.setPosition(14);
  EXPECT_TRUE(r.charFormat().fontItalic());

  // Leaving the record and coming back reloads from the field, so this shows what was actually
  // stored.
  table_.Next();
  table_.Prior();
  EXPECT_EQ(edit_.toPlainText(), "Hello world\nagain");
}

// A post of what the editor holds shows the same text again: the caret
// and the selection stay where the user left them, so that the typing goes
// on there. Another record's text, or the old one after a cancel, loads.
TEST_F(DbRichEditTest, APostOfItsOwnTextLeavesTheCaretWhereItWas) {
  QTest::keyClicks(&edit_, "Hello world");
  QTextCursor c = edit_.textCursor();
  c.setPosition(2);
  c.setPosition(5, QTextCursor::KeepAnchor);
  edit_.setTextCursor(c);
  table_.Post();
  EXPECT_EQ(edit_.textCursor().anchor(), 2);
  EXPECT_EQ(edit_.textCursor().position(), 5);
  // The kept selection "llo", positions 2 to 5, is replaced by the typed p.
  QTest::keyClicks(&edit_, "p");
  EXPECT_EQ(edit_.toPlainText(), "Hep world");
  // Cancel drops the unposted p and reloads the posted text.
  table_.Cancel();
  EXPECT_EQ(edit_.toPlainText(), "Hello world");
  table_.Next();
  EXPECT_EQ(edit_.toPlainText(), "");
  table_.Prior();
  EXPECT_EQ(edit_.toPlainText(), "Hello world");
}

TEST_F(DbRichEditTest, CancelRestoresTheText) {
  table_.Edit();
  Field("TEXT")->SetAsString(kRtf);
  table_.Post();
  // Text typed after the loaded memo, then cancelled, must restore the old display and leave the
  // stored bytes exactly as set.
  edit_.moveCursor(QTextCursor::End);
  QTest::keyClicks(&edit_, "xyz");
  table_.Cancel();
  EXPECT_EQ(edit_.toPlainText(), QString::fromUtf8("plain bold caf\u00e9"));
  EXPECT_EQ(Field("TEXT")->AsString(), kRtf);
}

TEST_F(DbRichEditTest, FormatCommandsAfterEditAreStored) {
  table_.Edit();
  Field("TEXT")->SetAsString(kRtf);
  table_.Post();
  source_.Edit();  // as the format bar does before it applies a format
  QTextCursor c(edit_.document());
  c.setPosition(0);
  c.setPosition(5, QTextCursor::KeepAnchor);
  QTextCharFormat underline;
  underline.setFontUnderline(true);
  // This is a format-only change with no typed text. After Post, the first five characters read
  // back underlined, and the bold word keeps its weight without gaining underline.
  c.mergeCharFormat(underline);
  table_.Post();
  QTextDocument back;
  RtfToDocument(Field("TEXT")->AsString(), back);
  QTextCursor r(&back);
  r.setPosition(2);
  EXPECT_TRUE(r.charFormat().fontUnderline());
  r.setPosition(8);
  EXPECT_FALSE(r.charFormat().fontUnderline());
  EXPECT_EQ(r.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(DbRichEditTest, PlainTextMemosLoadAsText) {
  table_.Edit();
  // A value without an RTF header loads as plain text, and its CR LF becomes a single paragraph
  // break.
  Field("TEXT")->SetAsString("line one\r\nline two");
  table_.Post();
  EXPECT_EQ(edit_.toPlainText(), "line one\nline two");
}

TEST_F(DbRichEditTest, ReadOnlyTableSwallowsTyping) {
  // A read-only table must keep keystrokes from starting an edit or changing the editor's text.
  table_.ReadOnly = true;
  QTest::keyClicks(&edit_, "abc");
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(edit_.toPlainText(), "");
}

}  // namespace
}  // namespace orisonary::dbtest
